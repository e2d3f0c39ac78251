// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QWidget>

// The settings group for desktop notifications. Every control writes through at once; a list of
// levels that does not parse is shown in red and not stored, so the last valid one stays in force.
class NotificationSettings : public QWidget {
    Q_OBJECT

public:
    explicit NotificationSettings(QSettings &settings, QWidget *parent = nullptr);

    // Whether the desktop's notification service answered; the app knows, the panel only shows it.
    void setServiceAvailable(bool available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSettings &m_settings;
    QHash<QLabel *, QCheckBox *> m_labelled;
    QLabel *m_unavailable;
    QLineEdit *m_levels;
};

// SPDX-License-Identifier: MIT
#pragma once

#include "Account.h"

#include <QSettings>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Adding an account, as a page of the panel: a separate window would take the focus and close the
// panel. The folder chooser is Qt's own, so hidden folders can be shown and picked. It is a dialog
// beside the panel, or, where the panel can have no windows of its own (`popupFree`), a part of
// this page shown in place of the form.
class AddAccountPage : public QWidget {
    Q_OBJECT

public:
    explicit AddAccountPage(QSettings &settings, bool popupFree = false, QWidget *parent = nullptr);

    QuotaProvider provider() const;
    void setProvider(QuotaProvider provider);
    void setFolder(const QString &folder);

Q_SIGNALS:
    void added(const Account &account);
    void cancelled();

private:
    void chooseFolder();
    void providerChanged();
    void placeBesidePanel(QWidget &dialog) const;
    void folderEdited();
    void update();
    void add();

    QSettings &m_settings;
    const bool m_popupFree;
    QWidget *m_form;
    QButtonGroup *m_providers;
    QLineEdit *m_folder;
    QLineEdit *m_name;
    QWidget *m_projectRow;
    QLabel *m_projectLabel;
    QLineEdit *m_project;
    QPlainTextEdit *m_command;
    QLabel *m_refusal;
    // The name follows the folder until the user types one of their own.
    bool m_nameEdited = false;
};

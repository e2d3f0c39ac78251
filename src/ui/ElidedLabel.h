// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// A one-line label that shortens its text with an ellipsis instead of widening its parent.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    QString fullText() const { return m_text; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_text;
};

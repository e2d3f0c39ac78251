// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

// A borderless button (or a link drawn as one) that still shows where the keyboard focus is.
class FlatButton : public QPushButton {
    Q_OBJECT

public:
    explicit FlatButton(const QString &text, const QString &name, QWidget *parent = nullptr);

    // Drawn as a link: in the link colour, underlined under the pointer.
    void setLink();

    // In `panel` (a window): the focus is marked from the first one on, and Enter activates the
    // focused push button as Space does.
    static void serveKeyboard(QWidget *panel);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_link = false;
};

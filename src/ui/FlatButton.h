// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

// A borderless button (or a link drawn as one) that still shows where the keyboard focus is.
class FlatButton : public QPushButton {
    Q_OBJECT

public:
    explicit FlatButton(const QString &text, const QString &name, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

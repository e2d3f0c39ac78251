// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// A one-line label that shortens its text with an ellipsis where it does not fit, instead of
// widening its parent; the whole text is its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    bool isElided() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>

// A checkbox whose label wraps onto more lines when the panel is narrow or the font large.
class WrappedCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit WrappedCheckBox(const QString &text, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    int indicatorSpace() const;
    QRectF textRect(int width) const;
};

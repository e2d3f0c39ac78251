// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: a ring of dots that turns while spinning and is shown.
// Its timer runs only then, so an idle panel wakes nothing.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size, QWidget *parent = nullptr);

    void setSpinning(bool spinning);
    bool isSpinning() const { return m_spinning; }
    bool isAnimating() const { return m_timer.isActive(); }
    // The current frame, for a control that shows it as its icon.
    QPixmap frame(const QColor &color) const;

    QSize sizeHint() const override { return {m_size, m_size}; }

Q_SIGNALS:
    void advanced();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();
    void draw(QPainter &painter, const QColor &color) const;

    int m_size;
    int m_step = 0;
    bool m_spinning = false;
    QTimer m_timer;
};

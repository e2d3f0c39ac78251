// SPDX-License-Identifier: MIT
#pragma once

#include "HistorySeries.h"

#include <QColor>
#include <QWidget>

// The remaining share of one reading over its current window, drawn small from the stored points.
class Sparkline : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedSize{64, 16};

    // The points that fall in [from, to] are drawn across the width, 0 % at the bottom.
    Sparkline(QList<HistoryPoint> points, const QDateTime &from, const QDateTime &to, const QColor &color,
              QWidget *parent = nullptr);

    // None for fewer than two points of the reading's current window.
    static Sparkline *forReading(const QuotaReading &reading, QList<HistoryPoint> points,
                                 const QDateTime &observedAt, const QDateTime &now,
                                 QWidget *parent = nullptr);

    const QList<HistoryPoint> &points() const { return m_points; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<HistoryPoint> m_points;
    QDateTime m_from;
    QDateTime m_to;
    QColor m_color;
};

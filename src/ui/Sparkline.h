// SPDX-License-Identifier: MIT
#pragma once

#include "HistorySeries.h"

#include <QColor>
#include <QWidget>

// The remaining share of one reading over its current window, drawn small from the stored points.
class Sparkline : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedSize{64, 14};
    static constexpr double lineWidth = 1.5;

    // Points drawn across the width from `from` to `to`, 0 % at the bottom.
    struct Series {
        QList<HistoryPoint> points;
        QDateTime from;
        QDateTime to;
        QColor color;
    };

    // The reading's current window (or its last day where it has no duration), ending with what the
    // last refresh saw; none for fewer than two points, or for points closer together than the line is
    // wide, which would draw a speck.
    static std::optional<Series> series(const QuotaReading &reading, const QList<HistoryPoint> &points,
                                        const QDateTime &observedAt, const QDateTime &now);

    explicit Sparkline(QWidget *parent = nullptr);

    void setSeries(Series series);
    const QList<HistoryPoint> &points() const { return m_series.points; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Series m_series;
};

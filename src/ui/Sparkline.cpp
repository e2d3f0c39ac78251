// SPDX-License-Identifier: MIT
#include "Sparkline.h"

#include "ReadingText.h"
#include "Style.h"

#include <QPainter>
#include <QPainterPath>

// Turns stored history into a small line: series() chooses the points and decides whether they are
// worth drawing, setSeries() hands them over, and paintEvent() maps them to pixels. Points are
// expected in time order, because the first and last are taken as the ends of the line. A widget
// that was given no series paints nothing.
std::optional<Sparkline::Series> Sparkline::series(const QuotaReading &reading,
                                                   const QList<HistoryPoint> &points,
                                                   const QDateTime &observedAt, const QDateTime &now)
{
    if (!reading.remainingPercent || !std::isfinite(*reading.remainingPercent))
        return std::nullopt;
    const QDateTime from = HistorySeries::sparklineStart(reading, now);
    // The window's own end where it has one, so the line shows how far into the window we are.
    const bool hasWindow = windowStart(reading).has_value();
    // A reset already past would end the axis before the newest points, so it reaches at least to
    // now.
    const QDateTime to = hasWindow ? std::max(*reading.resetsAt, now) : now;
    QList<HistoryPoint> shown;
    for (const HistoryPoint &point : points) {
        if (point.observedAt >= from && point.observedAt <= to)
            shown.append(point);
    }
    // What the last refresh saw, where the stored rows stop earlier because nothing changed.
    if (!shown.isEmpty() && observedAt > shown.last().observedAt && observedAt <= to)
        shown.append(HistoryPoint{observedAt, *reading.remainingPercent, reading.resetsAt});
    if (shown.size() < 2)
        return std::nullopt;
    const qint64 span = std::max<qint64>(1, from.msecsTo(to));
    // Over a five-hour window, points 6 minutes apart span 62 * 360 / 18000 = 1.24 pixels and are
    // dropped; 10 minutes give about 2.07 and are drawn.
    const double drawn = double(fixedSize.width() - 2) *
                         double(shown.first().observedAt.msecsTo(shown.last().observedAt)) / double(span);
    if (drawn < lineWidth)
        return std::nullopt;
    return Series{std::move(shown), from, to,
                  Style::levelColor(ReadingText::level(*reading.remainingPercent))};
}

Sparkline::Sparkline(QWidget *parent) : QWidget(parent)
{
    setFixedSize(fixedSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Sparkline::setSeries(Series series)
{
    m_series = std::move(series);
    update();
}

void Sparkline::paintEvent(QPaintEvent *)
{
    // At least 1, so equal ends cannot divide by zero.
    const qint64 span = std::max<qint64>(1, m_series.from.msecsTo(m_series.to));
    // The inset keeps the thick stroke inside the widget and leaves 11 pixels of height: 50 %
    // lands at 12.5 - 5.5 = 7.
    const QRectF area = QRectF(rect()).adjusted(1, 1.5, -1, -1.5);
    QPainterPath line;
    for (qsizetype i = 0; i < m_series.points.size(); ++i) {
        const HistoryPoint &point = m_series.points[i];
        const double x = area.left() + area.width() * double(m_series.from.msecsTo(point.observedAt)) / span;
        const double y = area.bottom() - area.height() * std::clamp(point.remainingPercent, 0.0, 100.0) / 100;
        if (i == 0)
            line.moveTo(x, y);
        else
            line.lineTo(x, y);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_series.color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
}

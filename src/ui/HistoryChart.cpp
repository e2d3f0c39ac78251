// SPDX-License-Identifier: MIT
#include "HistoryChart.h"

#include "DateText.h"
#include "HistorySeries.h"
#include "Style.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int labelGap = 5;

} // namespace

HistoryChart::HistoryChart(const QList<HistoryRow> &rows, const QDateTime &now, qint64 gapSeconds,
                           QWidget *parent)
    : QWidget(parent), m_resets(HistorySeries::resets(rows)), m_gapSeconds(gapSeconds),
      m_from(now.addDays(-days)), m_to(now)
{
    for (const HistoryPoint &point : HistorySeries::points(rows))
        m_points.append({point.observedAt, point.remainingPercent});
    setFont(Style::font(Style::smallestPoints));
    setMinimumHeight(72 + fontMetrics().height());
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

int HistoryChart::axisWidth() const
{
    // The font's own bearings can reach past the advance; a few pixels keep the "1" whole.
    return fontMetrics().boundingRect(u"100 %"_s).width() + 4 + labelGap;
}

int HistoryChart::segmentCount() const
{
    int segments = 0;
    std::optional<QDateTime> previous;
    for (const auto &[time, percent] : std::as_const(m_points)) {
        if (time < m_from || time > m_to)
            continue;
        if (!previous || previous->secsTo(time) > m_gapSeconds)
            ++segments;
        previous = time;
    }
    return segments;
}

QStringList HistoryChart::dayLabels() const
{
    QStringList labels;
    const QDateTime localStart = m_from.toLocalTime();
    for (QDateTime day(localStart.date(), QTime(0, 0), Qt::LocalTime); day < m_to; day = day.addDays(1)) {
        if (day.addDays(1) > m_from)
            labels << DateText::weekday(day.date().dayOfWeek());
    }
    return labels;
}

void HistoryChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const int labelHeight = fontMetrics().height();
    const int axis = axisWidth();
    const QRectF plot(axis, 4, width() - axis - 4, height() - labelHeight - 8);
    const qint64 span = std::max<qint64>(1, m_from.msecsTo(m_to));
    const auto xOf = [&](const QDateTime &time) {
        return plot.left() + plot.width() * double(m_from.msecsTo(time)) / double(span);
    };
    const auto yOf = [&](double percent) {
        return plot.bottom() - plot.height() * std::clamp(percent, 0.0, 100.0) / 100;
    };

    QColor grid = Style::secondary();
    grid.setAlphaF(0.25f);
    for (int level : {0, 50, 100}) {
        const double y = yOf(level);
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Style::secondary());
        painter.drawText(QRectF(0, y - labelHeight / 2.0, axis - labelGap, labelHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(level) + u" %"_s);
    }

    // One weekday under each local day's part of the week, today's too, kept inside the plot.
    const QDateTime localStart = m_from.toLocalTime();
    painter.setPen(Style::secondary());
    double lastRight = -1;
    for (QDateTime day(localStart.date(), QTime(0, 0), Qt::LocalTime); day < m_to; day = day.addDays(1)) {
        const QDateTime start = std::max(day, m_from), end = std::min(day.addDays(1), m_to);
        if (end <= start)
            continue;
        const QString name = DateText::weekday(day.date().dayOfWeek());
        const double textWidth = fontMetrics().horizontalAdvance(name);
        const double middle = std::clamp((xOf(start) + xOf(end)) / 2, plot.left() + textWidth / 2,
                                         plot.right() - textWidth / 2);
        if (middle - textWidth / 2 <= lastRight + 2)
            continue;
        painter.drawText(QRectF(middle - textWidth / 2, plot.bottom() + 4, textWidth, labelHeight),
                         Qt::AlignCenter, name);
        lastRight = middle + textWidth / 2;
    }

    QColor mark = Style::secondary();
    mark.setAlphaF(0.55f);
    painter.setPen(QPen(mark, 1));
    for (const QDateTime &reset : std::as_const(m_resets)) {
        if (reset >= m_from && reset <= m_to)
            painter.drawLine(QPointF(xOf(reset), plot.top()), QPointF(xOf(reset), plot.bottom()));
    }

    // A stretch with no readings (the computer asleep, the app not running) is left empty.
    QPainterPath line;
    std::optional<QDateTime> previous;
    for (const auto &[time, percent] : std::as_const(m_points)) {
        if (time < m_from || time > m_to)
            continue;
        const QPointF at(xOf(time), yOf(percent));
        if (previous && previous->secsTo(time) <= m_gapSeconds) {
            line.lineTo(at);
        } else {
            line.moveTo(at);
            line.lineTo(at + QPointF(0.01, 0)); // a lone point still shows as a dot
        }
        previous = time;
    }
    painter.setPen(QPen(Style::accent(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
}

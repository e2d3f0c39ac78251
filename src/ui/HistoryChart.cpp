// SPDX-License-Identifier: MIT
#include "HistoryChart.h"

#include "DateText.h"
#include "HistorySeries.h"
#include "ReadingText.h"
#include "Style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

// Draws one reading's history as a line over a fixed window that ends at the `now` given to the
// constructor. Points and resets are taken from the rows once; after that only the pointed index
// changes, so neither passing time nor new rows move the chart. Painting and the pointer search
// both place points through `plot()` and `xOf()`, which keeps the marker on the line. A mouse move
// picks the nearest point, and the repaint it causes shows that point's `pointerText()`.
constexpr int labelGap = 5;
// How far from the pointer a reading still counts as the one under it.
constexpr double pointerReach = 16;

} // namespace

HistoryChart::HistoryChart(const QList<HistoryRow> &rows, const QDateTime &now, qint64 gapSeconds,
                           QWidget *parent)
    : QWidget(parent), m_resets(HistorySeries::resets(rows)), m_gapSeconds(gapSeconds),
      m_from(now.addDays(-days)), m_to(now)
{
    for (const HistoryPoint &point : HistorySeries::points(rows))
        m_points.append({point.observedAt, point.remainingPercent});
    // Set first, because the minimum height below is measured in this font.
    setFont(Style::font(Style::smallestPoints));
    // These 8 pixels are the ones `plot()` takes off again, so at this height the plot is exactly
    // `plotHeight` tall.
    setMinimumHeight(plotHeight + 8 + fontMetrics().height());
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Without tracking, Qt reports moves only while a mouse button is held.
    setMouseTracking(true);
}

QRectF HistoryChart::plot() const
{
    const int axis = axisWidth();
    return QRectF(axis, 4, width() - axis - 4, height() - fontMetrics().height() - 8);
}

double HistoryChart::xOf(const QRectF &area, const QDateTime &time) const
{
    // At least one millisecond, so an empty window cannot divide by zero. Times outside the window
    // are not clamped and land outside the area; callers filter them first.
    const qint64 span = std::max<qint64>(1, m_from.msecsTo(m_to));
    return area.left() + area.width() * double(m_from.msecsTo(time)) / double(span);
}

double HistoryChart::yOf(const QRectF &area, double percent)
{
    // Widget y grows downwards, so the share is taken off the bottom: in a plot 136 high, 25 %
    // lies 34 pixels above it.
    return area.bottom() - area.height() * std::clamp(percent, 0.0, 100.0) / 100;
}

std::optional<QString> HistoryChart::pointerText() const
{
    if (!m_pointed)
        return std::nullopt;
    // The index stays valid because the points are filled only in the constructor.
    const auto &[time, percent] = m_points.at(*m_pointed);
    // Today is the day the window ends on, not the clock's current day, so the words agree with
    // the drawn axis.
    const QDate day = time.toLocalTime().date(), today = m_to.toLocalTime().date();
    const QString when = day == today               ? u"dnes"_s
                         : day == today.addDays(-1) ? u"včera"_s
                                                    : DateText::weekday(day.dayOfWeek());
    return ReadingText::number(percent) + u" % · "_s + when + u' ' + DateText::timeOfDay(time);
}

void HistoryChart::mouseMoveEvent(QMouseEvent *event)
{
    std::optional<qsizetype> nearest;
    double distance = pointerReach;
    const double x = event->position().x();
    const QRectF area = plot();
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        const QDateTime &time = m_points.at(i).first;
        if (time < m_from || time > m_to)
            continue;
        // The later of two readings at one pixel wins: it is what the line shows last.
        if (const double away = std::abs(xOf(area, time) - x); away <= distance) {
            distance = away;
            nearest = i;
        }
    }
    // Repaints only when another reading is picked, not on each pixel the pointer moves.
    if (nearest != m_pointed) {
        m_pointed = nearest;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void HistoryChart::leaveEvent(QEvent *event)
{
    if (m_pointed) {
        m_pointed.reset();
        update();
    }
    QWidget::leaveEvent(event);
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
        // The same test as in `paintEvent()`, so the count matches the drawn line; change both
        // together. With a 300 s refresh `gapSeconds()` gives 1800 + 900 = 2700, so points 45
        // minutes apart still join and 46 minutes start a new stretch.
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
    // Steps by calendar day from local midnight, so a day of 23 or 25 hours still counts once. A
    // window from Wednesday 14:20 to the next Wednesday 14:20 touches eight days and names
    // Wednesday twice. `paintEvent()` may leave out some of these where they would collide.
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
    const QRectF plot = this->plot();
    const auto xOf = [&](const QDateTime &time) { return this->xOf(plot, time); };
    const auto yOf = [&](double percent) { return HistoryChart::yOf(plot, percent); };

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
        // The first and last day are usually partial; the name is centred under the part inside
        // the window.
        const QDateTime start = std::max(day, m_from), end = std::min(day.addDays(1), m_to);
        if (end <= start)
            continue;
        const QString name = DateText::weekday(day.date().dayOfWeek());
        const double textWidth = fontMetrics().horizontalAdvance(name);
        const double middle = std::clamp((xOf(start) + xOf(end)) / 2, plot.left() + textWidth / 2,
                                         plot.right() - textWidth / 2);
        // A name that would come within 2 pixels of the one before it is dropped, so on a narrow
        // chart the earlier day wins.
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
        // Without this check an older reset would be drawn across the percent labels, as `xOf()`
        // does not clamp.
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

    // There is a text only while a reading is pointed at, so `m_pointed` can be dereferenced
    // below.
    if (const std::optional<QString> text = pointerText()) {
        const auto &[time, percent] = m_points.at(*m_pointed);
        const QPointF at(xOf(time), yOf(percent));
        painter.setPen(QPen(mark, 1));
        painter.drawLine(QPointF(at.x(), plot.top()), QPointF(at.x(), plot.bottom()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Style::accent());
        painter.drawEllipse(at, 3, 3);
        // Beside the point, within the plot, on the side of the line away from the point.
        const QFontMetrics metrics = fontMetrics();
        const QSizeF size(metrics.horizontalAdvance(*text) + 8, labelHeight + 2);
        const double left = std::clamp(at.x() - size.width() / 2, plot.left(), plot.right() - size.width());
        // The box sits at the top unless the point is too close to it. With a label height of 14
        // the box is 16 high, so a point more than 22 pixels down keeps it there; in a plot of 136
        // that means readings below about 84 %, and higher ones send it to the bottom.
        const double top =
            at.y() - plot.top() > size.height() + 6 ? plot.top() : plot.bottom() - size.height();
        const QRectF box(QPointF(left, top), size);
        // Filled with the window colour so that the line and grid behind do not run through the
        // words.
        painter.setBrush(palette().color(QPalette::Window));
        painter.setPen(QPen(mark, 1));
        painter.drawRoundedRect(box, 3, 3);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(box, Qt::AlignCenter, *text);
    }
}

// SPDX-License-Identifier: MIT
#include "HistoryChart.h"

#include "HistorySeries.h"
#include "Style.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int axisWidth = 34;
constexpr int labelHeight = 14;

} // namespace

HistoryChart::HistoryChart(const QList<HistoryRow> &rows, const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_resets(HistorySeries::resets(rows)), m_from(now.addDays(-days)), m_to(now)
{
    for (const HistoryPoint &point : HistorySeries::points(rows))
        m_points.append({point.observedAt, point.remainingPercent});
    setMinimumHeight(86);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Style::font(9));
    const QRectF plot(axisWidth, 4, width() - axisWidth - 4, height() - labelHeight - 8);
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
        painter.drawText(QRectF(0, y - 7, axisWidth - 5, 14), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(level) + u" %"_s);
    }

    // One weekday per local day, under its middle where it fits in the seven days shown.
    const QLocale locale = QLocale::system();
    const QDateTime localStart = m_from.toLocalTime();
    QDateTime day(localStart.date(), QTime(0, 0), Qt::LocalTime);
    painter.setPen(Style::secondary());
    for (; day < m_to; day = day.addDays(1)) {
        const QDateTime middle = day.addSecs(12 * 3600);
        if (middle < m_from || middle > m_to)
            continue;
        painter.drawText(QRectF(xOf(middle) - 20, plot.bottom() + 4, 40, labelHeight), Qt::AlignCenter,
                         locale.dayName(day.date().dayOfWeek(), QLocale::ShortFormat));
    }

    QColor mark = Style::secondary();
    mark.setAlphaF(0.55f);
    painter.setPen(QPen(mark, 1));
    for (const QDateTime &reset : std::as_const(m_resets)) {
        if (reset >= m_from && reset <= m_to)
            painter.drawLine(QPointF(xOf(reset), plot.top()), QPointF(xOf(reset), plot.bottom()));
    }

    QPainterPath line;
    bool started = false;
    for (const auto &[time, percent] : std::as_const(m_points)) {
        if (time < m_from || time > m_to)
            continue;
        const QPointF at(xOf(time), yOf(percent));
        if (started) {
            line.lineTo(at);
        } else {
            line.moveTo(at);
            started = true;
        }
    }
    painter.setPen(QPen(Style::accent(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
}

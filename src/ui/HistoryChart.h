// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"

#include <QStringList>

#include <QColor>
#include <QWidget>

// One reading's last seven days: the remaining share, its resets as thin marks, weekdays below and
// 0, 50 and 100 % at the side; the reading nearest the pointer is told in words over the plot.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int days = 7;
    // Tall enough that a few points' change reads as a slope, not a step.
    static constexpr int plotHeight = 136;

    // Two points further apart than `gapSeconds` are drawn as a gap: nothing was read between them.
    HistoryChart(const QList<HistoryRow> &rows, const QDateTime &now, qint64 gapSeconds,
                 QWidget *parent = nullptr);

    // An unchanged reading is kept every 30 minutes, and a refresh may be late by a few intervals.
    static qint64 gapSeconds(int refreshSeconds) { return 30 * 60 + 3 * qint64(refreshSeconds); }

    qsizetype pointCount() const { return m_points.size(); }
    // How many separate stretches the line is drawn in.
    int segmentCount() const;
    // The width the 0–100 % labels take, measured from their text.
    int axisWidth() const;
    // The weekdays under the plot, left to right.
    QStringList dayLabels() const;
    const QList<QDateTime> &resets() const { return m_resets; }
    // "70 % · dnes 14:20" for the reading nearest the pointer, nothing while it is away.
    std::optional<QString> pointerText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF plot() const;
    double xOf(const QRectF &plot, const QDateTime &time) const;
    static double yOf(const QRectF &plot, double percent);

    std::optional<qsizetype> m_pointed;
    QList<std::pair<QDateTime, double>> m_points;
    QList<QDateTime> m_resets;
    qint64 m_gapSeconds;
    QDateTime m_from;
    QDateTime m_to;
};

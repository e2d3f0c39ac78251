// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"

#include <QStringList>

#include <QColor>
#include <QWidget>

// One reading's last seven days: the remaining share, its resets as thin marks, weekdays below and
// 0, 50 and 100 % at the side.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int days = 7;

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<std::pair<QDateTime, double>> m_points;
    QList<QDateTime> m_resets;
    qint64 m_gapSeconds;
    QDateTime m_from;
    QDateTime m_to;
};

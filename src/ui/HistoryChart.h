// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"

#include <QColor>
#include <QWidget>

// One reading's last seven days: the remaining share, its resets as thin marks, weekdays below and
// 0, 50 and 100 % at the side.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int days = 7;

    HistoryChart(const QList<HistoryRow> &rows, const QDateTime &now, QWidget *parent = nullptr);

    qsizetype pointCount() const { return m_points.size(); }
    const QList<QDateTime> &resets() const { return m_resets; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<std::pair<QDateTime, double>> m_points;
    QList<QDateTime> m_resets;
    QDateTime m_from;
    QDateTime m_to;
};

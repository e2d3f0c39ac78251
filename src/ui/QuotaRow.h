// SPDX-License-Identifier: MIT
#pragma once

#include "Pace.h"
#include "QuotaReading.h"

#include <QDateTime>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QuotaBar;

// One reading in three lines: name and remaining value, a bar in the level's colour, the reset with
// the sparkline beside it; a fourth only for an amount or a window that runs out. The same row shows
// the next refresh's reading of its window in place.
class QuotaRow : public QWidget {
    Q_OBJECT

public:
    // The reset is read against `now` until setPace gives the next one.
    QuotaRow(const QuotaReading &reading, const QDateTime &now, QWidget *parent = nullptr);

    const QuotaReading &reading() const { return m_reading; }
    void setReading(const QuotaReading &reading);
    // Whether the window lasts until its reset, as of `now`: a mark on the bar, and a line under the
    // reset only where it does not; none without a pace. The reset is read against `now` too.
    void setPace(const std::optional<Pace> &pace, const QDateTime &now);
    // Old values under an error: drawn in the secondary colour, not in the level's.
    void setMuted(bool muted);
    // At the right of the reset line.
    void addSparkline(QWidget *sparkline);

private:
    void apply();
    void applyReset();

    QuotaReading m_reading;
    QDateTime m_now;
    bool m_muted = false;
    ElidedLabel *m_name;
    QLabel *m_value;
    QuotaBar *m_bar;
    QLabel *m_amount;
    ElidedLabel *m_reset;
    class QHBoxLayout *m_resetLine;
    QLabel *m_pace = nullptr;
};

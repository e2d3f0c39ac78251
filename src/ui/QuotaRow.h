// SPDX-License-Identifier: MIT
#pragma once

#include "Pace.h"
#include "QuotaReading.h"

#include <QDateTime>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QuotaBar;

// One reading: name and remaining value, a bar in the level's colour, the amount and the reset.
// The same row shows the next refresh's reading of its window in place.
class QuotaRow : public QWidget {
    Q_OBJECT

public:
    explicit QuotaRow(const QuotaReading &reading, QWidget *parent = nullptr);

    const QuotaReading &reading() const { return m_reading; }
    void setReading(const QuotaReading &reading);
    // Whether the window lasts until its reset, as of `now`: a mark on the bar and a line under the
    // reset; none without a pace.
    void setPace(const std::optional<Pace> &pace, const QDateTime &now);
    // At the right of the reset line.
    void addSparkline(QWidget *sparkline);

private:
    void apply();

    QuotaReading m_reading;
    ElidedLabel *m_name;
    QLabel *m_value;
    QuotaBar *m_bar;
    QLabel *m_amount;
    QLabel *m_reset;
    class QHBoxLayout *m_resetLine;
    QLabel *m_pace;
};

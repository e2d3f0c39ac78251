// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaReading.h"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QProgressBar;

// One reading: name and remaining value, a bar in the level's colour, the amount and the reset.
// The same row shows the next refresh's reading of its window in place.
class QuotaRow : public QWidget {
    Q_OBJECT

public:
    explicit QuotaRow(const QuotaReading &reading, QWidget *parent = nullptr);

    const QuotaReading &reading() const { return m_reading; }
    void setReading(const QuotaReading &reading);

private:
    void apply();

    QuotaReading m_reading;
    ElidedLabel *m_name;
    QLabel *m_value;
    QProgressBar *m_bar;
    QLabel *m_amount;
    QLabel *m_reset;
};

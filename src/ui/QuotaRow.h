// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaReading.h"

#include <QWidget>

// One reading: name and remaining value, a bar in the level's colour, the amount and the reset.
class QuotaRow : public QWidget {
    Q_OBJECT

public:
    explicit QuotaRow(const QuotaReading &reading, QWidget *parent = nullptr);

    // At the right of the reset line.
    void addSparkline(QWidget *sparkline);

private:
    class QHBoxLayout *m_resetLine;
};

// SPDX-License-Identifier: MIT
#include "QuotaRow.h"

#include "ElidedLabel.h"
#include "ReadingText.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

QuotaRow::QuotaRow(const QuotaReading &reading, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"quotaRow_"_s + reading.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *name = new ElidedLabel(reading.name);
    name->setObjectName(u"rowName"_s);
    name->setFont(Style::font(11, QFont::Medium));
    titleLine->addWidget(name, 1);
    if (const auto value = ReadingText::value(reading)) {
        QFont font = Style::font(11, QFont::DemiBold);
        QColor color;
        // Linux UI fonts draw digits at equal width already; Qt 6.4 cannot ask for it explicitly.
        if (reading.remainingPercent)
            color = Style::levelColor(ReadingText::level(*reading.remainingPercent));
        QLabel *valueLabel = Style::label(*value, font, color);
        valueLabel->setObjectName(u"rowValue"_s);
        titleLine->addWidget(valueLabel, 0, Qt::AlignRight);
    }
    column->addLayout(titleLine);

    if (reading.remainingPercent) {
        auto *bar = new QProgressBar;
        bar->setObjectName(u"rowBar"_s);
        bar->setRange(0, 1000);
        const double percent = std::isfinite(*reading.remainingPercent) ? *reading.remainingPercent : 0.0;
        bar->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0) * 10)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        const QColor color = Style::levelColor(ReadingText::level(*reading.remainingPercent));
        bar->setStyleSheet(
            u"QProgressBar { border: none; border-radius: 3px; background: rgba(128,128,128,60); }"
            u"QProgressBar::chunk { border-radius: 3px; background: %1; }"_s.arg(color.name()));
        column->addWidget(bar);
        if (const auto amount = ReadingText::amountLine(reading)) {
            QLabel *line = Style::label(*amount, Style::font(10), Style::secondary());
            line->setObjectName(u"rowAmount"_s);
            column->addWidget(line);
        }
    }
    m_resetLine = new QHBoxLayout;
    m_resetLine->setSpacing(6);
    if (const auto reset = ReadingText::resetLine(reading)) {
        QLabel *line = Style::label(*reset, Style::font(10), Style::secondary());
        line->setObjectName(u"rowReset"_s);
        m_resetLine->addWidget(line, 1);
    } else {
        m_resetLine->addStretch(1);
    }
    column->addLayout(m_resetLine);
}

void QuotaRow::addSparkline(QWidget *sparkline)
{
    m_resetLine->addWidget(sparkline, 0, Qt::AlignRight | Qt::AlignVCenter);
}

// SPDX-License-Identifier: MIT
#include "QuotaRow.h"

#include "ElidedLabel.h"
#include "QuotaBar.h"
#include "ReadingText.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

QuotaRow::QuotaRow(const QuotaReading &reading, QWidget *parent) : QWidget(parent), m_reading(reading)
{
    setObjectName(u"quotaRow_"_s + reading.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_name = new ElidedLabel;
    m_name->setObjectName(u"rowName"_s);
    m_name->setFont(Style::font(11, QFont::Medium));
    titleLine->addWidget(m_name, 1);
    // Linux UI fonts draw digits at equal width already; Qt 6.4 cannot ask for it explicitly.
    m_value = Style::label({}, Style::font(11, QFont::DemiBold));
    m_value->setObjectName(u"rowValue"_s);
    titleLine->addWidget(m_value, 0, Qt::AlignRight);
    column->addLayout(titleLine);

    m_bar = new QuotaBar;
    m_bar->setObjectName(u"rowBar"_s);
    column->addWidget(m_bar);
    m_amount = Style::label({}, Style::font(10), Style::secondary(), true);
    m_amount->setObjectName(u"rowAmount"_s);
    column->addWidget(m_amount);
    m_reset = Style::label({}, Style::font(10), Style::secondary(), true);
    m_reset->setObjectName(u"rowReset"_s);
    m_resetLine = new QHBoxLayout;
    m_resetLine->setSpacing(6);
    m_resetLine->addWidget(m_reset, 1);
    column->addLayout(m_resetLine);
    m_pace = Style::label({}, Style::font(10), {}, true);
    m_pace->setObjectName(u"rowPace"_s);
    m_pace->hide();
    column->addWidget(m_pace);
    apply();
}

void QuotaRow::addSparkline(QWidget *sparkline)
{
    m_resetLine->addWidget(sparkline, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void QuotaRow::setReading(const QuotaReading &reading)
{
    if (reading == m_reading)
        return;
    m_reading = reading;
    apply();
}

void QuotaRow::apply()
{
    m_name->setFullText(m_reading.name);
    const std::optional<QString> value = ReadingText::value(m_reading);
    m_value->setVisible(value.has_value());
    m_value->setText(value.value_or(QString()));
    if (m_reading.remainingPercent)
        Style::setColor(m_value, Style::levelColor(ReadingText::level(*m_reading.remainingPercent)));
    else
        m_value->setPalette(QPalette());

    m_bar->setVisible(m_reading.remainingPercent.has_value());
    if (m_reading.remainingPercent) {
        const double percent = std::isfinite(*m_reading.remainingPercent) ? *m_reading.remainingPercent : 0.0;
        m_bar->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0) * 10)));
        m_bar->setColor(Style::levelColor(ReadingText::level(*m_reading.remainingPercent)));
    }
    const std::optional<QString> amount =
        m_reading.remainingPercent ? ReadingText::amountLine(m_reading) : std::nullopt;
    m_amount->setVisible(amount.has_value());
    m_amount->setText(amount.value_or(QString()));
    const std::optional<QString> reset = ReadingText::resetLine(m_reading);
    m_reset->setVisible(reset.has_value());
    m_reset->setText(reset.value_or(QString()));
}

void QuotaRow::setPace(const std::optional<Pace> &pace, const QDateTime &now)
{
    m_bar->setMark(pace ? pace->plannedRemainingPercent : std::nullopt);
    m_pace->setVisible(pace.has_value());
    if (!pace)
        return;
    const ReadingText::PaceLine line = ReadingText::paceLine(*pace, m_reading, now);
    m_pace->setText(line.text);
    switch (line.tone) {
    case ReadingText::Tone::critical:
        Style::setColor(m_pace, Style::red());
        break;
    case ReadingText::Tone::warning:
        Style::setColor(m_pace, Style::orange());
        break;
    case ReadingText::Tone::secondary:
        Style::setColor(m_pace, Style::secondary());
        break;
    }
}

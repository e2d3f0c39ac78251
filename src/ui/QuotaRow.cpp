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

QuotaRow::QuotaRow(const QuotaReading &reading, const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_reading(reading), m_now(now)
{
    setObjectName(u"quotaRow_"_s + reading.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_name = new ElidedLabel;
    m_name->setObjectName(u"rowName"_s);
    m_name->setFont(Style::font(11, QFont::Medium));
    // Rows of one card must never read the same, however short their names are cut.
    m_name->setPeers([this] {
        QList<const ElidedLabel *> peers;
        if (QWidget *card = parentWidget()) {
            for (const QuotaRow *row : card->findChildren<QuotaRow *>(Qt::FindDirectChildrenOnly))
                peers << row->m_name;
        }
        return peers;
    });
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
    // One line beside the sparkline, never wrapped: the date is short enough to fit.
    m_reset = new ElidedLabel;
    m_reset->setFont(Style::font(10));
    Style::setColor(m_reset, Style::secondary());
    m_reset->setObjectName(u"rowReset"_s);
    m_resetLine = new QHBoxLayout;
    m_resetLine->setSpacing(6);
    m_resetLine->addWidget(m_reset, 1);
    column->addLayout(m_resetLine);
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

void QuotaRow::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    apply();
}

void QuotaRow::apply()
{
    m_name->setFullText(m_reading.name);
    const std::optional<QString> value = ReadingText::value(m_reading);
    m_value->setVisible(value.has_value());
    m_value->setText(value.value_or(QString()));
    const std::optional<QColor> levelColor =
        m_reading.remainingPercent
            ? std::optional(m_muted ? Style::secondary()
                                    : Style::levelColor(ReadingText::level(*m_reading.remainingPercent)))
            : std::nullopt;
    if (levelColor)
        Style::setColor(m_value, *levelColor);
    else
        m_value->setPalette(QPalette());

    m_bar->setVisible(m_reading.remainingPercent.has_value());
    if (m_reading.remainingPercent) {
        const double percent = std::isfinite(*m_reading.remainingPercent) ? *m_reading.remainingPercent : 0.0;
        m_bar->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0) * 10)));
        m_bar->setColor(*levelColor);
    }
    const std::optional<QString> amount =
        m_reading.remainingPercent ? ReadingText::amountLine(m_reading) : std::nullopt;
    m_amount->setVisible(amount.has_value());
    m_amount->setText(amount.value_or(QString()));
    applyReset();
}

void QuotaRow::applyReset()
{
    const std::optional<QString> reset = ReadingText::resetLine(m_reading, m_now);
    m_reset->setVisible(reset.has_value());
    m_reset->setFullText(reset.value_or(QString()));
}

void QuotaRow::setPace(const std::optional<Pace> &pace, const QDateTime &now)
{
    m_now = now;
    applyReset();
    m_bar->setMark(pace ? pace->plannedRemainingPercent : std::nullopt);
    const std::optional<ReadingText::PaceLine> line =
        pace ? std::optional(ReadingText::paceLine(*pace, m_reading, now)) : std::nullopt;
    // A window that lasts needs no line of its own; the row says so when asked.
    setToolTip(line ? line->text : QString());
    setAccessibleDescription(line ? line->text : QString());
    const bool warns = line && line->tone != ReadingText::Tone::secondary;
    // Most rows never warn: their line is made when first needed, below everything else.
    if (warns && !m_pace) {
        m_pace = Style::label({}, Style::font(10), {}, true);
        m_pace->setObjectName(u"rowPace"_s);
        layout()->addWidget(m_pace);
    }
    if (m_pace)
        m_pace->setVisible(warns);
    if (!warns)
        return;
    m_pace->setText(line->text);
    Style::setColor(m_pace, line->tone == ReadingText::Tone::critical ? Style::red() : Style::orange());
}

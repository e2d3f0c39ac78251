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

// Builds one reading's row as a column of title line, bar, amount and reset line, then keeps those
// widgets and refills them whenever the reading, muting, density or pace changes. The setters
// store the new value and pass through apply(), which writes name, value, bar and amount and ends
// in applyReset(), which in turn ends in applyToolTip(). That order matters, since the tooltip is
// put together from the text the amount and reset labels already hold. setPace() enters the chain
// at applyReset() and adds the bar's mark and shortfall.
QuotaRow::QuotaRow(const QuotaReading &reading, const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_reading(reading), m_now(now)
{
    setObjectName(u"quotaRow_"_s + reading.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *titleLine = m_titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_name = new ElidedLabel;
    m_name->setObjectName(u"rowName"_s);
    m_name->setFont(Style::font(11, QFont::Medium));
    // Rows of one card must never read the same, however short their names are cut.
    m_name->setPeers([this] {
        // Gathered anew on each call, this row included, so rows added to the card later count
        // too; without a parent the list is empty.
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
    // The label and a later sparkline share this box, so the whole line can be hidden at once.
    m_resetBox = new QWidget;
    m_resetLine = new QHBoxLayout(m_resetBox);
    m_resetLine->setContentsMargins(0, 0, 0, 0);
    m_resetLine->setSpacing(6);
    m_resetLine->addWidget(m_reset, 1);
    column->addWidget(m_resetBox);
    apply();
}

void QuotaRow::addSparkline(QWidget *sparkline)
{
    m_resetLine->addWidget(sparkline, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The added widget can make an empty reset line worth showing, so its visibility is decided
    // again.
    applyReset();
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
    // Holds a colour exactly when there is a percentage; the bar code below dereferences it on
    // that condition.
    const std::optional<QColor> levelColor =
        m_reading.remainingPercent
            ? std::optional(m_muted ? Style::secondary()
                                    : Style::levelColor(ReadingText::level(*m_reading.remainingPercent)))
            : std::nullopt;
    // The label outlives its reading, so one without a percentage must drop the colour left by the
    // last; an empty palette inherits again.
    if (levelColor)
        Style::setColor(m_value, *levelColor);
    else
        m_value->setPalette(QPalette());

    m_bar->setVisible(m_reading.remainingPercent.has_value());
    if (m_reading.remainingPercent) {
        // NaN would slip through the clamp, so anything not finite counts as 0.
        const double percent = std::isfinite(*m_reading.remainingPercent) ? *m_reading.remainingPercent : 0.0;
        // The bar counts tenths of a percent: 42.37 becomes 424, and 130 is clamped to 1000.
        m_bar->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0) * 10)));
        m_bar->setColor(*levelColor);
    }
    const std::optional<QString> amount =
        m_reading.remainingPercent ? ReadingText::amountLine(m_reading) : std::nullopt;
    m_amount->setVisible(amount.has_value() && roomy());
    // Set even while the label is hidden, because applyToolTip() reads it from there.
    m_amount->setText(amount.value_or(QString()));
    applyReset();
}

void QuotaRow::applyReset()
{
    const std::optional<QString> reset = ReadingText::resetLine(m_reading, m_now);
    m_reset->setVisible(reset.has_value());
    m_reset->setFullText(reset.value_or(QString()));
    // The label alone makes a count of 1, so more means a sparkline, which keeps the line without
    // any reset text.
    m_resetBox->setVisible(roomy() && (reset || m_resetLine->count() > 1));
    applyToolTip();
}

void QuotaRow::setPace(const std::optional<Pace> &pace, const QDateTime &now)
{
    m_now = now;
    applyReset();
    m_bar->setMark(pace ? pace->plannedRemainingPercent : std::nullopt);
    const std::optional<ReadingText::PaceLine> line =
        pace ? std::optional(ReadingText::paceLine(*pace, m_reading, now)) : std::nullopt;
    m_paceText = line ? line->text : QString();
    setAccessibleDescription(m_paceText);
    // A window that runs out shows what it lacks on the bar; the words are in the tooltip, so a
    // warning takes no line of its own.
    const bool warns = line && line->tone != ReadingText::Tone::secondary;
    m_bar->setShortfall(
        warns ? std::optional(line->tone == ReadingText::Tone::critical ? Style::red() : Style::orange())
              : std::nullopt);
    // applyReset() above built the tooltip with the previous pace text, so it is built again now
    // that m_paceText has changed.
    applyToolTip();
}

void QuotaRow::setDensity(Density density)
{
    if (density == m_density)
        return;
    m_density = density;
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Denser, the bar moves beside the name at a width of its own.
    const bool beside = density != Density::regular;
    // indexOf() is -1 while the bar is outside the title line, so it moves only when crossing
    // between regular and the denser settings, not from compact to tight.
    if (beside != (m_titleLine->indexOf(m_bar) >= 0)) {
        (beside ? static_cast<QLayout *>(column) : m_titleLine)->removeWidget(m_bar);
        if (beside) {
            m_bar->setFixedWidth(Style::grown(60));
            m_titleLine->insertWidget(1, m_bar, 0, Qt::AlignVCenter);
        } else {
            // setFixedWidth() set both limits, so both are lifted before the bar spans the column
            // again.
            m_bar->setMinimumWidth(0);
            m_bar->setMaximumWidth(QWIDGETSIZE_MAX);
            column->insertWidget(1, m_bar);
        }
    }
    apply();
}

void QuotaRow::applyToolTip()
{
    // Where the row has no room for the reset and the amount, they are said in its tooltip.
    QStringList lines;
    if (!roomy()) {
        lines << m_reset->text() << m_amount->text();
        lines.removeAll(QString());
    }
    if (!m_paceText.isEmpty())
        lines << m_paceText;
    setToolTip(lines.join(u'\n'));
}

// SPDX-License-Identifier: MIT
#include "ProviderCard.h"

#include "DateText.h"
#include "ElidedLabel.h"
#include "FlatButton.h"
#include "ProviderRegistry.h"
#include "QuotaRow.h"
#include "ReadingText.h"
#include "StatusText.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QMultiHash>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Builds a provider's card once, then updates the same widgets from each snapshot. The constructor
// lays out the header and an empty rows box; applySnapshot() then matches rows to readings, and
// setNow() fills in what depends on the time. setNow() has to come second, because it walks the
// row list that applySnapshot() has just rebuilt. When too many rows are new, a zero timer repeats
// the pair from the stored snapshot and time until every shown reading has its row.
QLabel *icon(const QString &symbol, const QColor &color, int size)
{
    auto *label = new QLabel;
    label->setPixmap(Style::symbol(symbol, color, size));
    return label;
}

} // namespace

ProviderCard::Face ProviderCard::face(QuotaProvider provider)
{
    const ProviderDescriptor &descriptor = ProviderRegistry::descriptor(provider);
    return {descriptor.icon, QuotaProviders::title(provider), descriptor.subtitle};
}

QString ProviderCard::moreRowsText(qsizetype count)
{
    return u"a "_s + ReadingText::otherLimits(count);
}

bool ProviderCard::isStale(const QDateTime &observedAt, const QDateTime &now)
{
    return StatusText::isStale(observedAt, now);
}

ProviderCard::ProviderCard(const Face &face, const ProviderSnapshot &snapshot, const QDateTime &now,
                           QWidget *parent)
    : QWidget(parent), m_snapshot(snapshot), m_now(now)
{
    auto *column = m_column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(4);

    auto *header = m_header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel *symbol = icon(face.symbol, palette().color(QPalette::WindowText), Style::grown(15));
    symbol->setFixedWidth(Style::grown(25));
    symbol->setObjectName(u"cardIcon"_s);
    symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *titleLine = m_titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // The title keeps its width (it gives way only where it alone is too wide); a plan name takes
    // what is left and shows whole in its tooltip.
    auto *title = new ElidedLabel(face.title);
    title->setKeptTail(face.keptTail);
    title->setFont(Style::font(13, QFont::DemiBold));
    title->setObjectName(u"cardTitle"_s);
    titleLine->addWidget(title);
    m_detail = new ElidedLabel;
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detail->setObjectName(u"cardDetail"_s);
    m_detail->setFont(Style::font(10));
    Style::setColor(m_detail, Style::secondary());
    m_detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleLine->addWidget(m_detail, 1);
    names->addLayout(titleLine);
    auto *subtitleLine = m_subtitleLine = new QHBoxLayout;
    subtitleLine->setSpacing(4);
    // One line beside the age of the data; the whole text in its tooltip.
    auto *subtitle = m_subtitle = new ElidedLabel(face.subtitle);
    subtitle->setFont(Style::font(10));
    Style::setColor(subtitle, Style::secondary());
    subtitle->setObjectName(u"cardSubtitle"_s);
    subtitleLine->addWidget(subtitle, 1);
    // How old the data is, short; the whole sentence in its tooltip.
    m_observedLine = new QWidget;
    auto *observedLayout = new QHBoxLayout(m_observedLine);
    observedLayout->setContentsMargins(0, 0, 0, 0);
    observedLayout->setSpacing(4);
    m_observed = Style::label({}, Style::font(10), Style::secondary());
    m_observed->setObjectName(u"cardObserved"_s);
    observedLayout->addWidget(m_observed);
    subtitleLine->addWidget(m_observedLine, 0, Qt::AlignRight | Qt::AlignTop);
    names->addLayout(subtitleLine);
    header->addLayout(names, 1);
    column->addLayout(header);

    m_rowsBox = new QWidget;
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(5);
    column->addWidget(m_rowsBox);

    applySnapshot();
    setNow(now);
}

void ProviderCard::setSnapshot(const ProviderSnapshot &snapshot, const QDateTime &now)
{
    if (snapshot != m_snapshot) {
        m_snapshot = snapshot;
        m_now = now;
        applySnapshot();
    }
    setNow(now);
}

void ProviderCard::applySnapshot()
{
    m_detail->setFullText(m_snapshot.detail.value_or(QString()));

    // Rows are kept by their window's id; a window that is gone takes its row with it.
    QMultiHash<QString, QuotaRow *> previous;
    for (QuotaRow *row : std::as_const(m_rowList))
        previous.insert(row->reading().id, row);
    m_rowList.clear();
    // Read through a const list: a non-const index would copy the store's shared readings.
    const QList<QuotaReading> &readings = std::as_const(m_snapshot).readings;
    const qsizetype shown = std::min<qsizetype>(readings.size(), maxRows);
    int created = 0;
    bool deferred = false;
    // New rows are shown while their box is hidden, so the card is laid out once for all of them,
    // not once for each.
    const bool batch = m_rowsBox->isVisible();
    for (qsizetype i = 0; i < shown; ++i) {
        const QuotaReading &reading = readings[i];
        QuotaRow *row = nullptr;
        if (const auto found = previous.find(reading.id); found != previous.end()) {
            row = *found;
            previous.erase(found);
            row->setReading(reading);
        } else if (created < rowsPerTurn) {
            if (created == 0 && batch)
                m_rowsBox->hide();
            row = new QuotaRow(reading, m_now, m_rowsBox);
            ++created;
        } else {
            deferred = true;
            continue;
        }
        // Moved only when its place changed, so an unchanged list costs no relayout.
        const int place = int(m_rowList.size());
        if (m_rows->indexOf(row) != place) {
            m_rows->removeWidget(row);
            m_rows->insertWidget(place, row);
        }
        row->setMuted(m_snapshot.error.has_value());
        if (row->isHidden())
            row->show();
        m_rowList.append(row);
    }
    if (created > 0 && batch)
        m_rowsBox->show();
    // Laying out a new row costs a millisecond or two: many of them are made over several turns of
    // the event loop, so the panel never stops answering.
    if (deferred && !m_applyScheduled) {
        m_applyScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_applyScheduled = false;
            applySnapshot();
            setNow(m_now);
        });
    }
    qDeleteAll(previous);
    const qsizetype leftOut = readings.size() - shown;
    if (leftOut > 0 || m_moreRows) {
        QLabel *more = moreRows();
        more->setVisible(leftOut > 0);
        more->setText(leftOut > 0 ? moreRowsText(leftOut) : QString());
    }
    m_rowsBox->setVisible(!m_rowList.isEmpty());

    const bool waits = m_snapshot.readings.isEmpty() && !m_snapshot.error;
    if (waits || m_waiting)
        waiting()->setVisible(waits);
    // Without readings the error is all the card says, whole under the header; over readings it is
    // one line in the header, whole in its tooltip, so a failed refresh moves no row.
    const bool overRows = !m_rowList.isEmpty();
    if (m_snapshot.error || m_errorLine) {
        errorLine()->setVisible(m_snapshot.error && !overRows);
        m_error->setText(overRows ? QString() : m_snapshot.error.value_or(QString()));
    }
    if ((m_snapshot.error && overRows) || m_headerError) {
        headerError()->setVisible(m_snapshot.error && overRows);
        m_headerErrorText->setFullText(overRows ? m_snapshot.error.value_or(QString()) : QString());
    }
    m_observedLine->setVisible(m_snapshot.observedAt.has_value());
    applyDensity();
}

void ProviderCard::setDensity(QuotaRow::Density density)
{
    if (density == m_density)
        return;
    m_density = density;
    applyDensity();
}

void ProviderCard::applyDensity()
{
    const bool lowestOnly = m_density == QuotaRow::Density::lowest && !m_expanded;
    const QuotaRow *lowest = m_rowList.isEmpty() ? nullptr : m_rowList.first();
    for (const QuotaRow *row : std::as_const(m_rowList)) {
        const std::optional<double> percent = row->reading().remainingPercent;
        const std::optional<double> least = lowest->reading().remainingPercent;
        if (percent && (!least || *percent < *least))
            lowest = row;
    }
    for (QuotaRow *row : std::as_const(m_rowList)) {
        row->setDensity(m_density);
        row->setVisible(!lowestOnly || row == lowest);
    }
    const qsizetype hidden = m_snapshot.readings.size() - (lowest ? 1 : 0);
    if (m_moreRows)
        m_moreRows->setVisible(!lowestOnly && !m_moreRows->text().isEmpty());
    if (lowestOnly || m_hiddenRows) {
        hiddenRows()->setVisible(lowestOnly && hidden > 0);
        // Short beside the title; said whole in its tooltip.
        m_hiddenRows->setText(u"+%1"_s.arg(hidden));
        // As wide as its text: a push button is otherwise given room for a word.
        m_hiddenRows->setFixedWidth(m_hiddenRows->fontMetrics().horizontalAdvance(m_hiddenRows->text()) + 8);
        m_hiddenRows->setToolTip(moreRowsText(hidden));
        m_hiddenRows->setAccessibleName(m_hiddenRows->toolTip());
    }
    // At its densest the header is the title's line alone, with the age at its end; the plan's name
    // and the subtitle give way, the subtitle's line stays only for an error.
    const bool oneLine = m_density == QuotaRow::Density::lowest;
    m_detail->setVisible(m_snapshot.detail && !oneLine);
    QHBoxLayout *ageLine = oneLine ? m_titleLine : m_subtitleLine;
    if (ageLine->indexOf(m_observedLine) < 0) {
        (oneLine ? m_subtitleLine : m_titleLine)->removeWidget(m_observedLine);
        if (oneLine)
            ageLine->addWidget(m_observedLine);
        else
            ageLine->addWidget(m_observedLine, 0, Qt::AlignRight | Qt::AlignTop);
    }
    m_subtitle->setVisible(!oneLine && !(m_headerError && m_headerError->isVisibleTo(this)));
}

// The lines below the rows, in this order, are made when first shown: most cards never show most
// of them.
QLabel *ProviderCard::moreRows()
{
    if (!m_moreRows) {
        m_moreRows = Style::label({}, Style::caption(), Style::secondary(), true);
        m_moreRows->setObjectName(u"cardMoreRows"_s);
        m_column->insertWidget(m_column->indexOf(m_rowsBox) + 1, m_moreRows);
    }
    return m_moreRows;
}

QLabel *ProviderCard::waiting()
{
    if (!m_waiting) {
        m_waiting =
            Style::label(u"Čekám na první aktualizaci…"_s, Style::caption(), Style::secondary(), true);
        m_waiting->setObjectName(u"cardWaiting"_s);
        // moreRows() inserts itself directly after the rows box, so the order holds whichever of
        // the two lines is made first.
        m_column->insertWidget(m_column->indexOf(m_moreRows ? m_moreRows : m_rowsBox) + 1, m_waiting);
    }
    return m_waiting;
}

QWidget *ProviderCard::errorLine()
{
    if (!m_errorLine) {
        m_errorLine = new QWidget;
        m_errorLine->setObjectName(u"cardErrorLine"_s);
        auto *errorLayout = new QHBoxLayout(m_errorLine);
        errorLayout->setContentsMargins(0, 0, 0, 0);
        errorLayout->setSpacing(4);
        errorLayout->addWidget(icon(u"exclamationmark.circle"_s, Style::orange(), Style::grown(11)), 0,
                               Qt::AlignTop);
        m_error = Style::label({}, Style::caption(), Style::orange(), true);
        m_error->setObjectName(u"cardError"_s);
        errorLayout->addWidget(m_error, 1);
        m_column->addWidget(m_errorLine);
    }
    return m_errorLine;
}

QWidget *ProviderCard::headerError()
{
    if (!m_headerError) {
        m_headerError = new QWidget;
        m_headerError->setObjectName(u"cardHeaderError"_s);
        auto *errorLayout = new QHBoxLayout(m_headerError);
        errorLayout->setContentsMargins(0, 0, 0, 0);
        errorLayout->setSpacing(3);
        errorLayout->addWidget(icon(u"exclamationmark.circle"_s, Style::orange(), Style::grown(11)));
        m_headerErrorText = new ElidedLabel;
        m_headerErrorText->setObjectName(u"cardError"_s);
        m_headerErrorText->setFont(Style::font(10));
        Style::setColor(m_headerErrorText, Style::orange());
        errorLayout->addWidget(m_headerErrorText, 1);
        m_subtitleLine->insertWidget(m_subtitleLine->indexOf(m_subtitle) + 1, m_headerError, 1);
    }
    return m_headerError;
}

QPushButton *ProviderCard::hiddenRows()
{
    if (!m_hiddenRows) {
        auto *button = new FlatButton({}, u"cardHiddenRows"_s);
        button->setLink();
        button->setFont(Style::font(10));
        connect(button, &QPushButton::clicked, this, [this] {
            m_expanded = true;
            applyDensity();
        });
        m_hiddenRows = button;
        m_titleLine->insertWidget(m_titleLine->indexOf(m_detail) + 1, m_hiddenRows);
    }
    return m_hiddenRows;
}

void ProviderCard::setNow(const QDateTime &now)
{
    // Kept for the deferred pass, which has no time of its own to give the rows it adds.
    m_now = now;
    for (QuotaRow *row : std::as_const(m_rowList)) {
        const bool paced = m_showPace && m_snapshot.observedAt;
        // Even without a pace the row needs `now`, because its reset line is read against it.
        if (!paced)
            row->setPace(std::nullopt, now);
        else
            row->setPace(m_paceSource ? m_paceSource(row->reading(), now)
                                      : PaceRule::pace(row->reading(), *m_snapshot.observedAt, now),
                         now);
    }
    // applySnapshot() has already hidden the whole line, the stale mark included.
    if (!m_snapshot.observedAt)
        return;
    const QDateTime &observedAt = *m_snapshot.observedAt;
    m_observed->setText(DateText::shortAgo(observedAt, now));
    m_observed->setToolTip(u"Poslední údaj: "_s + DateText::timeOfDay(observedAt) + u", "_s +
                           DateText::ago(observedAt.secsTo(now)));
    const bool stale = isStale(observedAt, now);
    if (stale && !m_stale) {
        m_stale = Style::label(u"· starší data"_s, Style::font(10), Style::orange());
        m_stale->setObjectName(u"cardStale"_s);
        m_observedLine->layout()->addWidget(m_stale);
    }
    if (m_stale)
        m_stale->setVisible(stale);
}

void ProviderCard::addHeaderButton(QWidget *button)
{
    // Appended, so a later button sits to the right of earlier ones. The layout makes the card the
    // button's parent.
    m_header->addWidget(button, 0, Qt::AlignRight | Qt::AlignTop);
}

void ProviderCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, Style::cardBackground());
}

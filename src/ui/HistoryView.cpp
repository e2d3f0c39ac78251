// SPDX-License-Identifier: MIT
#include "HistoryView.h"

#include "DateText.h"
#include "ElidedLabel.h"
#include "HistoryChart.h"
#include "StatusText.h"
#include "Style.h"

#include <QFutureWatcher>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HistoryView::HistoryView(HistoryStore &history, QuotaProvider provider, const QDateTime &now,
                         const QString &account, int refreshSeconds, QWidget *parent)
    : QWidget(parent), m_now(now), m_refreshSeconds(refreshSeconds), m_column(new QVBoxLayout(this))
{
    setObjectName(u"historyView"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    QLabel *range = Style::label(u"posledních "_s + DateText::days(HistoryChart::days), Style::caption(),
                                 Style::secondary());
    range->setObjectName(u"historyRange"_s);
    m_column->addWidget(range);
    // One account's rows only: the provider's other accounts have series of their own.
    // A watcher of this view's own delivers the rows, so a view closed before they come gets none; a
    // continuation with this view as its context (Qt 6.4) is not tied to the view's lifetime.
    auto *rows = new QFutureWatcher<QList<HistoryRow>>(this);
    connect(rows, &QFutureWatcherBase::finished, this, [this, rows] {
        // A history that stopped its worker first delivers nothing.
        if (rows->future().resultCount() > 0)
            fill(rows->result());
        rows->deleteLater();
    });
    rows->setFuture(history.rows(provider, now.addDays(-HistoryChart::days), account));
}

QString HistoryView::title(QuotaProvider provider, const QString &accountName)
{
    return u"Historie · "_s + StatusText::accountTitle(provider, accountName);
}

void HistoryView::fill(const QList<HistoryRow> &rows)
{
    // Readings in the order they first appear; the name is the latest one stored.
    QList<QString> order;
    QHash<QString, QList<HistoryRow>> byReading;
    for (const HistoryRow &row : rows) {
        if (!byReading.contains(row.id))
            order.append(row.id);
        byReading[row.id].append(row);
    }
    int charts = 0;
    for (const QString &id : std::as_const(order)) {
        const QList<HistoryRow> &readingRows = byReading[id];
        const qsizetype points = HistorySeries::points(readingRows).size();
        if (points == 0)
            continue;
        auto *name = new ElidedLabel(readingRows.last().name);
        name->setFont(Style::font(11, QFont::Medium));
        name->setObjectName(u"historyName_"_s + id);
        name->setPeers([this] {
            QList<const ElidedLabel *> peers;
            for (const ElidedLabel *peer : findChildren<ElidedLabel *>())
                peers << peer;
            return peers;
        });
        m_column->addWidget(name);
        ++charts;
        // One point draws no line; say so rather than show an empty week.
        if (points < 2) {
            QLabel *few = Style::label(u"Zatím málo údajů"_s, Style::caption(), Style::secondary());
            few->setObjectName(u"historyFew_"_s + id);
            m_column->addWidget(few);
            continue;
        }
        auto *chart = new HistoryChart(readingRows, m_now, HistoryChart::gapSeconds(m_refreshSeconds));
        chart->setObjectName(u"historyChart_"_s + id);
        m_column->addWidget(chart);
    }
    if (charts == 0) {
        QLabel *empty = Style::label(u"Zatím žádné údaje. Historie se začne plnit při další obnově."_s,
                                     Style::caption(), Style::secondary(), true);
        empty->setObjectName(u"historyEmpty"_s);
        m_column->addWidget(empty);
    }
    m_loaded = true;
}

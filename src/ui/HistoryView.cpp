// SPDX-License-Identifier: MIT
#include "HistoryView.h"

#include "HistoryChart.h"
#include "StatusText.h"
#include "Style.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HistoryView::HistoryView(HistoryStore &history, QuotaProvider provider, const QDateTime &now,
                         const QString &account, QWidget *parent)
    : QWidget(parent), m_now(now), m_column(new QVBoxLayout(this))
{
    setObjectName(u"historyView"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    // One account's rows only: the provider's other accounts have series of their own.
    history.rows(provider, now.addDays(-HistoryChart::days), account)
        .then(this, [this](const QList<HistoryRow> &rows) { fill(rows); });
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
        if (HistorySeries::points(readingRows).isEmpty())
            continue;
        QLabel *name = Style::label(readingRows.last().name, Style::font(11, QFont::Medium));
        name->setObjectName(u"historyName_"_s + id);
        m_column->addWidget(name);
        auto *chart = new HistoryChart(readingRows, m_now);
        chart->setObjectName(u"historyChart_"_s + id);
        m_column->addWidget(chart);
        ++charts;
    }
    if (charts == 0) {
        QLabel *empty = Style::label(u"Zatím žádná data. Historie se začne plnit při další obnově."_s,
                                     Style::caption(), Style::secondary(), true);
        empty->setObjectName(u"historyEmpty"_s);
        m_column->addWidget(empty);
    }
    m_loaded = true;
}

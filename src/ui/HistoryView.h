// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryStore.h"
#include "ProviderSnapshot.h"

#include <QWidget>

class QVBoxLayout;

// One provider's stored week, one chart per reading; filled when the worker has read the rows.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    // `account`: the key of one of the provider's accounts, "" its default one.
    HistoryView(HistoryStore &history, QuotaProvider provider, const QDateTime &now,
                const QString &account = QString(), QWidget *parent = nullptr);

    // "Historie · OpenAI Codex", or "Historie · OpenAI Codex · Práce" for an added account.
    static QString title(QuotaProvider provider, const QString &accountName = QString());
    bool isLoaded() const { return m_loaded; }

private:
    void fill(const QList<HistoryRow> &rows);

    QDateTime m_now;
    QVBoxLayout *m_column;
    bool m_loaded = false;
};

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
    HistoryView(HistoryStore &history, QuotaProvider provider, const QDateTime &now, int refreshSeconds = 60,
                QWidget *parent = nullptr);

    static QString title(QuotaProvider provider);
    bool isLoaded() const { return m_loaded; }

private:
    void fill(const QList<HistoryRow> &rows);

    QDateTime m_now;
    int m_refreshSeconds;
    QVBoxLayout *m_column;
    bool m_loaded = false;
};

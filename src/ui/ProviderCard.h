// SPDX-License-Identifier: MIT
#pragma once

#include "Pace.h"
#include "ProviderSnapshot.h"
#include "QuotaProvider.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QLabel;
class QVBoxLayout;
class QuotaRow;

// Everything known about one provider: header, quota rows, the last error and how old the data is.
// A card is made once per provider and shows each new snapshot in place, so its rows keep their
// identity (and the panel its focus) across refreshes.
class ProviderCard : public QWidget {
    Q_OBJECT

public:
    struct Face {
        QString symbol;
        QString title;
        QString subtitle;
    };
    static Face face(QuotaProvider provider);

    // `now` is when the card is drawn; data older than ten minutes is marked.
    ProviderCard(const Face &face, const ProviderSnapshot &snapshot, const QDateTime &now,
                 QWidget *parent = nullptr);

    void setSnapshot(const ProviderSnapshot &snapshot, const QDateTime &now);
    // Redraws what depends on the time alone: the age of the data and the rows' pace.
    void setNow(const QDateTime &now);
    // Whether the rows show their pace (takes effect at the next setNow()).
    void setShowPace(bool show) { m_showPace = show; }

    static bool isStale(const QDateTime &observedAt, const QDateTime &now);
    // A card lays out at most this many rows: ten thousand pools in one answer would take the
    // panel minutes to lay out, and nobody reads them there (`quotaglass status` lists them all).
    static constexpr int maxRows = 50;
    // New rows made at once; the rest follow in the next turns of the event loop.
    static constexpr int rowsPerTurn = 2;
    // "a 3 další limity" under the rows a card leaves out.
    static QString moreRowsText(qsizetype count);

    // Where the rows' pace comes from; the rule alone by default.
    using PaceSource = std::function<std::optional<Pace>(const QuotaReading &, const QDateTime &now)>;
    void setPaceSource(PaceSource source) { m_paceSource = std::move(source); }
    // A small button at the right end of the header.
    void addHeaderButton(QWidget *button);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applySnapshot();
    QLabel *moreRows();
    QLabel *waiting();
    QWidget *errorLine();

    ProviderSnapshot m_snapshot;
    PaceSource m_paceSource;
    class QHBoxLayout *m_header;
    bool m_showPace = true;
    bool m_applyScheduled = false;
    QDateTime m_now;
    ElidedLabel *m_detail;
    QVBoxLayout *m_column;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rows;
    QList<QuotaRow *> m_rowList; // in the readings' order
    QLabel *m_moreRows = nullptr;
    QLabel *m_waiting = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_observedLine;
    QLabel *m_observed;
    QLabel *m_stale = nullptr;
};

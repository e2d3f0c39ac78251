// SPDX-License-Identifier: MIT
#pragma once

#include "Pace.h"
#include "ProviderSnapshot.h"
#include "QuotaProvider.h"
#include "QuotaRow.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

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
        // The end of the title that stays whole where it is cut: an added account's name.
        QString keptTail{};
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
    // How tightly the rows are packed; at `lowest` the card shows its lowest reading alone, and its
    // header is one line saying how many more it holds (two where it tells an error).
    void setDensity(QuotaRow::Density density);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applySnapshot();
    QLabel *moreRows();
    QLabel *waiting();
    QWidget *errorLine();
    QWidget *headerError();
    QPushButton *hiddenRows();
    void applyDensity();

    ProviderSnapshot m_snapshot;
    PaceSource m_paceSource;
    QHBoxLayout *m_header;
    QHBoxLayout *m_titleLine;
    QHBoxLayout *m_subtitleLine;
    ElidedLabel *m_subtitle;
    QuotaRow::Density m_density = QuotaRow::Density::regular;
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
    // An error over old readings, on the subtitle's line so the rows keep their place.
    QWidget *m_headerError = nullptr;
    ElidedLabel *m_headerErrorText = nullptr;
    // "a 1 další limit" at the densest: shows them all, and the panel scrolls to them.
    QPushButton *m_hiddenRows = nullptr;
    bool m_expanded = false;
    QWidget *m_observedLine;
    QLabel *m_observed;
    QLabel *m_stale = nullptr;
};

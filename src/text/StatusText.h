// SPDX-License-Identifier: MIT
#pragma once

#include "ProviderSnapshot.h"
#include "QuotaProvider.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The texts that tell the state of all providers at once: the tray's summary and tooltip, and the
// `status` command's text and status-bar line. Pure: made from data, never from a live object.
namespace StatusText {

// One shown account as the summary sees it: its provider's short name ("C", "A", "Cl", "G"), and
// for an added account its name.
struct Section {
    QuotaProvider provider;
    ProviderSnapshot snapshot;
    QString accountName = QString();
    QString label = QString();
    // Its error is trouble to tell: a tool that is not installed or not connected is one the user
    // does not use.
    bool errorIsTrouble = false;
    // Its readings are older on purpose: its tool is not in use, or the session is locked or asleep.
    bool heldBack = false;
};

// "OpenAI Codex", or "OpenAI Codex · Práce" for an added account.
QString accountTitle(QuotaProvider provider, const QString &accountName);

// The smallest remaining percentage, rounded half away from zero, or nothing when there is none
// with a whole-number form.
std::optional<qint64> summaryPercent(const QList<QuotaReading> &readings);
// "42%", else the smallest amount "17 ks", else "—": one percentage hides every amount.
QString summaryValue(const QList<QuotaReading> &readings);
// "C 30% · A — · Cl 70% · G 50%", or "Quotaglass" when nothing is shown: one label per provider,
// the smallest over all its shown accounts.
QString summary(const QList<Section> &shown);

// "Codex · 5 h: dojde v 14:20" for each reading that runs out before its reset at its window's pace.
QStringList paceTooltipLines(const QList<Section> &shown, const QDateTime &now);
// The summary with the given lines under it.
QString tooltip(const QString &summary, const QStringList &lines);

// Readings older than this are no longer current.
constexpr qint64 staleAfterMsecs = 600'000;
bool isStale(const QDateTime &observedAt, const QDateTime &now);
// "OpenAI Codex · Práce: {its error}" or "…: údaje starší než 10 min", one line for each account in
// trouble, cut to 80 characters.
// An account whose readings are held back on purpose is in no trouble for being stale.
QStringList troubleLines(const QList<Section> &shown, const QDateTime &now);
// "OpenAI Codex: údaje starší než 10 min — úsporné obnovování", one line for each account whose
// readings are stale because they were held back on purpose.
QStringList heldBackLines(const QList<Section> &shown, const QDateTime &now);
// The lowest shown percentage, rounded half away from zero, or nothing while none is read.
std::optional<qint64> lowestPercent(const QList<Section> &shown);
// "Nejméně: Google Gemini CLI · gemini-2.5-pro · REQUESTS 5 %, obnovení zítra 4:27": the lowest shown
// reading and when it comes back, or nothing while none is read.
std::optional<QString> headline(const QList<Section> &shown, const QDateTime &now);

// `status`: the shown providers' readings, paces, errors, and the summary last; control
// characters replaced. Made from the document `status --json` prints.
QString plain(const QJsonObject &document, const QDateTime &now);
// `status --waybar`: text, tooltip (markup-escaped), class, and the smallest percentage when there is one.
QJsonObject waybar(const QJsonObject &document, const QDateTime &now);

} // namespace StatusText

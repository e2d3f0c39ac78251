// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Realistic large payloads: many pools, buckets and quota entries of the shapes the peers send.
namespace Payloads {

// Builds large JSON texts for the parsers. Each function fills a container with the requested
// number of entries, puts it in the surrounding object where the shape has one, and returns
// compact UTF-8. Values come from the loop index or are constants, so repeated calls give the same
// bytes and timings stay comparable. Names contain the index because inserting a key twice into a
// QJsonObject would replace the first entry and shrink the payload.
inline QByteArray codexReply(int pools)
{
    QJsonObject byId;
    for (int i = 0; i < pools; ++i) {
        // The index is padded to six digits, so 42 gives "pool_000042" and alphabetical order is
        // numeric order. The used percentage repeats after a hundred pools: pool 142 has 42 again.
        byId.insert(
            QStringLiteral("pool_%1").arg(i, 6, 10, QLatin1Char('0')),
            QJsonObject{
                {QStringLiteral("limitName"), QStringLiteral("Pool %1").arg(i)},
                {QStringLiteral("primary"), QJsonObject{{QStringLiteral("usedPercent"), i % 100},
                                                        {QStringLiteral("windowDurationMins"), 300},
                                                        {QStringLiteral("resetsAt"), 1767225600 + i}}},
                {QStringLiteral("secondary"), QJsonObject{{QStringLiteral("usedPercent"), 12.5},
                                                          {QStringLiteral("windowDurationMins"), 10080}}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), 2},
                                     {QStringLiteral("result"),
                                      QJsonObject{{QStringLiteral("rateLimitsByLimitId"), byId}}}})
        .toJson(QJsonDocument::Compact);
}

inline QByteArray geminiOutput(int buckets)
{
    // An array, so the buckets keep the order in which they are added, and a count of zero leaves
    // it empty.
    QJsonArray list;
    for (int i = 0; i < buckets; ++i) {
        // Dividing by 100.0 rather than 100 keeps the fraction: bucket 250 gets 50 / 100.0 = 0.5,
        // where whole-number division would give 0.
        list.append(
            QJsonObject{{QStringLiteral("modelId"), QStringLiteral("gemini-2.5-model-%1").arg(i)},
                        {QStringLiteral("tokenType"), QStringLiteral("REQUESTS")},
                        {QStringLiteral("remainingFraction"), (i % 100) / 100.0},
                        {QStringLiteral("resetTime"), QStringLiteral("2026-12-21T03:04:05.678901Z")}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("buckets"), list}}).toJson(QJsonDocument::Compact);
}

inline QByteArray antigravitySnapshot(int entries)
{
    QJsonObject quota;
    for (int i = 0; i < entries; ++i) {
        // Even entries are named after claude and odd ones after gemini, as in "claude-model-0"
        // and "gemini-model-1", so a snapshot of two or more mixes both.
        quota.insert(QStringLiteral("%1-model-%2")
                         .arg(i % 2 ? QStringLiteral("gemini") : QStringLiteral("claude"))
                         .arg(i),
                     QJsonObject{{QStringLiteral("remaining_fraction"), 0.5},
                                 {QStringLiteral("reset_time"), QStringLiteral("2026-12-21T00:00:00Z")},
                                 {QStringLiteral("reset_in_seconds"), 3600}});
    }
    // The capture time has a fractional part, so a reader has to accept a number that is not
    // whole.
    return QJsonDocument(
               QJsonObject{{QStringLiteral("quota"), quota}, {QStringLiteral("capturedAt"), 1767225600.5}})
        .toJson(QJsonDocument::Compact);
}

inline QByteArray claudeUsage(int windows)
{
    // This window is present whatever the count, so 5000 gives 5001 entries and zero still gives
    // one.
    QJsonObject usage{
        {QStringLiteral("five_hour"),
         QJsonObject{{QStringLiteral("utilization"), 25},
                     {QStringLiteral("resets_at"), QStringLiteral("2026-12-20T08:00:00.123456+00:00")}}}};
    // The utilization runs from 0 to 99 and starts over, so window 150 has 50.
    for (int i = 0; i < windows; ++i)
        usage.insert(QStringLiteral("seven_day_model_%1").arg(i),
                     QJsonObject{{QStringLiteral("utilization"), i % 100},
                                 {QStringLiteral("resets_at"), QStringLiteral("2026-12-24T00:00:00Z")}});
    return QJsonDocument(usage).toJson(QJsonDocument::Compact);
}

} // namespace Payloads

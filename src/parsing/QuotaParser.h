// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaParsingError.h"
#include "QuotaReading.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <expected>
#include <optional>

using ParseResult = std::expected<QList<QuotaReading>, QuotaParsingError>;

// Pure, stateless readers of the providers' payloads and the rules they share. Safe on any thread.
namespace QuotaParser {

// A JSON number (booleans as 1 or 0), or a string that is wholly one C-locale floating-point
// literal. An undefined value stands for a missing member.
std::optional<double> doubleValue(const QJsonValue &value);

// An internet date-time (RFC 3339) with or without fractional seconds, and with a zone designator.
std::optional<QDateTime> date(const QString &text);

// The instant that many seconds after the Unix epoch, when it is representable.
std::optional<QDateTime> instantFromEpochSeconds(double seconds);

QString windowTitle(qint64 minutes);
QString prettyQuotaName(const QString &identifier);

// Unicode code-point order; QString's own operator< compares UTF-16 units.
bool codePointLess(const QString &a, const QString &b);

ParseResult codex(const QJsonObject &object);
ParseResult claude(const QJsonObject &object);
// `now` is the base for relative resets when the snapshot carries no capture time.
ParseResult antigravity(const QJsonObject &object, const QDateTime &now = QDateTime::currentDateTimeUtc());
ParseResult gemini(const QJsonObject &object);

} // namespace QuotaParser

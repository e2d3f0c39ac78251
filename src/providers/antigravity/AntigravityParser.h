// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaParser.h"

// A snapshot the Antigravity status-line bridge wrote. Pure, safe on any thread.
namespace AntigravityParser {

// `now` is the base for relative resets when the snapshot carries no capture time.
ParseResult parse(const QJsonObject &object, const QDateTime &now);

} // namespace AntigravityParser

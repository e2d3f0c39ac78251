// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QJsonObject>

class UsageStore;

// The state of every provider as one JSON document: what `status --json` prints, and what the
// other status formats are made from, so a document read from elsewhere formats the same.
namespace StatusDocument {

QJsonObject build(const UsageStore &store, const QDateTime &now);

} // namespace StatusDocument

// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The text entries of an XML property list's top-level dictionary; other kinds of value are
// skipped. Nothing when the document is not such a property list.
namespace PropertyList {

std::optional<QHash<QString, QString>> readStrings(const QByteArray &document);

} // namespace PropertyList

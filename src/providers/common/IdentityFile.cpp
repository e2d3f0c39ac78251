// SPDX-License-Identifier: MIT
#include "IdentityFile.h"

#include "FileOperations.h"

#include <QJsonDocument>

namespace IdentityFile {

// Reads a size-limited JSON file and picks text members from it, with each failure reduced to an
// empty optional.
std::optional<QJsonObject> readObject(const QString &path, qint64 limit)
{
    const auto contents = FileOperations::readSmallFile(path, limit);
    if (!contents)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(contents->bytes, &error);
    // A top-level array parses without error, so the type needs its own check.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing key gives an undefined value, which is no string either.
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace IdentityFile

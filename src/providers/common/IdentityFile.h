// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The sign-in files an account's identity is read from: bounded, offline, and any fault of theirs
// simply means no identity.
namespace IdentityFile {

// The file's top-level JSON object, when it is a regular file of at most `limit` bytes.
std::optional<QJsonObject> readObject(const QString &path, qint64 limit);
// A non-empty string member, else nothing.
std::optional<QString> text(const QJsonObject &object, const QString &key);

} // namespace IdentityFile

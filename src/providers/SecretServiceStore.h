// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

// Looks up a secret by its "service" attribute in the freedesktop Secret Service (any schema).
// Blocks while it talks to the service, and while the keyring shows its unlock dialog.
namespace SecretServiceStore {

struct Found {
    QByteArray secret;
};
struct NotFound {};  // the service answered, and holds no such item
struct NoService {}; // no session bus, or nothing provides the Secret Service on it
struct Locked {};    // only locked items, and no unlock was allowed or it was refused
struct Failed {};    // any other failure of the service

using Lookup = std::variant<Found, NotFound, NoService, Locked, Failed>;

Lookup find(const QString &service, bool allowPrompt);

} // namespace SecretServiceStore

// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <variant>

// Looks up a secret by its "service" attribute in the freedesktop Secret Service (any schema).
// Blocks while it talks to the service, and while the keyring shows its unlock dialog, for at most
// the given limit. One bus connection and one service connection serve every lookup of the process;
// the items and their locked state are asked for afresh each time.
namespace SecretServiceStore {

struct Found {
    QByteArray secret;
};
struct NotFound {};  // the service answered, and holds no such item
struct NoService {}; // no session bus, or nothing provides the Secret Service on it
struct NoAnswer {};  // the service did not finish answering within the limit
struct Locked {};    // only locked items, and no unlock was allowed or it was refused
struct Failed {};    // any other failure of the service

using Lookup = std::variant<Found, NotFound, NoService, NoAnswer, Locked, Failed>;

Lookup find(const QString &service, bool allowPrompt, std::chrono::milliseconds limit);

} // namespace SecretServiceStore

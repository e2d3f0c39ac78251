// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <variant>

// The system's keeper of the user's secrets, looked up by a "service" name. One implementation is
// built per platform; which one is picked in CMake.
class SecretStore {
public:
    struct Found {
        QByteArray secret;
    };
    struct NotFound {};  // the store answered, and holds no such item
    struct NoService {}; // nothing provides the store here now
    struct NoAnswer {};  // the store did not finish answering within the limit
    struct Locked {};    // only locked items, and no unlock was allowed or it was refused
    struct Failed {};    // any other failure of the store
    struct NotBuilt {};  // this build has no store to ask

    using Lookup = std::variant<Found, NotFound, NoService, NoAnswer, Locked, Failed, NotBuilt>;

    virtual ~SecretStore() = default;

    // Blocks while it asks the store, and while the store shows its unlock dialog, for at most
    // `limit`; run it off the main thread.
    virtual Lookup find(const QString &service, bool allowPrompt, std::chrono::milliseconds limit) const = 0;

    // This build's store, one for the process.
    static const SecretStore &platform();
};

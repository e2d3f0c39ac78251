// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// Who is signed in to an account's folder, as the tool's own files say it offline.
struct AccountIdentity {
    std::optional<QString> email;
    std::optional<QString> organization;
    std::optional<QString> accountId;
    std::optional<QString> plan;

    friend bool operator==(const AccountIdentity &, const AccountIdentity &) = default;
};

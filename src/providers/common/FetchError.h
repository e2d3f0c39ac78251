// SPDX-License-Identifier: MIT
#pragma once

#include "PlatformError.h"
#include "QuotaParsingError.h"
#include "QuotaReading.h"

#include <QList>
#include <QString>

#include <concepts>
#include <expected>

namespace FetchErrors {
// Outside the type, so the call finds each error's own `description` beside it.
template <class Error> QString describe(const Error &error)
{
    return description(error);
}
} // namespace FetchErrors

// Any connector's failure as the store and the panel see it: what kind of trouble it is, and the
// text shown for it unchanged. Each provider makes it from its own error enumeration, which goes on
// converting here as long as its header declares `fetchErrorKind` for it.
struct FetchError {
    enum class Kind {
        notInstalled, // its tool (or what that needs) is not found
        notSignedIn,
        notConnected,
        needsPrompt, // mended by allowing a system prompt (a keyring's permission dialog)
        platform,    // the operating system's own failure, with its text
        other,
    };

    Kind kind;
    QString description;

    FetchError(Kind kind, QString description) : kind(kind), description(std::move(description)) {}
    template <class Error>
    requires requires(const Error &error)
    {
        {
            fetchErrorKind(error)
            } -> std::same_as<Kind>;
    }
    FetchError(const Error &error) : kind(fetchErrorKind(error)), description(FetchErrors::describe(error)) {}

    // Setting the provider up mends it: its tool not found, not signed in, not connected.
    bool needsSetup() const;

    friend bool operator==(const FetchError &, const FetchError &) = default;
};

inline QString description(const FetchError &error)
{
    return error.description;
}

FetchError::Kind fetchErrorKind(QuotaParsingError error);
FetchError::Kind fetchErrorKind(const PlatformError &error);

template <class T> using Result = std::expected<T, FetchError>;

using ReadingsResult = Result<QList<QuotaReading>>;

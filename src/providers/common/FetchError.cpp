// SPDX-License-Identifier: MIT
#include "FetchError.h"

bool FetchError::needsSetup() const
{
    return kind == Kind::notInstalled || kind == Kind::notSignedIn || kind == Kind::notConnected;
}

FetchError::Kind fetchErrorKind(QuotaParsingError)
{
    return FetchError::Kind::other;
}

FetchError::Kind fetchErrorKind(const PlatformError &)
{
    return FetchError::Kind::platform;
}

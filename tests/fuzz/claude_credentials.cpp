// SPDX-License-Identifier: MIT
// Claude Code's sign-in record, as read from the keyring or the credentials file.
#include "ClaudeCredentials.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ClaudeCredentials::Result result = ClaudeCredentials::parse(bytes(data, size));
    if (!result) {
        FUZZ_ASSERT(result.error() == ClaudeClientError::signInRequired);
        return 0;
    }
    // Only a token that can go into a header unchanged is ever accepted.
    const QString &token = result->accessToken;
    FUZZ_ASSERT(!token.isEmpty() && token.size() <= ClaudeCredentials::maxTokenCharacters);
    for (const QChar c : token)
        FUZZ_ASSERT(c.unicode() >= 0x21 && c.unicode() <= 0x7e);
    return 0;
}

// SPDX-License-Identifier: MIT
// The Retry-After rule: every header gives a delay between 30 and 900 seconds.
#include "ClaudeClient.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const double seconds =
        ClaudeClient::retryAfterSeconds(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    FUZZ_ASSERT(seconds >= 30 && seconds <= 900);
    return 0;
}

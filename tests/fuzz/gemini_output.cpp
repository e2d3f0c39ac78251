// SPDX-License-Identifier: MIT
// What the Gemini request makes of a helper's whole output (the first byte picks the exit status).
#include "FuzzSupport.h"
#include "GeminiError.h"
#include "GeminiQuotaRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int exitCode = data[0] < 200 ? 0 : data[0] - 200;
    const ReadingsResult result = GeminiQuotaRequest::interpret(exitCode, bytes(data + 1, size - 1));
    if (exitCode != 0)
        FUZZ_ASSERT(!result && result.error() == FetchError(GeminiError::unavailable));
    FUZZ_ASSERT(result ? !result->isEmpty() : !description(result.error()).isEmpty());
    return 0;
}

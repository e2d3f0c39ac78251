// SPDX-License-Identifier: MIT
// The XML property-list reader of the telemetry configuration.
#include "FuzzSupport.h"
#include "PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const auto strings = PropertyList::readStrings(bytes(data, size)))
        FUZZ_ASSERT(strings->size() >= 0);
    return 0;
}

// SPDX-License-Identifier: MIT
#include "HeapTrim.h"

#include <QTimer>

#include <malloc.h>

namespace HeapTrim {

// Calls made while a trim is queued add nothing; the flag clears before trimming, so later calls
// queue another.
void soon()
{
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, [] {
        pending = false;
        ::malloc_trim(0);
    });
}

} // namespace HeapTrim

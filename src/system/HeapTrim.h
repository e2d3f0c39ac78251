// SPDX-License-Identifier: MIT
#pragma once

// glibc keeps freed memory for the next allocation. After a burst of work (a refresh, the panel) that
// memory goes back to the system: once, from the event loop, when what the burst freed is gone.
namespace HeapTrim {

void soon();

} // namespace HeapTrim

// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <ctime>

// The calling thread's CPU time: what one main-loop turn cost, whatever else the machine ran.
inline qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

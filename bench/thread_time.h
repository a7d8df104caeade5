// Processor time of the calling thread, for benchmarks on a shared machine: time spent
// waiting for a processor would otherwise land on whichever side runs longer.
#pragma once

#include <time.h>

namespace bench {

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace bench

#pragma once
// The probes' and benchmarks' one clock.

#include <time.h>

namespace pikora::bench {

// Milliseconds on the monotonic clock, which the X server's and the kernel's
// timestamps also count on.
inline double nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace pikora::bench

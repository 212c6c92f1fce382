// The multimedia timer under its Win32 names.
#pragma once

#include "platform/types.h"

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

// Milliseconds of a monotonic clock, as an unsigned 32-bit count that wraps
// after about 49.7 days; differences are taken modulo 2^32.
DWORD timeGetTime();
// The system's sleeps are already as fine as one millisecond: both only check
// the period (1 … 1000 ms), as a pair.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

namespace platform {
// For tests of timed code: timeGetTime returns what clock returns (null: the
// real clock again).
using TimeSource = DWORD (*)();
void setTimeSource(TimeSource clock);
}  // namespace platform

// The screen: for now only its screen lock, which the core's ScreenLock enters.
#pragma once

#include "core/lock.h"

namespace tavrin {

class Screen {
public:
    CriticalSection screenLock;
};

}  // namespace tavrin

// Internal: the in-process classes CoCreateInstance can create. Not for
// subsystem code.
#pragma once

#include "platform/types.h"

namespace platform {

// A new XAudio2 2.7 engine, not yet initialised, as an IXAudio2 pointer
// holding one reference.
HRESULT createXAudio2Engine(void** engine);

}  // namespace platform

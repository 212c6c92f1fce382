// The cursor position the mouse and particle handlers share.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace tavrin {

class Mouse {
public:
    // Reads the cursor, in window's client coordinates (screen coordinates when
    // window is null). A failure throws Win32Exception and keeps the old position.
    void update();

    HWND window = nullptr;
    int32_t x = 0;  // may lie outside the client area
    int32_t y = 0;
};

}  // namespace tavrin

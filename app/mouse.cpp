/*
 * Reads the cursor through two Win32 calls and stores x and y only after both succeed, so a failed
 * read throws and leaves the previous position in place.
 */
#include "app/mouse.h"

#include "core/exception.h"
#include "platform/kernel32.h"
#include "platform/user32.h"

namespace tavrin {

void Mouse::update() {
    POINT point{};
    if (!GetCursorPos(&point)) {
        const DWORD error = GetLastError();
        throwWin32(error, "GetCursorPos API failed in %s method.", "tavrin::Mouse::update");
    }
    if (window != nullptr && !ScreenToClient(window, &point)) {
        const DWORD error = GetLastError();
        throwWin32(error, "ScreenToClient API failed in %s method.", "tavrin::Mouse::update");
    }
    x = point.x;
    y = point.y;
}

}  // namespace tavrin

// Kept apart so that only users of this constructor need the program's build
// setting; tests give the worker count themselves.
#include "screen/screen.h"
#include "screen/worker_count.h"

namespace tavrin {

Screen::Screen(HDC dc, int screenWidth, int screenHeight)
    : Screen(dc, screenWidth, screenHeight, configuredRenderWorkerCount()) {}

}  // namespace tavrin

// The build setting a program would give the screen: the tests never start
// a render thread, so any count does.
#include "screen/worker_count.h"

namespace tavrin {

uint32_t configuredRenderWorkerCount() { return 1; }

}  // namespace tavrin

// The one source file that differs between the programs: their render worker
// count, from the build setting TAVRIN_ONE_RENDER_WORKER.
#include "screen/worker_count.h"

#ifndef TAVRIN_ONE_RENDER_WORKER
#error "TAVRIN_ONE_RENDER_WORKER must be 0 or 1"
#endif

namespace tavrin {

uint32_t configuredRenderWorkerCount() { return TAVRIN_ONE_RENDER_WORKER ? 1 : 0; }

}  // namespace tavrin

// The render worker count is a build setting of each program.
#pragma once

#include <cstdint>

namespace tavrin {

// Defined by the program: 0 for one render worker per online processor, or 1
// for exactly one.
uint32_t configuredRenderWorkerCount();

}  // namespace tavrin

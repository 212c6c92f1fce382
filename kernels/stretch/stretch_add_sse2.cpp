// The ten Add members of the SSE2 scaled-image family.
#include "kernels/stretch/stretch_sse2.h"

namespace tavrin {

TAVRIN_STRETCH_SSE2_MODE(Add)

}  // namespace tavrin

// The Opaque blitKernel members that need SSSE3 (the Gray8 and Bgr24 byte
// shuffles) or are not shared with the SSE2 set.
#include "kernels/blit/blit_members.h"

namespace tavrin {

TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, Opaque, Gray8)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, Opaque, Bgr24)
TAVRIN_BLIT_KERNEL(Add, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL(Subtract, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL(InverseMultiply, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL(Subtract, Opaque, Bgrx32)
TAVRIN_BLIT_KERNEL(Multiply, Opaque, Bgrx32)

}  // namespace tavrin

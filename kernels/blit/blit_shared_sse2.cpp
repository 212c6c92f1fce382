// The ten Opaque blitKernel members that both sets call. Compiled for the
// baseline, so they run on processors without SSSE3.
#include "kernels/blit/blit_members.h"

namespace tavrin {

TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, Opaque, GrayAlpha16)
TAVRIN_BLIT_KERNEL(Normal, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL(Multiply, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL(Normal, Opaque, Bgrx32)
TAVRIN_BLIT_KERNEL(Add, Opaque, Bgrx32)
TAVRIN_BLIT_KERNEL(InverseMultiply, Opaque, Bgrx32)

}  // namespace tavrin

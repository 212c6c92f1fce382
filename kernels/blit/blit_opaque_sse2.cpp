// The Opaque blitKernelSse2 members; the other ten leaves of the SSE2 set are
// the shared blitKernel members.
#include "kernels/blit/blit_members.h"

namespace tavrin {

TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL_SSE2, Opaque, Gray8)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL_SSE2, Opaque, Bgr24)
TAVRIN_BLIT_KERNEL_SSE2(Add, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL_SSE2(Subtract, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL_SSE2(InverseMultiply, Opaque, Bgra32)
TAVRIN_BLIT_KERNEL_SSE2(Subtract, Opaque, Bgrx32)
TAVRIN_BLIT_KERNEL_SSE2(Multiply, Opaque, Bgrx32)

}  // namespace tavrin

// The translucent blitKernelSse2 members: one per format for both parities of
// alpha256.
#include "kernels/blit/blit_members.h"

namespace tavrin {

TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL_SSE2, Translucent, Gray8)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL_SSE2, Translucent, Bgr24)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL_SSE2, Translucent, GrayAlpha16)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL_SSE2, Translucent, Bgra32)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL_SSE2, Translucent, Bgrx32)

}  // namespace tavrin

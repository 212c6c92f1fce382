// The translucent blitKernel members: weight pairs for sources without alpha,
// per-pixel weights under alpha256 for GrayAlpha16 and Bgra32.
#include "kernels/blit/blit_members.h"

namespace tavrin {

TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, TranslucentEven, Gray8)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, TranslucentEven, Bgr24)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, TranslucentEven, Bgrx32)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, TranslucentOdd, Gray8)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, TranslucentOdd, Bgr24)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, TranslucentOdd, Bgrx32)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, Translucent, GrayAlpha16)
TAVRIN_BLIT_ALL_MODES(TAVRIN_BLIT_KERNEL, Translucent, Bgra32)

}  // namespace tavrin

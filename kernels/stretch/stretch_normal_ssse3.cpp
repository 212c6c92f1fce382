// The thirteen Normal members of the SSSE3 scaled-image kernels.
#include "kernels/stretch/stretch_kernel_ssse3.h"

namespace tavrin {

TAVRIN_STRETCH_SSSE3_MEMBERS(Normal);

}  // namespace tavrin

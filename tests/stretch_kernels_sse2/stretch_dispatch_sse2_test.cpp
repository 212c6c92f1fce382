// The real SSE2 scaled-image dispatcher against the reference of the member
// it picks: the band's offset moves the caller's rectangle onto the
// destination and its clip gives the part drawn. Run on an emulated processor
// without SSSE3 too, where the dispatcher is the one the probe picks.
#include <gtest/gtest.h>

#include "kernels/dispatch.h"
#include "kit/kit.h"
#include "stretch_reference.h"

namespace tavrin {
namespace {

using namespace kit;

TEST(StretchDispatchSse2, DrawsTheReferencePixelsOfTheMemberItPicks) {
    CaseGenerator gen(20261214);
    for (int i = 0; i < 3000; ++i) {
        stretch_test::StretchCaseImages c = stretch_test::randomStretchCase(gen);
        const stretch_test::Draw& draw = c.draw;
        const bool banded = draw.clipped.left != draw.dst.left || draw.clipped.top != draw.dst.top ||
                            draw.clipped.right != draw.dst.right || draw.clipped.bottom != draw.dst.bottom ||
                            gen.chance(50);
        const DrawBand band{draw.clipped, gen.uniform(-5, 5), -16 * gen.uniform(0, 2)};
        const Rect callerRect = banded ? Rect{draw.dst.left - band.offsetX, draw.dst.top - band.offsetY,
                                              draw.dst.right - band.offsetX, draw.dst.bottom - band.offsetY}
                                       : draw.dst;
        const PixelGrid expected = stretch_test::expectStretch(draw, *c.dest, *c.source);
        stretchImageSse2(c.dest.get(), banded ? &band : nullptr, draw.mode, callerRect, draw.src, c.source.get(),
                         draw.opacity, draw.smooth);
        ASSERT_TRUE(matches(*c.dest, expected, 0xFFFFFFFF)) << "case " << i << ": " << stretch_test::describe(draw);
    }
}

}  // namespace
}  // namespace tavrin

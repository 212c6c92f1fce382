// The same-size image kernel members: every member against the per-pixel
// reference (all four bytes, the fourth by the rules of each path), the two
// sets against each other, the worked examples, source reads and locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "blit_kernels/members.h"
#include "kernels/dispatch.h"
#include "kernels/probe.h"
#include "kit/kit.h"
#include "kit/processor.h"

namespace tavrin::blit_test {
namespace {

using namespace kit;

constexpr uint32_t kAllBytes = 0xFFFFFFFF;

bool hasAlpha(PixelFormat f) { return f == GrayAlpha16 || f == Bgra32; }
bool pairsClass(OpacityClass c) { return c == TranslucentEven || c == TranslucentOdd; }

#define SKIP_WITHOUT_SSSE3(member) \
    if ((member).needsSsse3() && !g_hasSsse3) GTEST_SKIP() << (member).name() << " needs SSSE3"

PixelRule ruleOf(const Member& m, uint8_t opacity) {
    return PixelRule{m.mode, m.opacityClass == Opaque ? 256 : static_cast<int>(alpha256(opacity)), hasAlpha(m.format),
                     pairsClass(m.opacityClass) ? BodyLerp::Pairs : BodyLerp::Vector};
}

// The source pixel at p as a path sees it: the scalar read, or the body's
// expansion, where the SSE2 set leaves the grey value or the next pixel's B in
// the fourth byte of Gray8 and Bgr24 pixels (the SSSE3 shuffles leave 0).
uint32_t sourceAsSeen(const Member& m, const unsigned char* p, Form form) {
    uint32_t s = expandSource(m.format, p);
    if (form == Form::Vector && !m.ssse3Set()) {
        if (m.format == Gray8) s |= uint32_t{p[0]} << 24;
        if (m.format == Bgr24) s |= uint32_t{p[3]} << 24;
    }
    return s;
}

// The fourth byte of the mode result: the vector form saturates, the scalar
// form wraps; Multiply and InverseMultiply give 0.
uint32_t modeFourthByte(BlendMode mode, uint32_t s, uint32_t d, Form form) {
    switch (mode) {
        case Normal:
            return s;
        case Add:
            return form == Form::Vector ? std::min(255u, d + s) : (d + s) & 0xFF;
        case Subtract:
            return form == Form::Vector ? (d > s ? d - s : 0) : (d - s) & 0xFF;
        default:
            return 0;
    }
}

// The whole stored pixel: colour bytes by the kit's reference, the fourth
// byte as each path leaves it (weighted scalar pixels 0; weighted bodies lerp
// it like a colour byte; unweighted paths store the mode result's).
uint32_t expectedPixel(const Member& m, uint8_t opacity, uint32_t d, const unsigned char* sourcePixel, Form form) {
    const PixelRule rule = ruleOf(m, opacity);
    const uint32_t s = sourceAsSeen(m, sourcePixel, form);
    const uint8_t a = static_cast<uint8_t>(s >> 24);
    const uint32_t colour = referencePixel(rule, d, s, a, form) & kColorBytes;
    const int w = referenceWeight(rule, a, form);
    const uint32_t dX = d >> 24;
    const uint32_t rX = modeFourthByte(m.mode, s >> 24, dX, form);
    uint32_t x;
    if (w < 0) {
        x = rX;
    } else if (form == Form::Scalar) {
        x = 0;
    } else if (rule.bodyLerp == BodyLerp::Pairs && !rule.perPixelWeight) {
        x = rule.alpha256 % 2 == 0 ? ref::lerpEven(dX, rX, rule.alpha256) : ref::lerpOdd(dX, rX, rule.alpha256);
    } else {
        x = ref::lerpVector(dX, rX, static_cast<uint32_t>(w));
    }
    return colour | x << 24;
}

// dest after the member draws rect from source at point (call before the draw).
PixelGrid expectMember(const Member& m, const GuardedImage& dest, const Rect& rect, const GuardedImage& source,
                       const Point& point, uint8_t opacity) {
    PixelGrid grid = capture(dest);
    const int left = std::max(rect.left, 0);
    const int right = std::min(rect.right, grid.width);
    for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, grid.height); ++y) {
        const ColumnForms forms = columnForms(dest.row(y), left, right);
        for (int x = left; x < right; ++x) {
            const unsigned char* p = source.at(point.x + x - rect.left, point.y + y - rect.top);
            grid.at(x, y) = expectedPixel(m, opacity, grid.at(x, y), p, forms.at(x));
        }
    }
    return grid;
}

// An opacity byte the dispatchers would hand this member.
uint8_t opacityFor(const Member& m, CaseGenerator& cases) {
    if (m.opacityClass == Opaque) return 255;
    for (;;) {
        const uint8_t o = cases.chance(50) ? cases.opacity() : static_cast<uint8_t>(cases.uniform(1, 254));
        const uint32_t weight = alpha256(o);
        if (weight == 0 || weight == 256) continue;
        if (m.opacityClass == TranslucentEven && weight % 2 != 0) continue;
        if (m.opacityClass == TranslucentOdd && weight % 2 == 0) continue;
        return o;
    }
}

std::string describe(const Rect& rect, const Point& point, uint8_t opacity) {
    return "rect {" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " + std::to_string(rect.right) +
           ", " + std::to_string(rect.bottom) + "} from (" + std::to_string(point.x) + ", " + std::to_string(point.y) +
           ") opacity " + std::to_string(opacity);
}

uint32_t seedOf(const Member& m) {
    return 1000u * static_cast<uint32_t>(m.family) + 100u * m.mode + 10u * m.opacityClass + m.format;
}

// Under the emulated processor without SSSE3 the probe must pick the SSE2 set.
TEST(BlitProbe, ReportsNoSsse3WhereExpected) {
    if (std::getenv("TAVRIN_EXPECT_NO_SSSE3") == nullptr) GTEST_SKIP() << "runs under the emulator only";
    EXPECT_EQ(g_hasSsse3, 0);
}

// ------------------------------------------------------------ every member

class BlitMember : public ::testing::TestWithParam<Member> {};

// Random rectangles over every alignment, narrow and wide rows, edges that
// overhang, sources whose last used pixel ends the buffer before exactly 15
// spare bytes and a guard page.
TEST_P(BlitMember, MatchesReferenceInAllFourBytes) {
    const Member& m = GetParam();
    SKIP_WITHOUT_SSSE3(m);
    CaseGenerator cases(seedOf(m));
    for (int i = 0; i < 150; ++i) {
        DestinationCase target = cases.destination();
        SourceCase source = cases.sourceFor(target.rect, *target.image, m.format, kSimdSourceSpare);
        const uint8_t opacity = opacityFor(m, cases);
        const PixelGrid expected = expectMember(m, *target.image, target.rect, *source.image, source.point, opacity);
        const std::vector<unsigned char> sourceBefore = source.image->bytes();
        m.draw(source.point, target.image.get(), target.rect, source.image.get(), opacity);
        ASSERT_TRUE(matches(*target.image, expected, kAllBytes))
            << m.name() << " case " << i << ": " << describe(target.rect, source.point, opacity);
        ASSERT_EQ(source.image->bytes(), sourceBefore) << m.name() << " wrote to its source";
    }
}

// Lock the destination, then the source; release in reverse order, also when
// an access call throws; an empty clip takes no lock at all.
TEST_P(BlitMember, LocksInOrderAndReleasesOnThrow) {
    const Member& m = GetParam();
    SKIP_WITHOUT_SSSE3(m);
    GuardedImage destImage(20, 4, Bgrx32);
    GuardedImage sourceImage(20, 4, m.format, GuardedLayout{0, kSimdSourceSpare, -1});
    const uint8_t opacity = m.opacityClass == Opaque ? 255 : m.opacityClass == TranslucentEven ? 2 : 1;
    const Point origin{0, 0};
    struct Case {
        const char* what;
        bool throwsFromDest;
        Access access;
        Rect rect;
        std::vector<int> expected;   // 0 Lock dest, 1 LockConst source, 2 UnlockConst source, 3 Unlock dest
        bool throws;
    };
    const Case cases[] = {
        {"plain draw", false, Access::GetPitch, Rect{0, 0, 20, 4}, {0, 1, 2, 3}, false},
        {"touching the right edge", false, Access::GetPitch, Rect{20, 0, 30, 4}, {}, false},
        {"touching the bottom edge", false, Access::GetPitch, Rect{0, 4, 20, 8}, {}, false},
        {"wholly outside", false, Access::GetPitch, Rect{-40, 0, -25, 4}, {}, false},
        {"source lock throws", false, Access::LockConst, Rect{0, 0, 20, 4}, {0, 3}, true},
        {"source pitch throws", false, Access::GetPitch, Rect{0, 0, 20, 4}, {0, 1, 2, 3}, true},
        {"destination pitch throws", true, Access::GetPitch, Rect{0, 0, 20, 4}, {0, 1, 2, 3}, true},
        {"destination lock throws", true, Access::Lock, Rect{0, 0, 20, 4}, {}, true},
    };
    for (const Case& c : cases) {
        AccessLog log;
        RecordingImage dest(&destImage, &log);
        RecordingImage source(&sourceImage, &log);
        // The clip reads the destination's size before any access.
        if (c.throws) (c.throwsFromDest ? dest : source).throwOn(c.access);
        const auto draw = [&] { m.draw(origin, &dest, c.rect, &source, opacity); };
        if (c.throws) {
            EXPECT_THROW(draw(), std::runtime_error) << m.name() << ": " << c.what;
        } else {
            EXPECT_NO_THROW(draw()) << m.name() << ": " << c.what;
        }
        const AccessEvent all[] = {{&dest, Access::Lock},
                                   {&source, Access::LockConst},
                                   {&source, Access::UnlockConst},
                                   {&dest, Access::Unlock}};
        std::vector<AccessEvent> expected;
        for (int index : c.expected) expected.push_back(all[index]);
        EXPECT_EQ(log.events, expected) << m.name() << ": " << c.what;
    }
}

std::string memberTestName(const ::testing::TestParamInfo<Member>& info) {
    std::string name = info.param.name();
    std::string out;
    for (char ch : name) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
            out += ch;
        else if (ch == '<' || ch == ',')
            out += '_';
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllMembers, BlitMember, ::testing::ValuesIn(allMembers()), memberTestName);

// ------------------------------------------------------------ the sets against each other

// The same draws through an SSSE3 member and the SSE2 leaf of its axes (both
// parities lead to the one Translucent leaf): head and tail pixels agree in all
// four bytes; body colour bytes keep the documented distances from the scalar
// forms: equal for Opaque sources without alpha and TranslucentEven, 0 or +1
// for TranslucentOdd, -1 or 0 for the SSE2 Translucent lerp; members with
// per-pixel alpha agree in every byte.
TEST(BlitSets, AgreeWhereTheFormsAgree) {
    if (!g_hasSsse3) GTEST_SKIP() << "needs SSSE3";
    for (const Member& m : allMembers()) {
        if (m.family != Family::BlitKernel) continue;
        const Member& leaf = sse2Leaf(m.mode, pairsClass(m.opacityClass) ? Translucent : m.opacityClass, m.format);
        for (int i = 0; i < 40; ++i) {
            const uint32_t seed = seedOf(m) * 100 + static_cast<uint32_t>(i);
            CaseGenerator firstCases(seed), secondCases(seed);
            DestinationCase first = firstCases.destination(), second = secondCases.destination();
            SourceCase source = firstCases.sourceFor(first.rect, *first.image, m.format);
            const uint8_t opacity = opacityFor(m, firstCases);
            const PixelGrid before = capture(*first.image);
            m.draw(source.point, first.image.get(), first.rect, source.image.get(), opacity);
            leaf.draw(source.point, second.image.get(), second.rect, source.image.get(), opacity);
            const Rect& rect = first.rect;
            for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, before.height); ++y) {
                const int left = std::max(rect.left, 0), right = std::min(rect.right, before.width);
                const ColumnForms forms = columnForms(first.image->row(y), left, right);
                for (int x = left; x < right; ++x) {
                    const uint32_t a = first.image->pixel32(x, y), b = second.image->pixel32(x, y);
                    const std::string where = m.name() + " and " + leaf.name() + " at (" + std::to_string(x) + ", " +
                                              std::to_string(y) + ") " + describe(rect, source.point, opacity);
                    const bool sameForms = forms.at(x) == Form::Scalar || hasAlpha(m.format) ||
                                           (m.format == Bgrx32 && m.opacityClass == Opaque);
                    if (sameForms) {
                        ASSERT_EQ(a, b) << where;
                        continue;
                    }
                    const unsigned char* p =
                        source.image->at(source.point.x + x - rect.left, source.point.y + y - rect.top);
                    const uint32_t scalar =
                        referencePixel(ruleOf(m, opacity), before.at(x, y), expandSource(m.format, p), 0, Form::Scalar);
                    for (int c = 0; c < 3; ++c) {
                        const int ssse3 =
                            static_cast<int>((a >> (8 * c)) & 0xFF) - static_cast<int>((scalar >> (8 * c)) & 0xFF);
                        const int sse2 =
                            static_cast<int>((b >> (8 * c)) & 0xFF) - static_cast<int>((scalar >> (8 * c)) & 0xFF);
                        if (m.opacityClass == Opaque) {
                            ASSERT_TRUE(ssse3 == 0 && sse2 == 0) << where;
                        } else {
                            ASSERT_TRUE(m.opacityClass == TranslucentEven ? ssse3 == 0 : ssse3 == 0 || ssse3 == 1)
                                << where << " SSSE3 body off the scalar form by " << ssse3;
                            ASSERT_TRUE(sse2 == 0 || sse2 == -1)
                                << where << " SSE2 body off the scalar form by " << sse2;
                        }
                    }
                }
            }
        }
    }
}

// ------------------------------------------------------------ the dispatchers

// The real same-size dispatchers against the reference of the member each one
// picks for the call's mode, opacity and source format. The drawn rectangle
// is the caller's rectangle moved by the band offset, cut by the band clip
// and cut to where its source lies inside the source image (measured from the
// moved, uncut rectangle); the member then clips it to the destination.
TEST(BlitDispatchers, DrawTheReferencePixelsOfTheMemberTheyPick) {
    using Dispatcher = void (*)(IImage*, const DrawBand*, BlendMode, const Rect&, const Point&, IImage*, uint8_t);
    struct Set {
        Family family;
        Dispatcher draw;
        uint32_t seed;
    };
    const Set sets[] = {{Family::BlitKernel, blitImageSsse3, 4101}, {Family::BlitKernelSse2, blitImageSse2, 4102}};
    for (const Set& set : sets) {
        if (leaveOutOnThisProcessor(set.family == Family::BlitKernel)) continue;
        CaseGenerator cases(set.seed);
        for (int i = 0; i < 1500; ++i) {
            DestinationCase target = cases.destination();
            const BlendMode mode = cases.mode();
            const PixelFormat format = cases.format();
            const uint8_t opacity = cases.opacity();
            SourceCase source = cases.sourceFor(target.rect, *target.image, format, kSimdSourceSpare);
            Point point = source.point;
            if (cases.chance(25)) point.x += cases.uniform(-4, 4);
            if (cases.chance(15)) point.y += cases.uniform(-2, 2);
            const Rect moved = target.rect;
            const bool banded = cases.chance(40);
            DrawBand band{Rect{0, 0, target.image->getWidth(), target.image->getHeight()}, cases.uniform(-6, 6),
                          -8 * cases.uniform(0, 2)};
            if (banded && cases.chance(60)) {
                band.clip.left = cases.uniform(0, band.clip.right - 1);
                band.clip.right = cases.uniform(band.clip.left + 1, band.clip.right);
                band.clip.top = cases.uniform(0, band.clip.bottom - 1);
                band.clip.bottom = cases.uniform(band.clip.top + 1, band.clip.bottom);
            }
            const Rect callerRect = banded ? Rect{moved.left - band.offsetX, moved.top - band.offsetY,
                                                  moved.right - band.offsetX, moved.bottom - band.offsetY}
                                           : moved;

            Rect drawn{std::max(moved.left, moved.left - point.x), std::max(moved.top, moved.top - point.y),
                       std::min(moved.right, moved.left - point.x + source.image->getWidth()),
                       std::min(moved.bottom, moved.top - point.y + source.image->getHeight())};
            if (banded) {
                drawn = Rect{std::max(drawn.left, band.clip.left), std::max(drawn.top, band.clip.top),
                             std::min(drawn.right, band.clip.right), std::min(drawn.bottom, band.clip.bottom)};
            }
            const uint32_t weight = alpha256(opacity);
            PixelGrid expected = capture(*target.image);
            if (weight != 0 && drawn.left < drawn.right && drawn.top < drawn.bottom) {
                OpacityClass opacityClass = weight == 256 ? Opaque : Translucent;
                if (set.family == Family::BlitKernel && opacityClass == Translucent && !hasAlpha(format)) {
                    opacityClass = weight % 2 == 0 ? TranslucentEven : TranslucentOdd;
                }
                const Member& member = set.family == Family::BlitKernel
                                           ? *findMember(Family::BlitKernel, mode, opacityClass, format)
                                           : sse2Leaf(mode, opacityClass, format);
                const Point drawnPoint{point.x + drawn.left - moved.left, point.y + drawn.top - moved.top};
                expected = expectMember(member, *target.image, drawn, *source.image, drawnPoint, opacity);
            }
            set.draw(target.image.get(), banded ? &band : nullptr, mode, callerRect, point, source.image.get(),
                     opacity);
            ASSERT_TRUE(matches(*target.image, expected, kAllBytes))
                << (set.family == Family::BlitKernel ? "blitImageSsse3" : "blitImageSse2") << " case " << i
                << ": mode " << mode << " format " << formatName(format) << " "
                << describe(callerRect, point, opacity) << (banded ? " with a band" : "");
        }
    }
}

}  // namespace
}  // namespace tavrin::blit_test

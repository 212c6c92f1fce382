// The transition ramp, the transition kernels and dispatchers of both families
// against the reference, the twins against each other, and the pairing of
// destination, incoming and mask pixels under every clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/transition_kernels.h"
#include "kernels/transition_ramp.h"
#include "kit/kit.h"
#include "kit/processor.h"

namespace tavrin {
namespace {

using namespace kit;

// Maps a mask level to coverage. The offset is i = (softness + 256) * progress256 / 256 - 256 +
// level, and i runs 0 below zero, 255 at or past softness, and i * 255 / softness between. With
// softness 64 and progress256 129, i = level - 95, so level 96 gives 3 and level 159 gives 255.
int referenceRamp(int softness, int progress256, int level) {
    const int i = (softness + 256) * progress256 / 256 - 256 + level;
    if (i < 0) return 0;
    if (i >= softness) return 255;
    return i * 255 / softness;
}

TEST(TransitionRamp, WorkedExamples) {
    uint8_t ramp[256];
    // Softness 0 is a hard threshold at 256 - progress256.
    const std::pair<uint8_t, int> hard[] = {{128, 127}, {1, 255}, {254, 1}};
    for (const auto& [progress, first] : hard) {
        buildTransitionRamp(ramp, 0, static_cast<int32_t>(alpha256(progress)));
        for (int m = 0; m < 256; ++m) EXPECT_EQ(ramp[m], m >= first ? 255 : 0) << int(progress) << " " << m;
    }
    buildTransitionRamp(ramp, 64, 129);   // progress 128
    for (int m = 0; m <= 95; ++m) EXPECT_EQ(ramp[m], 0) << m;
    EXPECT_EQ(ramp[96], 3);
    for (int m = 96; m <= 158; ++m) EXPECT_EQ(ramp[m], (m - 95) * 255 / 64) << m;
    EXPECT_EQ(ramp[158], 251);
    for (int m = 159; m < 256; ++m) EXPECT_EQ(ramp[m], 255) << m;
    // (64 + 256) * 255 / 256 = 318, so i = m + 62. Level 0 gives 62 * 255 / 64 = 247, level 1
    // gives 251, and level 2 reaches 64, which gives 255.
    buildTransitionRamp(ramp, 64, 255);   // progress 254
    EXPECT_EQ(ramp[0], 247);
    EXPECT_EQ(ramp[1], 251);
    for (int m = 2; m < 256; ++m) EXPECT_EQ(ramp[m], 255) << m;
    for (uint8_t softness : {uint8_t{1}, uint8_t{64}, uint8_t{255}}) {
        // With progress256 1, (softness + 256) / 256 is 1 for every softness, so i = m - 255 is at
        // most 0 and every level maps to 0.
        buildTransitionRamp(ramp, softness, 1);   // progress 1
        for (int m = 0; m < 256; ++m) EXPECT_EQ(ramp[m], 0) << int(softness) << " " << m;
    }
    // A sweep of softness and progress that checks every level against referenceRamp, covering the
    // cases the worked examples skip.
    for (int softness : {0, 1, 7, 64, 200, 255}) {
        for (int progress256 = 1; progress256 < 256; progress256 += 17) {
            buildTransitionRamp(ramp, static_cast<uint8_t>(softness), progress256);
            for (int m = 0; m < 256; ++m) ASSERT_EQ(ramp[m], referenceRamp(softness, progress256, m));
        }
    }
}

using TransitionFunction = void (*)(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&, uint8_t,
                                    uint8_t);
constexpr TransitionFunction kTwins[] = {drawTransitionSsse3, drawTransitionSse2};

// Readable bytes past the last incoming pixel used that a member may read.
size_t incomingSpare(PixelFormat format) { return format == Gray8 || format == Bgr24 ? 4 : 0; }

// The whole draw per pixel: destination pixel (x, y) pairs with incoming
// (x + dx, y + dy) and mask byte (x + mdx, y + mdy) of the unclipped dst;
// only pixels inside all three images and dst change.
PixelGrid referenceTransition(const GuardedImage& dest, const Rect& dst, const GuardedImage& incoming,
                              const Point& srcPoint, const GuardedImage& mask, const Point& maskPoint, int softness,
                              int progress) {
    // Uses the same 129/128 scaling as the ramp. Progress 0 leaves dest as it was.
    const int progress256 = progress * 129 / 128;
    if (progress256 == 0) return capture(dest);
    const int dx = srcPoint.x - dst.left, dy = srcPoint.y - dst.top;
    const int mdx = maskPoint.x - dst.left, mdy = maskPoint.y - dst.top;
    // The drawn rectangle is dst cut to where incoming and mask both have pixels. With dst (-2,
    // -1, 14, 4), dx 3, dy 1, mdx -3, mdy -1, a 20x6 incoming and a 5x2 mask, it is (3, 1, 8, 3).
    const Rect drawn{std::max({dst.left, -dx, -mdx}), std::max({dst.top, -dy, -mdy}),
                     std::min({dst.right, incoming.getWidth() - dx, mask.getWidth() - mdx}),
                     std::min({dst.bottom, incoming.getHeight() - dy, mask.getHeight() - mdy})};
    if (drawn.left >= drawn.right || drawn.top >= drawn.bottom) return capture(dest);
    return expectDraw(dest, drawn, PixelRule{Normal, 256, true}, [&](int x, int y) {
        // The mask is read one byte per pixel through row(), whatever format it reports.
        const uint8_t level = mask.row(y + mdy)[x + mdx];
        // Incoming is expanded from its own format, and the ramp value serves as the alpha of a
        // Normal draw at full weight.
        return Sample{expandSource(incoming.getFormat(), incoming.at(x + dx, y + dy)),
                      static_cast<uint8_t>(referenceRamp(softness, progress256, level))};
    });
}

// One random transition: dest and its rectangle, incoming and its top-left, mask and its top-left,
// and the two byte parameters. Each image is owned by the case.
struct TransitionCase {
    std::unique_ptr<GuardedImage> dest;
    Rect dst;
    std::unique_ptr<GuardedImage> incoming;
    Point srcPoint;
    std::unique_ptr<GuardedImage> mask;
    Point maskPoint;
    uint8_t softness;
    uint8_t progress;
};

// Rectangles that overhang dest, incoming and mask on any side, incoming of
// every format whose last pixel often ends its buffer, masks smaller than the
// rectangle and masks of other formats (read a byte per pixel all the same).
TransitionCase randomCase(CaseGenerator& cases) {
    // Dest is 1..4 rows. In 60% of cases incoming is placed to match dst through sourceFor with
    // its spare, and otherwise it is a free small image at a free point. The mask is Gray8 in 80%
    // of cases and placed in 50%.
    TransitionCase c;
    DestinationCase dest = cases.destination(cases.width(), cases.uniform(1, 4));
    c.dest = std::move(dest.image);
    c.dst = dest.rect;
    const PixelFormat format = cases.format();
    if (cases.chance(60)) {
        SourceCase incoming = cases.sourceFor(c.dst, *c.dest, format, incomingSpare(format));
        c.incoming = std::move(incoming.image);
        c.srcPoint = incoming.point;
    } else {
        c.incoming = std::make_unique<GuardedImage>(cases.uniform(1, 45), cases.uniform(1, 5), format,
                                                    GuardedLayout{0, incomingSpare(format), -1});
        c.incoming->fillRandom(cases.rng());
        c.srcPoint = Point{cases.uniform(-8, 20), cases.uniform(-2, 3)};
    }
    const PixelFormat maskFormat = cases.chance(80) ? Gray8 : cases.format();
    if (cases.chance(50)) {
        SourceCase mask = cases.sourceFor(c.dst, *c.dest, maskFormat, 0);
        c.mask = std::move(mask.image);
        c.maskPoint = mask.point;
    } else {
        c.mask = std::make_unique<GuardedImage>(cases.uniform(1, 45), cases.uniform(1, 5), maskFormat);
        c.mask->fillRandom(cases.rng());
        c.maskPoint = Point{cases.uniform(-8, 20), cases.uniform(-2, 3)};
    }
    static constexpr uint8_t kSoftness[] = {0, 1, 2, 16, 64, 128, 255};
    // In 70% of cases softness comes from the edge values 0, 1, 2, 16, 64, 128 and 255, and
    // otherwise it is any byte.
    c.softness = cases.chance(70) ? kSoftness[cases.uniform(0, 6)] : static_cast<uint8_t>(cases.uniform(0, 255));
    c.progress = cases.chance(50) ? static_cast<uint8_t>(cases.uniform(0, 254)) : cases.opacity();
    // Progress is capped at 254, so rounds never pass 255.
    if (c.progress == 255) c.progress = 254;
    return c;
}

// Runs 3000 random cases through one dispatcher. Each reference is taken from dest before the
// draw.
void drawRandomCases(TransitionFunction twin, uint32_t seed) {
    CaseGenerator cases(seed);
    for (int round = 0; round < 3000; ++round) {
        TransitionCase c = randomCase(cases);
        const PixelGrid want = referenceTransition(*c.dest, c.dst, *c.incoming, c.srcPoint, *c.mask, c.maskPoint,
                                                   c.softness, c.progress);
        twin(c.dest.get(), c.dst, c.incoming.get(), c.srcPoint, c.mask.get(), c.maskPoint, c.softness, c.progress);
        ASSERT_TRUE(matches(*c.dest, want)) << "round " << round << " format " << c.incoming->getFormat()
                                            << " softness " << int(c.softness) << " progress " << int(c.progress)
                                            << " dst " << c.dst.left << ".." << c.dst.right;
    }
}

TEST(Transitions, Ssse3DispatcherAndMembersMatchTheReference) {
    TAVRIN_SKIP_WITHOUT_SSSE3();
    drawRandomCases(drawTransitionSsse3, 1081);
}

TEST(Transitions, Sse2DispatcherAndMembersMatchTheReference) { drawRandomCases(drawTransitionSse2, 1082); }

// SSE2 draws first, dest is restored from its bytes, and then SSSE3 draws. Results are compared
// through matches() against SSE2's captured pixels rather than as raw bytes.
TEST(Transitions, TwinsGiveTheSameColours) {
    TAVRIN_SKIP_WITHOUT_SSSE3();
    CaseGenerator cases(1083);
    for (int round = 0; round < 1500; ++round) {
        TransitionCase c = randomCase(cases);
        const std::vector<unsigned char> before = c.dest->bytes();
        drawTransitionSse2(c.dest.get(), c.dst, c.incoming.get(), c.srcPoint, c.mask.get(), c.maskPoint, c.softness,
                           c.progress);
        const PixelGrid sse2 = capture(*c.dest);
        std::copy(before.begin(), before.end(), c.dest->data());
        drawTransitionSsse3(c.dest.get(), c.dst, c.incoming.get(), c.srcPoint, c.mask.get(), c.maskPoint,
                            c.softness, c.progress);
        ASSERT_TRUE(matches(*c.dest, sse2)) << "round " << round;
    }
}

// Each member is called directly with alpha256(200), while the reference gets the raw 200. Bgrx32
// incoming goes to the Bgra32 member, and rows 0..4 are the SSSE3 members.
TEST(Transitions, MembersAreChosenByIncomingFormat) {
    // Members called by name give what the dispatcher gives for each format.
    using Member = void (*)(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&, uint8_t, int32_t);
    const std::pair<PixelFormat, Member> members[] = {
        {Gray8, transitionKernel<Gray8>},         {Bgr24, transitionKernel<Bgr24>},
        {GrayAlpha16, transitionKernel<GrayAlpha16>}, {Bgra32, transitionKernel<Bgra32>},
        {Bgrx32, transitionKernel<Bgra32>},       {Gray8, transitionKernelSse2<Gray8>},
        {Bgr24, transitionKernelSse2<Bgr24>},     {GrayAlpha16, transitionKernelSse2<GrayAlpha16>},
        {Bgra32, transitionKernelSse2<Bgra32>},   {Bgrx32, transitionKernelSse2<Bgra32>},
    };
    CaseGenerator cases(1084);
    for (size_t row = 0; row < std::size(members); ++row) {
        const auto& [format, kernel] = members[row];
        if (leaveOutOnThisProcessor(row < 5)) continue;   // the SSSE3 members
        GuardedImage dest(40, 3, Bgrx32, GuardedLayout{0, 0, 4});
        GuardedImage incoming(40, 3, format, GuardedLayout{0, incomingSpare(format), -1});
        GuardedImage mask(40, 3, Gray8);
        dest.fillRandom(cases.rng());
        incoming.fillRandom(cases.rng());
        mask.fillRandom(cases.rng());
        const Rect rect{-2, 0, 38, 3};   // clipped to dest by the member, moving both points
        const PixelGrid want =
            referenceTransition(dest, rect, incoming, Point{0, 0}, mask, Point{0, 0}, 16, 200);
        kernel(&dest, rect, &incoming, Point{0, 0}, &mask, Point{0, 0}, 16, static_cast<int32_t>(alpha256(200)));
        EXPECT_TRUE(matches(dest, want)) << format;
    }
}

// Incoming pixel (x, y) holds y << 8 | x. With dx 3 and dy 1, dest (x, y) over the mask takes
// incoming (x + 3, y + 1). Softness 0 at progress 254 turns mask byte 255 into full coverage, so
// those pixels are copied exactly.
TEST(Transitions, MaskSmallerThanTheRectangleChangesOnlyThePixelsOverIt) {
    GuardedImage dest(16, 4, Bgrx32, GuardedLayout{0, 0, 0});
    GuardedImage incoming(20, 6, Bgrx32);
    GuardedImage mask(5, 2, Gray8);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) dest.setPixel32(x, y, 0x00010101);
    }
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 20; ++x) incoming.setPixel32(x, y, static_cast<uint32_t>(y << 8 | x));
    }
    std::fill(mask.data(), mask.data() + 10, 255);
    // dst overhangs dest's left and top; mask (0, 0) lies on dest pixel (3, 1).
    const Rect dst{-2, -1, 14, 4};
    const Point srcPoint{1, 0};    // dx 3, dy 1
    const Point maskPoint{-5, -2}; // mdx -3, mdy -1
    for (TransitionFunction twin : kTwins) {
        if (leaveOutOnThisProcessor(twin == drawTransitionSsse3)) continue;
        GuardedImage out(16, 4, Bgrx32, GuardedLayout{0, 0, 0});
        std::copy(dest.data(), dest.data() + 16 * 4 * 4, out.data());
        twin(&out, dst, &incoming, srcPoint, &mask, maskPoint, 0, 254);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool overMask = x >= 3 && x < 8 && y >= 1 && y < 3;
                const uint32_t want = overMask ? static_cast<uint32_t>((y + 1) << 8 | (x + 3)) : 0x00010101u;
                EXPECT_EQ(out.pixel32(x, y) & kColorBytes, want) << x << " " << y;
            }
        }
    }
}

// Every call must return before locking anything. srcPoint x 16 leaves no incoming columns, mask y
// 2 leaves no mask rows, progress is 0 in the first call, and incoming reports formats 5 and -1 in
// the last two.
TEST(Transitions, ProgressZeroAndUnknownFormatsDrawNothingAndLockNothing) {
    GuardedImage destPixels(16, 2, Bgrx32);
    GuardedImage incomingPixels(16, 2, Bgrx32);
    GuardedImage maskPixels(16, 2, Gray8);
    AccessLog log;
    RecordingImage dest(&destPixels, &log);
    RecordingImage incoming(&incomingPixels, &log);
    RecordingImage mask(&maskPixels, &log);
    const Rect dst{0, 0, 16, 2};
    for (TransitionFunction twin : kTwins) {
        if (leaveOutOnThisProcessor(twin == drawTransitionSsse3)) continue;
        twin(&dest, dst, &incoming, Point{0, 0}, &mask, Point{0, 0}, 8, 0);
        twin(&dest, dst, &incoming, Point{16, 0}, &mask, Point{0, 0}, 8, 128);   // misses incoming
        twin(&dest, dst, &incoming, Point{0, 0}, &mask, Point{0, 2}, 8, 128);    // misses the mask
        incoming.reportFormat(static_cast<PixelFormat>(5));
        twin(&dest, dst, &incoming, Point{0, 0}, &mask, Point{0, 0}, 8, 128);
        incoming.reportFormat(static_cast<PixelFormat>(-1));
        twin(&dest, dst, &incoming, Point{0, 0}, &mask, Point{0, 0}, 8, 128);
        // The real format is restored so the next family's first calls see Bgrx32.
        incoming.reportFormat(Bgrx32);
    }
    EXPECT_TRUE(log.empty());
}

TEST(Transitions, LocksDestThenIncomingThenMaskAndReleasesInReverse) {
    GuardedImage destPixels(16, 2, Bgrx32);
    GuardedImage incomingPixels(16, 2, Bgrx32);
    GuardedImage maskPixels(16, 2, Gray8);
    AccessLog log;
    RecordingImage dest(&destPixels, &log);
    RecordingImage incoming(&incomingPixels, &log);
    RecordingImage mask(&maskPixels, &log);
    // Dest is locked for writing, and incoming then mask for reading. Each is released in reverse
    // order.
    const std::vector<AccessEvent> want{{&dest, Access::Lock},          {&incoming, Access::LockConst},
                                        {&mask, Access::LockConst},     {&mask, Access::UnlockConst},
                                        {&incoming, Access::UnlockConst}, {&dest, Access::Unlock}};
    for (TransitionFunction twin : kTwins) {
        if (leaveOutOnThisProcessor(twin == drawTransitionSsse3)) continue;
        // The log is cleared per family so each sequence is checked on its own.
        log.clear();
        twin(&dest, Rect{0, 0, 16, 2}, &incoming, Point{0, 0}, &mask, Point{0, 0}, 8, 128);
        EXPECT_EQ(log.events, want);
    }
}

}  // namespace
}  // namespace tavrin

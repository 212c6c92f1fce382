/*
 * Tests the small records the kernels share: rectangle intersection and emptiness, moving a
 * destination rectangle into a draw band and clipping it there, packing a colour into a pixel with
 * its alpha, and the opacity-to-weight table. Each test walks a table of cases, and SCOPED_TRACE
 * labels any failure with the case's name or kind. The equality and printing operators sit in
 * namespace tavrin so that EXPECT_EQ finds them for Rect and can print a failing rectangle.
 */
#include "kernels/records.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "kernel_set.h"

#include <ostream>

namespace tavrin {

// Compares all four edges, so two empty rectangles at different places are unequal; the tables
// rely on this to tell a collapsed {0,0,0,0} apart from an empty rectangle that keeps its
// position.
bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// The cases fix three rules. Edges that only touch give a zero-width or zero-height rectangle that
// keeps its coordinates. A real gap, even one column, collapses the result to {0,0,0,0}. An empty
// operand is returned unchanged, the first one if both are empty, however far it is from the
// other.
TEST(TAVRIN_SET_SUITE(RecordsTest), IntersectRect) {
    const struct {
        const char* name;
        Rect a, b, expected;
    } cases[] = {
        {"touching side by side", {0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},
        {"touching top to bottom", {0, 0, 10, 10}, {0, 10, 10, 20}, {0, 10, 10, 10}},
        {"touching corners", {0, 0, 10, 10}, {10, 10, 20, 20}, {10, 10, 10, 10}},
        {"one column apart", {0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}},
        {"one row apart", {0, 12, 10, 20}, {0, 0, 10, 11}, {0, 0, 0, 0}},
        {"empty first operand", {5, 5, 5, 9}, {0, 0, 100, 100}, {5, 5, 5, 9}},
        {"empty second operand", {0, 0, 100, 100}, {3, 3, 3, 3}, {3, 3, 3, 3}},
        {"both empty", {1, 2, 1, 9}, {4, 4, 8, 4}, {1, 2, 1, 9}},
        {"empty and far away", {500, 500, 500, 600}, {0, 0, 10, 10}, {500, 500, 500, 600}},
        {"partial overlap", {0, 0, 10, 10}, {2, -5, 4, 30}, {2, 0, 4, 10}},
        {"corner overlap", {-4, -4, 6, 6}, {2, 3, 20, 20}, {2, 3, 6, 6}},
        {"containment", {0, 0, 1366, 768}, {100, 200, 300, 400}, {100, 200, 300, 400}},
        {"identical", {7, 8, 9, 10}, {7, 8, 9, 10}, {7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = intersectRect(c.a, c.b);
        EXPECT_EQ(r, c.expected);
        // Whichever rule applies, the result never has left past right or top past bottom.
        EXPECT_LE(r.left, r.right);
        EXPECT_LE(r.top, r.bottom);
    }
    EXPECT_TRUE(isEmpty(Rect{10, 0, 10, 10}));
    EXPECT_TRUE(isEmpty(Rect{0, 3, 10, 3}));
    EXPECT_FALSE(isEmpty(Rect{0, 0, 1, 1}));
}

// Each band is a clip rectangle plus an x and y offset. The destination is moved by the offset,
// the moved rectangle is written through the pointer, and the return value is that rectangle
// intersected with the clip. With no band, both equal the destination.
TEST(TAVRIN_SET_SUITE(RecordsTest), BandApplication) {
    const DrawBand band96{{0, 0, 1366, 96}, 0, -96};
    const DrawBand dirtyColumns{{100, 0, 300, 96}, 0, -192};
    // With dx = INT32_MIN + 21, left INT32_MAX - 20 becomes 0 and right INT32_MAX becomes 20.
    // Adding 10 more to INT32_MAX, or subtracting 10 from INT32_MIN, leaves 32 bits, so both
    // outputs are {0,0,0,0}.
    const DrawBand farRight{{0, 0, 1366, 96}, INT32_MIN + 21, 0};   // screen column INT32_MAX - 20 to column 0
    const DrawBand tenRight{{0, 0, 1366, 96}, 10, 0};
    const DrawBand tenLeft{{0, 0, 1366, 96}, -10, 0};
    const struct {
        const char* name;
        Rect dst;
        const DrawBand* band;
        Rect moved, clipped;
        bool draws;
    } cases[] = {
        {"no band", {5, 6, 7, 8}, nullptr, {5, 6, 7, 8}, {5, 6, 7, 8}, true},
        {"screen row 100 lands on band row 4", {10, 100, 20, 110}, &band96, {10, 4, 20, 14}, {10, 4, 20, 14}, true},
        {"cut at the band's bottom", {10, 180, 20, 200}, &band96, {10, 84, 20, 104}, {10, 84, 20, 96}, true},
        {"cut at the band's top", {0, 90, 50, 100}, &band96, {0, -6, 50, 4}, {0, 0, 50, 4}, true},
        {"above the band", {10, 0, 20, 50}, &band96, {10, -96, 20, -46}, {0, 0, 0, 0}, false},
        {"just touching the band", {10, 50, 20, 96}, &band96, {10, -46, 20, 0}, {10, 0, 20, 0}, false},
        {"beside the dirty columns", {0, 200, 100, 220}, &dirtyColumns, {0, 8, 100, 28}, {100, 8, 100, 28}, false},
        {"across the dirty columns", {50, 200, 350, 220}, &dirtyColumns, {50, 8, 350, 28}, {100, 8, 300, 28}, true},
        {"empty rectangle", {30, 200, 30, 220}, &dirtyColumns, {30, 8, 30, 28}, {30, 8, 30, 28}, false},
        {"from the far right", {INT32_MAX - 20, 0, INT32_MAX, 9}, &farRight, {0, 0, 20, 9}, {0, 0, 20, 9}, true},
        // Moves that leave 32-bit coordinates land in no band image: nothing is drawn.
        {"past the right limit", {INT32_MAX - 20, 0, INT32_MAX, 9}, &tenRight, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {"below the left limit", {INT32_MIN, 0, 30, 9}, &tenLeft, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as -1s so that a path which never writes the moved rectangle, with no band or on
        // overflow, fails the check.
        Rect moved{-1, -1, -1, -1};
        const Rect clipped = applyBand(c.dst, c.band, &moved);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(clipped, c.clipped);
        // A case draws exactly when its clipped rectangle is not empty, so touching the band's
        // edge draws nothing.
        EXPECT_EQ(!isEmpty(clipped), c.draws);
    }
}

// Gray repeats c0 into three colour bytes and ignores the rest. GrayAlpha takes its alpha from c1.
// Rgba puts c3 in the top byte and keeps colour bytes even at alpha 0. Kinds outside the
// enumerators (7, -1) give pixel 0 with alpha 255.
TEST(TAVRIN_SET_SUITE(RecordsTest), ColorToPixelAndAlpha) {
    const struct {
        int kind;
        uint8_t c0, c1, c2, c3;
        uint32_t pixel;
        uint8_t alpha;
    } cases[] = {
        {Gray, 0x40, 1, 2, 3, 0x00404040, 255},
        {Rgb, 0x12, 0x34, 0x56, 0x78, 0x00123456, 255},
        {GrayAlpha, 64, 128, 9, 9, 0x80404040, 128},
        {Rgba, 0x12, 0x34, 0x56, 0x78, 0x78123456, 0x78},
        {Rgba, 255, 255, 255, 0, 0x00FFFFFF, 0},
        {7, 0x12, 0x34, 0x56, 0x78, 0, 255},
        {-1, 0x12, 0x34, 0x56, 0x78, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
        const Color color{static_cast<ColorKind>(c.kind), c.c0, c.c1, c.c2, c.c3};
        EXPECT_EQ(color.toPixel(), c.pixel);
        EXPECT_EQ(colorAlpha(color), c.alpha);
    }
}

// The expected table: opacity below 128 keeps its value, 128 becomes 129, 129 to 254 gain one (200
// gives 201), and 255 gives 256. Weight 128 is therefore never produced.
TEST(TAVRIN_SET_SUITE(RecordsTest), OpacityWeights) {
    for (int o = 0; o < 256; ++o) {
        uint32_t expected;
        if (o < 128) {
            expected = static_cast<uint32_t>(o);
        } else if (o == 128) {
            expected = 129;
        } else if (o < 255) {
            expected = static_cast<uint32_t>(o) + 1;
        } else {
            expected = 256;
        }
        EXPECT_EQ(alpha256(static_cast<uint8_t>(o)), expected) << "opacity " << o;
        EXPECT_NE(alpha256(static_cast<uint8_t>(o)), 128u);
    }
}

}  // namespace
}  // namespace tavrin

// The plane drawer: band geometry, dirty spans, command builds and band drawing.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "screen/screen_drawer.h"
#include "screen/sprite.h"

namespace tavrin {
namespace {

using test::TestPlane;

const Color kBlue{Rgb, 0, 0, 255, 0};

TEST(DrawerTest, BandGeometry) {
    struct Case {
        int width, height;
        uint32_t hint;
        uint32_t bandHeight, bandCount;
        int lastTop, lastBottom;
    };
    // Each row gives a plane size and band hint, the band height and count the drawer must pick,
    // and the rows of the last band's drawn area. In the first row the hint is 98304 / 5464 = 17
    // rows, so 768 rows need ceil(768 / 17) = 46 bands, and the last runs from 45 × 17 = 765 to
    // the plane's bottom, 768. 34 rows fill two bands exactly; 35 rows add a third band of one
    // row.
    const Case cases[] = {
        {1366, 768, 0x18000u / (1366u * 4u), 17, 46, 765, 768},
        {100, 34, 17, 17, 2, 17, 34},
        {100, 35, 17, 17, 3, 34, 35},
        {100, 10, 17, 10, 1, 0, 10},  // the hint never exceeds the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TestPlane plane(c.width, c.height, c.hint);
        EXPECT_EQ(plane.drawer->bandHeight, c.bandHeight);
        EXPECT_EQ(plane.drawer->bandCount, c.bandCount);
        // Both span sets, the collecting one and the one in flight, hold one span per band from
        // construction.
        EXPECT_EQ(plane.drawer->current.spans.size(), c.bandCount);
        EXPECT_EQ(plane.drawer->inFlightSet.spans.size(), c.bandCount);
        // Without a whole-plane mark, and a frame start that moves it into flight, drawBand would
        // report an empty area for the last band.
        plane.drawer->invalidate(Rect{0, 0, c.width, c.height});
        plane.drawer->beginFrame();
        // The band image is a full band high even when the last band is shorter; the returned rect
        // carries the clipped bottom.
        auto band = test::makeImage(c.width, static_cast<int>(c.bandHeight));
        const Rect last = plane.drawer->drawBand(band.get(), c.bandCount - 1);
        EXPECT_EQ(last.top, c.lastTop);
        EXPECT_EQ(last.bottom, c.lastBottom);
        EXPECT_EQ(last.left, 0);
        EXPECT_EQ(last.right, c.width);
    }
}

// Plane 200 × 100, 17-row bands (6 bands).
TEST(DrawerTest, InvalidateMarksSpans) {
    struct Mark {
        uint32_t band;
        int32_t x0, x1;
    };
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        std::vector<Mark> marks;
    };
    // Six bands, since ceil(100 / 17) = 6. Marks are clipped to the plane, and a rect with left
    // not below right, or top not below bottom, is never put in order and marks nothing. Bottom
    // edges are exclusive: rows 0 to 17 touch band 0 only. A band holds one column interval, so
    // the two marks in band 1 widen it to their hull [10, 110), gap included.
    const Case cases[] = {
        {"partly outside", {{-10, -10, 5, 5}}, {{0, 0, 5}}},
        {"wholly outside", {{200, 0, 300, 10}}, {}},
        {"below", {{0, 100, 10, 120}}, {}},
        {"empty", {{5, 5, 5, 9}}, {}},
        {"reversed columns", {{20, 0, 10, 10}}, {}},
        {"reversed rows", {{0, 10, 10, 0}}, {}},
        {"reversed and reaching outside", {{250, 0, -50, 10}}, {}},
        {"one band exactly", {{0, 0, 10, 17}}, {{0, 0, 10}}},
        {"across a band edge", {{0, 16, 10, 18}}, {{0, 0, 10}, {1, 0, 10}}},
        {"two marks in one band", {{10, 20, 20, 22}, {100, 30, 110, 31}}, {{1, 10, 110}}},
        {"last band", {{3, 99, 4, 140}}, {{5, 3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlane plane(200, 100, 17);
        for (const Rect& r : c.rects) plane.drawer->invalidate(r);
        // The dirty flag and needsBuild both follow whether any span was marked, so a mark clipped
        // away entirely leaves the plane clean.
        EXPECT_EQ(plane.drawer->current.dirty, !c.marks.empty());
        EXPECT_EQ(plane.drawer->needsBuild(), !c.marks.empty());
        std::vector<uint32_t> expectedBands;
        for (const Mark& m : c.marks) {
            expectedBands.push_back(m.band);
            EXPECT_EQ(plane.drawer->current.spans[m.band].x0, m.x0) << "band " << m.band;
            EXPECT_EQ(plane.drawer->current.spans[m.band].x1, m.x1) << "band " << m.band;
        }
        // dirtyBands lists non-empty spans in band order, which is why each case lists its marks
        // by ascending band.
        EXPECT_EQ(plane.dirtyBands(), expectedBands);
        EXPECT_EQ(plane.drawer->inFlightSet.dirty, false) << "marks go to the collecting set only";
    }
}

TEST(DrawerTest, MergeSpans) {
    TestPlane a(100, 100, 17);
    TestPlane b(100, 100, 17);
    ScreenDrawer::mergeSpans(*a.drawer, *b.drawer);
    EXPECT_FALSE(a.drawer->current.dirty);
    EXPECT_FALSE(b.drawer->current.dirty);
    EXPECT_TRUE(a.dirtyBands().empty());

    // Row 51 lies in band 3, since 51 / 17 = 3; row 90 lies in band 5, which starts at row 85.
    a.drawer->invalidate(Rect{5, 51, 9, 52});    // band 3
    b.drawer->invalidate(Rect{20, 0, 30, 1});    // band 0
    a.drawer->invalidate(Rect{40, 90, 50, 91});  // band 5
    b.drawer->invalidate(Rect{45, 90, 60, 91});
    // Band 3 comes from a alone and band 0 from b alone; band 5 becomes [40, 50) ∪ [45, 60) = [40,
    // 60) on both planes.
    ScreenDrawer::mergeSpans(*a.drawer, *b.drawer);
    for (TestPlane* plane : {&a, &b}) {
        EXPECT_TRUE(plane->drawer->current.dirty);
        EXPECT_EQ(plane->dirtyBands(), (std::vector<uint32_t>{0, 3, 5}));
        EXPECT_EQ(plane->drawer->current.spans[3].x0, 5);
        EXPECT_EQ(plane->drawer->current.spans[3].x1, 9);
        EXPECT_EQ(plane->drawer->current.spans[0].x0, 20);
        EXPECT_EQ(plane->drawer->current.spans[5].x0, 40);
        EXPECT_EQ(plane->drawer->current.spans[5].x1, 60);
    }

    // A span the merge widens is a mark like any other: that plane's commands
    // predate it. Spans it leaves as they were ask for no build.
    for (TestPlane* plane : {&a, &b}) plane->drawer->buildCommands();
    // Both planes already hold the same spans, so nothing widens and neither needs a build.
    ScreenDrawer::mergeSpans(*a.drawer, *b.drawer);
    EXPECT_FALSE(a.drawer->needsBuild());
    EXPECT_FALSE(b.drawer->needsBuild());
    a.drawer->invalidate(Rect{70, 0, 80, 1});  // band 0 of a: [20, 80)
    a.drawer->buildCommands();
    // b's band 0 is still [20, 30), so the merge widens only b's span; a's span is unchanged, so a
    // stays built.
    ScreenDrawer::mergeSpans(*a.drawer, *b.drawer);
    EXPECT_FALSE(a.drawer->needsBuild());
    EXPECT_TRUE(b.drawer->needsBuild());
    EXPECT_EQ(b.drawer->current.spans[0].x1, 80);
}

TEST(DrawerTest, BuildCommandsOnlyWhenDirty) {
    TestPlane plane(100, 100, 17);
    auto sprite = std::make_shared<FillRectSprite>(plane.sprites, plane.drawer, 1, Rect{0, 0, 5, 5}, 0, kBlue);
    plane.sprites->add(sprite);
    sprite->showImpl();  // stored, not marked
    // Nothing was marked, so the build makes no commands even though a shown sprite exists.
    plane.drawer->buildCommands();
    EXPECT_TRUE(plane.drawer->current.commands.empty());
    EXPECT_FALSE(plane.drawer->current.dirty);

    auto hidden = std::make_shared<FillRectSprite>(plane.sprites, plane.drawer, 2, Rect{0, 0, 5, 5}, 0, kBlue);
    plane.sprites->add(hidden);
    plane.drawer->invalidate(Rect{0, 0, 1, 1});
    // A 1 × 1 mark is enough for a build; the never-shown sprite still gets no command.
    plane.drawer->buildCommands();
    ASSERT_EQ(plane.drawer->current.commands.size(), 1u) << "only drawable sprites get a command";
    EXPECT_EQ(plane.drawer->current.refs.size(), 1u);
    EXPECT_TRUE(plane.drawer->current.dirty) << "the frame start reads it";
}

// A set that was clean when its period's build ran holds no commands; a later
// mark (a repaint) must lead to a build before the set goes into flight, or
// full-width spans would be drawn with nothing in them.
TEST(DrawerTest, SetMarkedAfterItsBuildAsksForAnotherBuild) {
    TestPlane plane(100, 100, 17);
    auto sprite = std::make_shared<FillRectSprite>(plane.sprites, plane.drawer, 1, Rect{0, 0, 100, 100}, 0, kBlue);
    plane.sprites->add(sprite);
    // Unlike showImpl, show marks the sprite's rect, so the first build has work to do.
    sprite->show();
    plane.drawer->buildCommands();
    EXPECT_FALSE(plane.drawer->needsBuild());
    // A frame start and end leave the collecting set clean.
    plane.drawer->beginFrame();
    plane.drawer->endFrame();

    plane.drawer->buildCommands();  // the next period's build: nothing is dirty
    EXPECT_TRUE(plane.drawer->current.commands.empty());
    plane.drawer->invalidate(Rect{0, 0, 100, 100});  // the repaint
    EXPECT_TRUE(plane.drawer->needsBuild());
    plane.drawer->buildCommands();
    EXPECT_EQ(plane.drawer->current.commands.size(), 1u);
    EXPECT_FALSE(plane.drawer->needsBuild());
    plane.drawer->invalidate(Rect{0, 0, 1, 1});
    EXPECT_TRUE(plane.drawer->needsBuild()) << "any mark after the build";
}

TEST(DrawerTest, FrameSwapAndClear) {
    TestPlane plane(100, 100, 17);
    auto picture = test::makeImage(4, 4);
    auto sprite = std::make_shared<ImageSprite>(plane.sprites, plane.drawer, 1, 0, 0, 0, picture);
    plane.sprites->add(sprite);
    sprite->show();
    plane.drawer->buildCommands();
    // beginFrame moves the built set into flight and leaves an empty, clean collecting set, so
    // marks made while a frame draws go to the next one.
    plane.drawer->beginFrame();
    EXPECT_TRUE(plane.drawer->inFlight);
    EXPECT_TRUE(plane.drawer->inFlightSet.dirty);
    EXPECT_EQ(plane.drawer->inFlightSet.commands.size(), 1u);
    EXPECT_FALSE(plane.drawer->current.dirty);
    EXPECT_TRUE(plane.drawer->current.commands.empty());
    plane.drawer->invalidate(Rect{0, 0, 1, 1});
    EXPECT_TRUE(plane.drawer->current.dirty);

    // endFrame empties the in-flight set's commands, refs and spans, and drops both the dirty and
    // in-flight flags.
    plane.drawer->endFrame();
    EXPECT_FALSE(plane.drawer->inFlight);
    EXPECT_FALSE(plane.drawer->inFlightSet.dirty);
    EXPECT_TRUE(plane.drawer->inFlightSet.commands.empty());
    EXPECT_TRUE(plane.drawer->inFlightSet.refs.empty());
    EXPECT_EQ(picture.use_count(), 2) << "the in-flight refs were released";
    for (const Span& s : plane.drawer->inFlightSet.spans) EXPECT_EQ(s.x0, s.x1);
}

// Band 1 covers rows 17..33. A command ending at row 17 is skipped, one
// starting on row 33 is drawn; only the span's columns are written.
TEST(DrawerTest, DrawBandDrawsTheCommandsOfItsRowsInsideTheSpan) {
    TestPlane plane(100, 100, 17);
    auto above = std::make_shared<FillRectSprite>(plane.sprites, plane.drawer, 1, Rect{0, 0, 10, 17}, 0, kBlue);
    // Only its first row, 33, falls in band 1, and its columns [20, 80) are cut to the span's [0,
    // 50).
    auto lastRow = std::make_shared<FillRectSprite>(plane.sprites, plane.drawer, 2, Rect{20, 33, 80, 40}, 0, kBlue);
    plane.sprites->add(above);
    plane.sprites->add(lastRow);
    above->showImpl();
    lastRow->showImpl();
    // Rows 17 to 33 lie in band 1 alone, so only that band's span becomes [0, 50).
    plane.drawer->invalidate(Rect{0, 17, 50, 34});
    plane.drawer->buildCommands();
    plane.drawer->beginFrame();

    auto band = test::makeImage(100, 17);
    test::fillImage(*band, 0x01010101u);
    const Rect area = plane.drawer->drawBand(band.get(), 1);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 17);
    EXPECT_EQ(area.right, 50);
    EXPECT_EQ(area.bottom, 34);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Plane row 33 is band row 33 − 17 = 16; columns 20 to 49 are the sprite's [20, 80)
            // cut to the span's [0, 50).
            const bool drawn = y == 16 && x >= 20 && x < 50;
            ASSERT_EQ(test::pixelAt(*band, x, y) & 0xFFFFFFu, drawn ? 0x0000FFu : 0x010101u) << x << ", " << y;
        }
    }

    // A clean band draws nothing and reports an empty area.
    test::fillImage(*band, 0x01010101u);
    const Rect clean = plane.drawer->drawBand(band.get(), 3);
    EXPECT_EQ(clean.left, clean.right);
    // A clean band still reports its top, 3 × 17 = 51, with equal left and right.
    EXPECT_EQ(clean.top, 51);
    // The whole 32-bit word, high byte included, must still be the fill.
    EXPECT_EQ(test::pixelAt(*band, 0, 0), 0x01010101u);
}

}  // namespace
}  // namespace tavrin

// Draw commands, the three sprite kinds and the sprite manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "helpers.h"
#include "screen/draw_command.h"
#include "screen/sprite.h"
#include "screen/sprite_manager.h"

namespace tavrin {
namespace {

using test::FakeFont;
using test::TestPlane;

bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string str(const Rect& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

const Color kRed{Rgb, 255, 0, 0, 0};

// ---------------------------------------------------------------- draw commands

TEST(DrawCommandTest, UnknownTypesDrawNothingAndKnownOnesDraw) {
    // The image is refilled with the same value before each type, so a draw by one value cannot be
    // covered by the next one; -1 also checks that a negative value cast to the enum is refused.
    auto image = test::makeImage(8, 4);
    const DrawBand band{Rect{0, 0, 8, 4}, 0, 0};
    DrawCommand command = DrawCommand::make(FillRect, Normal, 255, Rect{0, 0, 8, 4});
    command.fill.color = kRed;
    for (int32_t type : {4, 255, -1}) {
        test::fillImage(*image, 0x11223344u);
        command.type = static_cast<DrawCommandType>(type);
        executeDrawCommand(command, image.get(), &band);
        // Any write by an unknown type would change pixel (3, 2), which lies inside the command's
        // rectangle and inside the band.
        EXPECT_EQ(test::pixelAt(*image, 3, 2), 0x11223344u) << "type " << type;
    }
    // FillRect is tried last on the same command, so the refusals above cannot come from a bad
    // colour, band or rectangle.
    command.type = FillRect;
    executeDrawCommand(command, image.get(), &band);
    // Only the low 24 bits are compared, so whatever the fill leaves in the top byte is not part
    // of the result.
    EXPECT_EQ(test::pixelAt(*image, 3, 2) & 0xFFFFFFu, 0xFF0000u);
}

// make fills in the type, mode, opacity and rectangle and zeroes the payload, so each payload view
// reads zero whichever type was given: a null image, smooth 0 and no glyphs.
TEST(DrawCommandTest, MakeZeroesThePayload) {
    const DrawCommand command = DrawCommand::make(BlitImage, Add, 7, Rect{1, 2, 3, 4});
    EXPECT_EQ(command.type, BlitImage);
    EXPECT_EQ(command.blendMode, Add);
    EXPECT_EQ(command.opacity, 7);
    EXPECT_TRUE(command.destRect == (Rect{1, 2, 3, 4}));
    EXPECT_EQ(command.blit.image, nullptr);
    EXPECT_EQ(command.stretch.smooth, 0);
    EXPECT_EQ(command.text.glyphCount, 0u);
}

// The rule these cases show is that an empty operand is ignored, and an empty first operand
// returns the second one as it is, even when the second is empty too; otherwise each edge is the
// outer one.
TEST(DrawCommandTest, UnionRect) {
    struct Case {
        Rect a, b, expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 30, 30}},
        {{5, 5, 5, 9}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {5, 5, 5, 9}, {1, 2, 3, 4}},
        {{5, 5, 5, 9}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // an empty first operand yields the second unchanged
        {{0, 0, 0, 0}, {5, 5, 5, 9}, {5, 5, 5, 9}},
        {{-5, 3, 2, 4}, {0, -7, 1, 1}, {-5, -7, 2, 4}},
    };
    // In the last case, the left is min(-5, 0) = -5, the top is min(3, -7) = -7, the right is
    // max(2, 1) = 2 and the bottom is max(4, 1) = 4.
    for (const Case& c : cases) {
        EXPECT_TRUE(unionRect(c.a, c.b) == c.expected) << str(c.a) << " + " << str(c.b) << " = " << str(unionRect(c.a, c.b));
    }
}

// makeDrawCommand fills the ResourceRefs with owning handles to what the command points at, so the
// command stays valid after the sprite is gone; a fill has nothing to hold.
TEST(DrawCommandTest, RefsHoldTheCommandsResources) {
    TestPlane plane(100, 100, 17);
    FillRectSprite fill(plane.sprites, plane.drawer, 1, Rect{0, 0, 5, 5}, 0, kRed);
    ResourceRefs fillRefs;
    fill.makeDrawCommand(fillRefs);
    EXPECT_FALSE(fillRefs.image);
    EXPECT_FALSE(fillRefs.glyphs);

    auto picture = test::makeImage(4, 4);
    ImageSprite sprite(plane.sprites, plane.drawer, 2, 0, 0, 0, picture);
    ResourceRefs imageRefs;
    const DrawCommand command = sprite.makeDrawCommand(imageRefs);
    // The held image is the same object the blit payload points to, not a copy.
    EXPECT_EQ(imageRefs.image.get(), picture.get());
    EXPECT_EQ(command.blit.image, picture.get());
    EXPECT_FALSE(imageRefs.glyphs);
}

// A removed sprite's image lives on until the in-flight list that draws it is cleared.
TEST(DrawCommandTest, ImageStaysAliveWhileItsCommandIsInFlight) {
    TestPlane plane(16, 8, 8);
    auto picture = test::makeImage(4, 4);
    test::fillImage(*picture, 0x00ABCDEFu);
    std::weak_ptr<IImage> watch = picture;
    auto sprite = std::make_shared<ImageSprite>(plane.sprites, plane.drawer, 5, 2, 2, 0, picture);
    plane.sprites->add(sprite);
    sprite->show();
    // buildCommands and beginFrame must both run before the removal, so the frame's command list
    // already holds its own reference to the picture.
    plane.drawer->buildCommands();
    plane.drawer->beginFrame();

    // After the removal and both resets, only the command list in flight still owns the picture.
    plane.sprites->remove(5);
    sprite.reset();
    picture.reset();
    EXPECT_FALSE(watch.expired());

    auto band = test::makeImage(16, 8);
    test::fillImage(*band, 0);
    // The sprite sits at (2, 2) with a 4 × 4 image, so pixel (3, 3) falls inside it; the whole
    // 8-row plane is band 0.
    plane.drawer->drawBand(band.get(), 0);
    EXPECT_EQ(test::pixelAt(*band, 3, 3) & 0xFFFFFFu, 0xABCDEFu);

    // endFrame clears the list in flight, and that list held the last reference.
    plane.drawer->endFrame();
    EXPECT_TRUE(watch.expired());
}

// ---------------------------------------------------------------- dirty marking

// Plane 100 × 100 with 17-row bands; the sprite is a 10 × 5 image at (0, 0),
// so its area lies in band 0. Moving it to (0, 40) puts it in band 2.
TEST(SpriteTest, DirtyMarking) {
    // Each case gives the starting state (visible, opacity), one change, the bands that change
    // must mark, and an optional check that the change still took effect when nothing was marked.
    struct Case {
        const char* name;
        bool visible;
        uint8_t opacity;
        std::function<void(ImageSprite&)> change;
        std::vector<uint32_t> marked;
        std::function<void(ImageSprite&)> check;
    };
    // The cases follow one rule: a change marks only when the sprite is drawable (visible with
    // nonzero opacity) before or after it, and setting a value to what it already is marks
    // nothing. With 17-row bands, rows 0..4 are band 0, rows 40..44 are band 2, and a 30-row
    // height reaches band 1.
    const Case cases[] = {
        {"shown, moved: old and new area", true, 255, [](ImageSprite& s) { s.setPosition(0, 40); }, {0, 2},
         [](ImageSprite& s) { EXPECT_EQ(s.getY(), 40); }},
        {"hidden, moved", false, 255, [](ImageSprite& s) { s.setPosition(0, 40); }, {},
         [](ImageSprite& s) { EXPECT_EQ(s.getY(), 40); }},
        {"opacity 0, moved", true, 0, [](ImageSprite& s) { s.setPosition(0, 40); }, {},
         [](ImageSprite& s) { EXPECT_EQ(s.getY(), 40); }},
        {"moved to where it is", true, 255, [](ImageSprite& s) { s.setPosition(0, 0); }, {}, nullptr},
        {"opacity 0 to 128 on a visible sprite", true, 0, [](ImageSprite& s) { s.setOpacity(128); }, {0},
         [](ImageSprite& s) { EXPECT_EQ(s.getOpacity(), 128); }},
        {"opacity to 0 on a visible sprite", true, 255, [](ImageSprite& s) { s.setOpacity(0); }, {0}, nullptr},
        {"opacity on a hidden sprite", false, 255, [](ImageSprite& s) { s.setOpacity(128); }, {},
         [](ImageSprite& s) { EXPECT_EQ(s.getOpacity(), 128); }},
        {"same opacity", true, 255, [](ImageSprite& s) { s.setOpacity(255); }, {}, nullptr},
        {"blend mode, shown", true, 255, [](ImageSprite& s) { s.setBlendMode(Add); }, {0}, nullptr},
        {"blend mode, opacity 0", true, 0, [](ImageSprite& s) { s.setBlendMode(Add); }, {},
         [](ImageSprite& s) { EXPECT_EQ(s.getBlendMode(), Add); }},
        {"same blend mode", true, 255, [](ImageSprite& s) { s.setBlendMode(Normal); }, {}, nullptr},
        {"show a hidden sprite", false, 255, [](ImageSprite& s) { s.show(); }, {0}, nullptr},
        {"show a hidden sprite of opacity 0", false, 0, [](ImageSprite& s) { s.show(); }, {},
         [](ImageSprite& s) {
             EXPECT_TRUE(s.isVisible());
             EXPECT_FALSE(s.isDrawable());
         }},
        {"show a visible sprite", true, 255, [](ImageSprite& s) { s.show(); }, {}, nullptr},
        {"hide a shown sprite", true, 255, [](ImageSprite& s) { s.hide(); }, {0},
         [](ImageSprite& s) { EXPECT_FALSE(s.isVisible()); }},
        {"hide a hidden sprite", false, 255, [](ImageSprite& s) { s.hide(); }, {}, nullptr},
        {"hide a visible sprite of opacity 0", true, 0, [](ImageSprite& s) { s.hide(); }, {}, nullptr},
        {"setSize, shown: old and new area", true, 255, [](ImageSprite& s) { s.setSize(10, 30); }, {0, 1}, nullptr},
        {"setSize, hidden", false, 255, [](ImageSprite& s) { s.setSize(10, 30); }, {},
         [](ImageSprite& s) { EXPECT_EQ(s.height, 30); }},
        {"setSize to the same size", true, 255, [](ImageSprite& s) { s.setSize(10, 5); }, {}, nullptr},
        {"setSmooth, shown", true, 255, [](ImageSprite& s) { s.setSmooth(1); }, {0},
         [](ImageSprite& s) { EXPECT_EQ(s.smooth, 1); }},
        {"setSmooth, opacity 0", true, 0, [](ImageSprite& s) { s.setSmooth(1); }, {}, nullptr},
        {"setSmooth to the same value", true, 255, [](ImageSprite& s) { s.setSmooth(0); }, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new plane, so marks from one case cannot show up in the next.
        TestPlane plane(100, 100, 17);
        ImageSprite sprite(plane.sprites, plane.drawer, 1, 0, 0, 0, test::makeImage(10, 5));
        // showImpl and setOpacityImpl set the starting state without marking, as the assert below
        // confirms before the change.
        if (c.visible) sprite.showImpl();
        sprite.setOpacityImpl(c.opacity);
        ASSERT_FALSE(plane.drawer->current.dirty);
        c.change(sprite);
        EXPECT_EQ(plane.dirtyBands(), c.marked);
        // The frame's dirty flag must be set exactly when at least one band was marked.
        EXPECT_EQ(plane.drawer->current.dirty, !c.marked.empty());
        if (c.check) c.check(sprite);
    }
}

// The rectangle covers rows 20..49, which fall in band 1 (17..33) and band 2 (34..50); hiding
// marks the area it leaves and showing marks it again.
TEST(SpriteTest, HideThenShowMarksTwice) {
    TestPlane plane(100, 100, 17);
    FillRectSprite sprite(plane.sprites, plane.drawer, 1, Rect{10, 20, 30, 50}, 0, kRed);
    sprite.showImpl();
    sprite.hide();
    EXPECT_EQ(plane.dirtyBands(), (std::vector<uint32_t>{1, 2}));
    // Marks are cleared between the two steps so that the second step's marks are seen alone.
    plane.clearMarks();
    sprite.show();
    EXPECT_EQ(plane.dirtyBands(), (std::vector<uint32_t>{1, 2}));
    // Each band also keeps the horizontal span that was marked, here the rectangle's columns
    // 10..30.
    EXPECT_EQ(plane.drawer->current.spans[1].x0, 10);
    EXPECT_EQ(plane.drawer->current.spans[1].x1, 30);
}

TEST(SpriteTest, SpriteWhosePlaneIsGoneChangesWithoutFailing) {
    auto plane = std::make_unique<TestPlane>(100, 100, 17);
    FakeFont font;
    std::vector<std::shared_ptr<ISprite>> sprites = {
        std::make_shared<FillRectSprite>(plane->sprites, plane->drawer, 1, Rect{0, 0, 5, 5}, 0, kRed),
        std::make_shared<ImageSprite>(plane->sprites, plane->drawer, 2, 0, 0, 0, test::makeImage(3, 3)),
        std::make_shared<TextSprite>(3, 0, 0, 0, "ab", 2, &font, kRed, plane->sprites, plane->drawer),
    };
    // The plane, along with the manager and drawer it created, is destroyed while the sprites
    // still exist; every setter below must still update the sprite's own fields and must not fail.
    plane.reset();
    for (auto& sprite : sprites) {
        sprite->show();
        sprite->setPosition(7, 8);
        sprite->setOpacity(9);
        sprite->setBlendMode(Subtract);
        sprite->requestSort();
        sprite->hide();
        EXPECT_EQ(sprite->getX(), 7);
        EXPECT_EQ(sprite->getY(), 8);
        EXPECT_EQ(sprite->getOpacity(), 9);
    }
    // The cast is sound because sprites[1] was built as an ImageSprite.
    auto& image = static_cast<ImageSprite&>(*sprites[1]);
    image.show();
    image.setSize(1, 1);
    image.setSmooth(1);
    EXPECT_EQ(image.width, 1);
}

// The 20 × 30 rectangle at (10, 20) moves by its top-left corner and keeps its size, so it becomes
// {0, 0, 20, 30}.
TEST(SpriteTest, FillRectKeepsItsSizeWhenMoved) {
    TestPlane plane(100, 100, 17);
    FillRectSprite sprite(plane.sprites, plane.drawer, 1, Rect{10, 20, 30, 50}, 3, kRed);
    sprite.setPosition(0, 0);
    EXPECT_TRUE(sprite.rect == (Rect{0, 0, 20, 30}));
    EXPECT_EQ(sprite.getX(), 0);
    EXPECT_EQ(sprite.getY(), 0);
    ResourceRefs refs;
    // The opacity set here goes straight into the command; the red colour comes through as its
    // first channel, 255.
    sprite.setOpacityImpl(77);
    const DrawCommand command = sprite.makeDrawCommand(refs);
    EXPECT_EQ(command.type, FillRect);
    EXPECT_EQ(command.opacity, 77);
    EXPECT_TRUE(command.destRect == (Rect{0, 0, 20, 30}));
    EXPECT_EQ(command.fill.color.c0, 255);
}

// ---------------------------------------------------------------- image sprites

TEST(ImageSpriteTest, SetSizeSwitchesBetweenBlitAndStretch) {
    // At its natural 8 × 6 size, the image at (3, 4) is a plain blit to {3, 4, 11, 10} that starts
    // at source (0, 0).
    TestPlane plane(100, 100, 17);
    auto picture = test::makeImage(8, 6);
    ImageSprite sprite(plane.sprites, plane.drawer, 1, 3, 4, 0, picture);
    EXPECT_EQ(sprite.width, 8);
    EXPECT_EQ(sprite.height, 6);
    ResourceRefs refs;

    DrawCommand command = sprite.makeDrawCommand(refs);
    EXPECT_EQ(command.type, BlitImage);
    EXPECT_EQ(command.blit.sourcePoint.x, 0);
    EXPECT_EQ(command.blit.sourcePoint.y, 0);
    EXPECT_TRUE(command.destRect == (Rect{3, 4, 11, 10}));

    // Any size other than the image's own turns the command into a stretch of the whole image {0,
    // 0, 8, 6} onto {3, 4, 3 + 16, 4 + 3}, and the stretch carries the smooth flag.
    sprite.setSmooth(1);
    sprite.setSize(16, 3);
    command = sprite.makeDrawCommand(refs);
    EXPECT_EQ(command.type, StretchImage);
    EXPECT_TRUE(command.stretch.sourceRect == (Rect{0, 0, 8, 6}));
    EXPECT_EQ(command.stretch.image, picture.get());
    EXPECT_EQ(command.stretch.smooth, 1);
    EXPECT_TRUE(command.destRect == (Rect{3, 4, 19, 7}));

    // Going back to the image's own size gives a blit again, so the choice depends on the current
    // size only.
    sprite.setSize(8, 6);
    EXPECT_EQ(sprite.makeDrawCommand(refs).type, BlitImage);
}

// ---------------------------------------------------------------- text sprites

TEST(TextSpriteTest, EmptyTextHasNoBoundsAndMarksNothing) {
    TestPlane plane(200, 100, 17);
    FakeFont font;
    // Empty text still gives a Text command, but with no glyphs and an empty rectangle, so showing
    // it or invalidating it has no area to mark.
    TextSprite sprite(10000, 30, 40, 0, "", 0, &font, kRed, plane.sprites, plane.drawer);
    ResourceRefs refs;
    const DrawCommand command = sprite.makeDrawCommand(refs);
    EXPECT_EQ(command.type, Text);
    EXPECT_EQ(command.text.glyphCount, 0u);
    EXPECT_TRUE(command.destRect == (Rect{0, 0, 0, 0}));
    sprite.show();
    sprite.invalidate();
    EXPECT_FALSE(plane.drawer->current.dirty);
}

TEST(TextSpriteTest, BlanksOnlyHaveNoBoundsAndMarkNothing) {
    TestPlane plane(200, 100, 17);
    FakeFont font;
    // A blank has no glyph box, so a text made only of blanks has empty bounds, just like empty
    // text.
    TextSprite sprite(10000, 30, 40, 0, "   ", 3, &font, kRed, plane.sprites, plane.drawer);
    EXPECT_TRUE(sprite.textBounds() == (Rect{0, 0, 0, 0}));
    sprite.show();
    EXPECT_FALSE(plane.drawer->current.dirty);
}

TEST(TextSpriteTest, BoundsStartAtTheFirstBox) {
    TestPlane plane(200, 100, 17);
    FakeFont font;
    // 'a' (97): 6 wide; ' ' blank; 'b' (98): 7 wide, pen at 100 + 24.
    TextSprite sprite(10000, 100, 50, 0, "a b", 3, &font, kRed, plane.sprites, plane.drawer);
    // The bounds start at the first box, at pen + (1, 2), and not at the pen: left 101, top 52,
    // bottom 62, and right = 'b' pen 124 + 1 + 7 = 132.
    EXPECT_TRUE(sprite.textBounds() == (Rect{101, 52, 100 + 24 + 1 + 7, 62})) << str(sprite.textBounds());
    ResourceRefs refs;
    const DrawCommand command = sprite.makeDrawCommand(refs);
    EXPECT_TRUE(command.destRect == sprite.textBounds());
    // The command keeps the pen at the sprite's position, and all three glyphs, the blank
    // included, go in the array that refs.glyphs owns.
    EXPECT_EQ(command.text.pen.x, 100);
    EXPECT_EQ(command.text.pen.y, 50);
    EXPECT_EQ(command.text.glyphs, refs.glyphs.get());
    EXPECT_EQ(command.text.glyphCount, 3u);
    EXPECT_FALSE(refs.image);
}

// Each glyph box is marked on its own: a text running down the plane marks
// the bands of its glyphs, not the bands between them.
TEST(TextSpriteTest, InvalidateMarksEachGlyphBox) {
    TestPlane plane(200, 100, 17);
    FakeFont font;
    // With a vertical advance of 35, the blank sits at pen y 35 and 'b' sits at pen y 70; the
    // blank has no box, so bands 1 to 3 stay clean.
    font.advanceY = 35;
    TextSprite sprite(10000, 0, 0, 0, "a b", 3, &font, kRed, plane.sprites, plane.drawer);
    sprite.show();
    // 'a' rows 2..11 (band 0); 'b' at pen (24, 70): rows 72..81 (band 4).
    EXPECT_EQ(plane.dirtyBands(), (std::vector<uint32_t>{0, 4}));
    // Band 4's span is the box of 'b' alone: 24 + 1 = 25 to 25 + 7 = 32.
    EXPECT_EQ(plane.drawer->current.spans[4].x0, 25);
    EXPECT_EQ(plane.drawer->current.spans[4].x1, 32);
}

TEST(TextSpriteTest, BytesAreWidenedWithTheirSign) {
    TestPlane plane(200, 100, 17);
    FakeFont font;
    // Each byte reaches the font as its char value widened to a code: 'A' gives 0x41 and 0x7F
    // stays as it is, while 0xE9 and 0x80 come out sign-extended, as the expected codes show.
    const char text[] = {'A', static_cast<char>(0xE9), 0x7F, static_cast<char>(0x80)};
    TextSprite sprite(10000, 0, 0, 0, text, 4, &font, kRed, plane.sprites, plane.drawer);
    EXPECT_EQ(font.codes, (std::vector<unsigned int>{0x41u, 0xFFFFFFE9u, 0x7Fu, 0xFFFFFF80u}));
}

// A removed text's glyphs live on until the in-flight list is cleared.
TEST(TextSpriteTest, GlyphsStayAliveWhileTheCommandIsInFlight) {
    TestPlane plane(200, 100, 17);
    FakeFont font;
    auto sprite = std::make_shared<TextSprite>(10000, 0, 0, 0, "ab", 2, &font, kRed, plane.sprites, plane.drawer);
    // The watch is on the coverage image of the first glyph, which the sprite's glyph array holds.
    std::weak_ptr<IImage> coverage = sprite->glyphs[0].coverage;
    plane.sprites->add(sprite);
    sprite->show();
    plane.drawer->buildCommands();
    plane.drawer->beginFrame();
    // As with images, the list built and begun above still owns the glyphs after the sprite is
    // removed and released.
    plane.sprites->remove(10000);
    sprite.reset();
    EXPECT_FALSE(coverage.expired());
    plane.drawer->endFrame();
    EXPECT_TRUE(coverage.expired());
}

// ---------------------------------------------------------------- manager

struct ManagerFixture : ::testing::Test {
    // Each added sprite is a 10 × 5 fill whose top row is top, so top 0, 20 and 40 put it in bands
    // 0, 1 and 2.
    std::shared_ptr<FillRectSprite> add(int id, int z, int top = 0) {
        auto sprite =
            std::make_shared<FillRectSprite>(plane.sprites, plane.drawer, id, Rect{0, top, 10, top + 5}, z, kRed);
        plane.sprites->add(sprite);
        return sprite;
    }
    // Lists the entry ids in their stored order, which is the order sorting leaves them in.
    std::vector<int> ids() const {
        std::vector<int> result;
        for (const SpriteEntry& entry : plane.sprites->entries) result.push_back(entry.id);
        return result;
    }
    TestPlane plane{100, 100, 17};
};

// The manager allows several entries with the same id; find returns the one added first and null
// when there is none.
TEST_F(ManagerFixture, FindReturnsTheFirstEntryOfAnId) {
    auto first = add(7, 0);
    add(7, 0);
    EXPECT_EQ(plane.sprites->find(7), first);
    EXPECT_EQ(plane.sprites->find(8), nullptr);
}

// remove drops every entry with the id, keeps the order of the rest, and does nothing for an id
// that is not there.
TEST_F(ManagerFixture, RemoveDropsEveryEntryOfAnIdAndKeepsTheOrder) {
    add(1, 0);
    add(10000, 0);
    add(2, 0);
    add(10000, 0);
    add(3, 0);
    plane.sprites->remove(10000);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    plane.sprites->remove(42);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
}

// Only the visible sprite with nonzero opacity marks its band when removed; a hidden sprite and a
// visible sprite at opacity 0 mark nothing.
TEST_F(ManagerFixture, RemoveMarksOnlyShownSprites) {
    auto shown = add(1, 0, 0);   // band 0
    auto hidden = add(2, 0, 20);  // band 1
    auto clear = add(3, 0, 40);   // band 2
    shown->showImpl();
    shown->setOpacityImpl(200);
    clear->showImpl();
    clear->setOpacityImpl(0);
    std::weak_ptr<ISprite> watch = shown;
    shown.reset();
    for (int id : {1, 2, 3}) plane.sprites->remove(id);
    EXPECT_EQ(plane.dirtyBands(), (std::vector<uint32_t>{0}));
    // No frame is in flight, so the manager's entry was the last owner and removal releases the
    // sprite.
    EXPECT_TRUE(watch.expired()) << "nobody else held it";
    EXPECT_FALSE(hidden->isVisible());
}

// Equal depths keep their insertion order; the build draws in depth order.
TEST_F(ManagerFixture, SortIsByDepthAndStable) {
    // A stable sort by depth gives depth 0 as ids 3, 6, then depth 1 as 1, 4, then depth 5 as 0,
    // 2, 5, each in the order the ids were added.
    const int depths[] = {5, 1, 5, 0, 1, 5, 0};
    std::vector<std::shared_ptr<FillRectSprite>> sprites;
    for (int i = 0; i < 7; ++i) {
        sprites.push_back(add(i, depths[i]));
        sprites.back()->show();
    }
    EXPECT_TRUE(plane.sprites->needsSort);
    plane.drawer->buildCommands();
    // buildCommands sorts when needsSort is set and clears the flag; all seven shown sprites
    // become commands.
    EXPECT_FALSE(plane.sprites->needsSort);
    EXPECT_EQ(ids(), (std::vector<int>{3, 6, 1, 4, 0, 2, 5}));
    ASSERT_EQ(plane.drawer->current.commands.size(), 7u);

    // A later add is drawn in its depth place, not at the end.
    add(7, 1)->show();
    plane.drawer->buildCommands();
    EXPECT_EQ(ids(), (std::vector<int>{3, 6, 1, 4, 7, 0, 2, 5}));
}

TEST_F(ManagerFixture, RequestSortSetsTheFlag) {
    auto sprite = add(1, 0);
    plane.sprites->sort();
    EXPECT_FALSE(plane.sprites->needsSort);
    // setZ alone does not set needsSort, so a new depth is only taken into account by the sort
    // after requestSort is called.
    sprite->setZ(4);
    EXPECT_FALSE(plane.sprites->needsSort);
    sprite->requestSort();
    EXPECT_TRUE(plane.sprites->needsSort);
}

}  // namespace
}  // namespace tavrin

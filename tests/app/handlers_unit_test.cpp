// The six frame handlers and their set-up, on a screen whose render thread
// never starts: each test calls the handlers itself, period by period.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/handlers.h"
#include "app/load_image.h"
#include "app_test_support.h"
#include "core/exception.h"
#include "screen/screen.h"

namespace tavrin::test {
namespace {

// The layout and wrap expectations below are computed against this size; for example the first
// flake's y is 18467 mod 768 = 35, so a different height changes every expected snow position.
constexpr int kWidth = 1366;
constexpr int kHeight = 768;

// Every test builds its own screen, so sprite planes, transition state and handler lists start
// empty and nothing carries over between tests.
std::unique_ptr<Screen> makeScreen(int width = kWidth, int height = kHeight) {
    return std::make_unique<Screen>(nullptr, width, height, 1u);
}

// Fills the whole buffer, row padding included, because it uses pitch × height rather than width ×
// 3; the lock ends at the closing brace, so the returned image is unlocked.
std::shared_ptr<IImage> solidImage(int width, int height) {
    auto image = std::make_shared<Image>(width, height, Bgr24);
    ImageLock lock(image.get());
    std::memset(lock.data, 0x80, static_cast<size_t>(image->getPitch()) * height);
    return image;
}

// Collects the entries with the given id in the plane's own order; an entry whose sprite is not an
// ImageSprite still adds a null pointer, so the count also includes text sprites.
std::vector<std::shared_ptr<ImageSprite>> imageSpritesWithId(Screen& screen, int plane, int id) {
    std::vector<std::shared_ptr<ImageSprite>> found;
    for (const SpriteEntry& entry : screen.getSpriteManager(plane)->entries) {
        if (entry.id == id) found.push_back(std::dynamic_pointer_cast<ImageSprite>(entry.sprite));
    }
    return found;
}

// Counts both lists, so a handler is found whether it is still posted or already active.
size_t handlerCount(Screen& screen) { return screen.activeHandlers.size() + screen.postedHandlers.size(); }

// ---- mouse

TEST(MouseHandler, KeepsTheLastPositionWhenTheCursorCannotBeRead) {
    auto screen = makeScreen();
    Mouse mouse;
    // Not a window of this process: ScreenToClient fails, or without a display GetCursorPos does.
    mouse.window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5EED));
    mouse.x = 12;
    mouse.y = 34;
    UpdateMouseHandler handler{&mouse};
    // The cursor read fails for this window, yet the handler must return false without throwing.
    EXPECT_FALSE(handler(*screen));
    EXPECT_EQ(mouse.x, 12);
    EXPECT_EQ(mouse.y, 34);
    // Calling update() directly shows the read really fails for this window, so the checks above
    // prove the handler absorbed the exception and left x and y untouched.
    EXPECT_THROW(mouse.update(), Win32Exception);
}

// ---- snow

TEST(Snow, LayoutComesFromTheWindowThreadsUnseededSequence) {
    auto screen = makeScreen();
    {
        // Made current only while setupSnow runs and left again at the end of the block, so the
        // snow images are found by relative name.
        InFolder data(TAVRIN_DATA_DIR);
        // A fresh thread starts rand() from its unseeded state, which CrtSequence replays draw for
        // draw; on the test's own thread earlier rand() calls would shift the whole layout.
        onFreshThread([&] { setupSnow(*screen); });
    }
    EXPECT_EQ(handlerCount(*screen), 1u);
    const auto& entries = screen->getSpriteManager(0)->entries;
    // Flakes fill plane 0 with consecutive ids from 100 in creation order, so entry i is flake i.
    ASSERT_EQ(entries.size(), 900u);

    // Opacity layer chosen by id: flake 0 has id 100, 100 mod 4 = 0, so opacity 32; flake 1 gets
    // 64.
    const uint8_t kLayers[4] = {32, 64, 128, 192};
    CrtSequence rand;
    std::shared_ptr<IImage> images[2];  // [0] for speed 1, [1] for the others
    for (int i = 0; i < 900; ++i) {
        SCOPED_TRACE("flake " + std::to_string(i));
        // Three draws per flake in the order x, y, k; k = 0 is raised to speed 1, so speed 1 takes
        // two of the five values. For the first flake k = 6334 mod 5 = 4, a big flake.
        const int x = rand.next() % kWidth;
        const int y = rand.next() % kHeight;
        const int k = rand.next() % 5;
        const int speed = k >= 1 ? k : 1;
        auto sprite = std::dynamic_pointer_cast<ImageSprite>(entries[static_cast<size_t>(i)].sprite);
        ASSERT_TRUE(sprite);
        EXPECT_EQ(entries[static_cast<size_t>(i)].id, 100 + i);
        EXPECT_EQ(sprite->getX(), x);
        EXPECT_EQ(sprite->getY(), y);
        EXPECT_EQ(sprite->getZ(), 500);
        EXPECT_EQ(sprite->getBlendMode(), Add);
        EXPECT_EQ(sprite->getOpacity(), kLayers[(100 + i) % 4]);
        EXPECT_TRUE(sprite->isVisible());
        // Slow flakes draw the small flake, the others the big one.
        std::shared_ptr<IImage>& image = images[speed == 1 ? 0 : 1];
        // The first flake of each speed class fixes that class's image; every later flake of the
        // class must share the same pointer, not just an equal picture.
        if (!image) image = sprite->getImage();
        EXPECT_EQ(sprite->getImage(), image);
    }
    // Both speed classes must occur among the 900 flakes, each with its own image.
    ASSERT_TRUE(images[0] && images[1]);
    EXPECT_NE(images[0], images[1]);
    EXPECT_EQ(images[0]->getWidth(), 8);   // snow2.png
    EXPECT_EQ(images[1]->getWidth(), 12);  // snow.png
    // The first flake, written out: 41 mod 1366, 18467 mod 768, speed from 6334.
    EXPECT_EQ(entries[0].sprite->getX(), 41);
    EXPECT_EQ(entries[0].sprite->getY(), 35);
}

// One flake before a single period and what it must be after. In "wraps at the bottom", y 767 +
// speed 2 = 769 lies past the last row, so y becomes -10 and opacity returns to the base 192; from
// 766 it lands on 768, stays, and gains 2 to reach 9. x adds the new drift: 100 + (0 + 1) = 101.
struct FlakeCase {
    const char* name;
    int x, y, speed, drift, opacity, baseOpacity;
    int wantX, wantY, wantDrift, wantOpacity;
};

// The render thread's first rand() is 41: odd, so the drift grows by one and
// the opacity by 41 mod 3 = 2.
const FlakeCase kFlakeCases[] = {
    {"falls and drifts", 100, 100, 3, 0, 50, 64, 101, 103, 1, 52},
    {"drift is bounded by the speed", 100, 100, 2, 2, 50, 64, 102, 102, 2, 52},
    {"opacity stops at 255", 100, 100, 1, 0, 254, 64, 101, 101, 1, 255},
    {"wraps at the bottom with its base opacity", 100, 767, 2, 0, 7, 192, 101, -10, 1, 192},
    {"just above the bottom stays", 100, 766, 2, 0, 7, 192, 101, 768, 1, 9},
    {"wraps at the right edge", 1376, 10, 1, 1, 50, 64, -10, 11, 1, 52},
    {"no wrap at the left edge", -50, 10, 1, -1, 50, 64, -50, 11, 0, 52},
};

// All cases share one screen, each with a new sprite under id 100; every period runs on a fresh
// thread, so its first rand() is 41 in each case, as the table assumes.
TEST(Snow, OnePeriodMovesEachFlake) {
    auto screen = makeScreen();
    for (const FlakeCase& c : kFlakeCases) {
        SCOPED_TRACE(c.name);
        auto sprite = screen->createImageSprite(0, 100, c.x, c.y, 500, solidImage(12, 12));
        sprite->setOpacity(static_cast<uint8_t>(c.opacity));
        sprite->show();
        AnimateSnow snow;
        snow.flakes.push_back(Snowflake{100, c.drift, c.speed, c.baseOpacity, sprite});
        onFreshThread([&] { EXPECT_FALSE(snow(*screen)); });
        EXPECT_EQ(sprite->getX(), c.wantX);
        EXPECT_EQ(sprite->getY(), c.wantY);
        EXPECT_EQ(snow.flakes[0].drift, c.wantDrift);
        EXPECT_EQ(sprite->getOpacity(), c.wantOpacity);
    }
}

// ---- frame rate

// Stands in for the font and remembers every character asked for, so the
// text of each new text sprite can be read back.
class RecordingFont : public IFont {
public:
    // Every character code requested, cut to a char, in request order; tests clear it to read only
    // the text of the next sprites.
    std::string asked;

protected:
    // Every code gets the same 10-pixel advance and an empty 8 × 16 Gray8 coverage, so layout is
    // fixed and no font file is needed.
    GlyphData getGlyphDataImpl(unsigned int code) override {
        asked += static_cast<char>(code);
        GlyphData glyph;
        glyph.advanceX = 10;
        glyph.coverage = std::make_shared<Image>(8, 16, Gray8);
        return glyph;
    }
};

// Each step feeds one frame start time in milliseconds and checks the returned rate and how many
// slots hold an interval. The rate is count × 1000 / sum: at 1017 the intervals are 16 and 17,
// giving 2000 / 33 = 60.606.
TEST(FrameRate, CounterTable) {
    struct Step {
        uint32_t now;
        double fps;
        int samples;
    };
    // 0 samples until a second started frame; equal and earlier times add none.
    const Step steps[] = {
        {1000, 0.0, 0},                  // the first started frame only records its time
        {1016, 1000.0 / 16, 1},          //
        {1016, 1000.0 / 16, 1},          // same time again
        {1000, 1000.0 / 16, 1},          // backwards (a timer wrap)
        {1017, 2 * 1000.0 / (16 + 17), 2},
    };
    // The backwards step adds no sample but still moves the reference time to 1000, which is why
    // the last interval is 17 and not 1.
    FpsCounterState state;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        EXPECT_DOUBLE_EQ(state.record(step.now), step.fps);
        int present = 0;
        // Slots still at -1 have never been written.
        for (int32_t s : state.samples) present += s != -1;
        EXPECT_EQ(present, step.samples);
    }
    // Three decimals, then the screen number.
    EXPECT_EQ(fpsText(0.0, 1), "0.000 fps : screen(1)");
    EXPECT_EQ(fpsText(2 * 1000.0 / 33, 2), "60.606 fps : screen(2)");
}

TEST(FrameRate, AfterSixtyFourSamplesTheOldestIsOverwritten) {
    FpsCounterState state;
    uint32_t now = 100;
    // The first call only stores the time; the next 64 fill slots 0 to 63 with 10 ms each, leaving
    // nextSlot at 64 rather than wrapping it at once.
    state.record(now);
    for (int i = 0; i < 64; ++i) state.record(now += 10);
    EXPECT_EQ(state.nextSlot, 64u);
    // The 65th interval (30 ms) overwrites slot 0, so the rate averages 63 intervals of 10 and one
    // of 30: 64000 / 660 ≈ 96.97.
    EXPECT_DOUBLE_EQ(state.record(now += 30), 64 * 1000.0 / (63 * 10 + 30));
    EXPECT_EQ(state.nextSlot, 1u);
    EXPECT_EQ(state.samples[0], 30);
}

TEST(FrameRate, TextsOnBothPlanesOnlyInPeriodsThatStartedAFrame) {
    auto screen = makeScreen();
    auto font = std::make_shared<RecordingFont>();
    ShowFps handler;
    handler.font = font;

    // A period that started no frame neither records a time nor asks for text.
    EXPECT_FALSE(handler.show(*screen, false, 500));
    EXPECT_TRUE(font->asked.empty());
    EXPECT_EQ(handler.state.lastTime, 0u);

    // Each plane asks for its string twice, once per text sprite, plane 0 (screen 1) before plane
    // 1 (screen 2).
    EXPECT_FALSE(handler.show(*screen, true, 1000));
    const std::string one = "0.000 fps : screen(1)", two = "0.000 fps : screen(2)";
    EXPECT_EQ(font->asked, one + one + two + two);
    for (int plane = 0; plane < 2; ++plane) {
        SCOPED_TRACE(plane);
        std::vector<std::shared_ptr<TextSprite>> texts;
        for (const SpriteEntry& entry : screen->getSpriteManager(plane)->entries)
            if (entry.id == 10000) texts.push_back(std::dynamic_pointer_cast<TextSprite>(entry.sprite));
        // Each plane holds a bright text at z 600 and a darker copy offset by (2, 2) at z 599 just
        // below it, both under id 10000.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0]->getX(), 0);
        EXPECT_EQ(texts[0]->getZ(), 600);
        EXPECT_EQ(texts[0]->color.c0, 255);
        EXPECT_EQ(texts[1]->getX(), 2);
        EXPECT_EQ(texts[1]->getY(), 2);
        EXPECT_EQ(texts[1]->getZ(), 599);
        EXPECT_EQ(texts[1]->color.c0, 64);
        EXPECT_TRUE(texts[0]->isVisible() && texts[1]->isVisible());
    }

    // The next started frame replaces the texts.
    font->asked.clear();
    handler.show(*screen, true, 1020);
    // 20 ms after the first frame: 1000 / 20 = 50.000; only the first string is checked because
    // the copy and the second plane follow it.
    EXPECT_EQ(font->asked.substr(0, 22), "50.000 fps : screen(1)");
    // Still two entries per plane, so the old texts were replaced rather than added to.
    EXPECT_EQ(imageSpritesWithId(*screen, 0, 10000).size(), 2u);
    EXPECT_EQ(imageSpritesWithId(*screen, 1, 10000).size(), 2u);
}

// ---- transitions

TEST(Transition, MaskListStopsAtTheFirstMissingNumber) {
    TempFolder folder("veltrane-masks");
    const std::vector<uint8_t> gray = {0, 100, 200, 255};
    // Colour masks become grey levels: (299 R + 587 G + 114 B) / 1000, rounded.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    ASSERT_TRUE(writePng(folder.file("trans0.png"), 2, 2, PNG_FORMAT_GRAY, gray));
    ASSERT_TRUE(writePng(folder.file("trans1.png"), 2, 2, PNG_FORMAT_RGB, rgb));
    ASSERT_TRUE(writePng(folder.file("trans3.png"), 2, 2, PNG_FORMAT_GRAY, gray));  // beyond the gap
    std::vector<std::shared_ptr<IImage>> masks;
    {
        InFolder in(folder.path());
        masks = loadTransitionMasks();
    }
    // masks[0] is the plain cross-fade with no image; trans0.png becomes masks[1] and trans1.png
    // masks[2]; trans2.png is absent, so trans3.png is never loaded.
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_FALSE(masks[0]);
    for (size_t i = 1; i < masks.size(); ++i) {
        ASSERT_TRUE(masks[i]);
        EXPECT_EQ(masks[i]->getFormat(), Gray8);
    }
    ImageConstLock first(masks[1].get()), second(masks[2].get());
    EXPECT_EQ(std::vector<uint8_t>(first.data, first.data + 4), gray);
    // Worked from the formula: 299 × 255 / 1000 = 76.2 → 76, 587 × 255 / 1000 = 149.7 → 150, 114 ×
    // 255 / 1000 = 29.1 → 29, and (2990 + 11740 + 3420) / 1000 = 18.15 → 18.
    EXPECT_EQ(std::vector<uint8_t>(second.data, second.data + 4), (std::vector<uint8_t>{76, 150, 29, 18}));

    // A folder without trans0.png: only the plain cross-fade.
    TempFolder empty("veltrane-no-masks");
    // Declared after the folder, so it is destroyed first and the process leaves the folder before
    // the folder is removed.
    InFolder in(empty.path());
    EXPECT_EQ(loadTransitionMasks().size(), 1u);
}

TEST(Transition, MaskListStopsAtTheFirstBrokenMask) {
    TempFolder folder("veltrane-broken-masks");
    const std::vector<uint8_t> gray = {0, 100, 200, 255};
    ASSERT_TRUE(writePng(folder.file("trans0.png"), 2, 2, PNG_FORMAT_GRAY, gray));
    ASSERT_TRUE(writePng(folder.file("good.png"), 2, 2, PNG_FORMAT_GRAY, gray));
    std::string good;
    {
        std::ifstream in(folder.file("good.png"), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string corrupted = good;
    // Overwrites eight bytes from the middle, keeping the file's length and its first bytes.
    for (size_t i = corrupted.size() / 2; i < corrupted.size() / 2 + 8; ++i) corrupted[i] = '\xDE';
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"corrupted", corrupted},
        {"not a PNG", "GIF89a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the broken file is complete
        // on disk before the masks load.
        std::ofstream(folder.file("trans1.png"), std::ios::binary | std::ios::trunc) << c.bytes;
        // A good mask after the broken one is never reached.
        std::filesystem::copy_file(folder.file("good.png"), folder.file("trans2.png"),
                                   std::filesystem::copy_options::overwrite_existing);
        InFolder in(folder.path());
        // The cross-fade slot and trans0.png only: loading stops at the broken trans1.png without
        // throwing.
        EXPECT_EQ(loadTransitionMasks().size(), 2u);
    }
}

TEST(Transition, LevelSequenceAndMaskCycle) {
    auto screen = makeScreen();
    auto mask0 = std::make_shared<Image>(4, 4, Gray8), mask1 = std::make_shared<Image>(4, 4, Gray8);
    RunTransition handler;
    // Index 0 is the plain cross-fade, the same shape loadTransitionMasks produces.
    handler.state.masks = {nullptr, mask0, mask1};
    // Whole cycles of 512 periods: level 0 installing the next mask, 1 … 255,
    // 255 again (the turn), 254 … 0.
    std::vector<int> want;
    // Each cycle is 1 + 255 + 1 + 255 = 512 periods.
    for (int cycle = 0; cycle < 4; ++cycle) {
        want.push_back(0);
        for (int level = 1; level <= 255; ++level) want.push_back(level);
        want.push_back(255);
        for (int level = 254; level >= 0; --level) want.push_back(level);
    }
    // The mask installed at each cycle start walks the list and wraps, so cycle 3 is back to the
    // null cross-fade.
    const std::shared_ptr<IImage> installed[] = {nullptr, mask0, mask1, nullptr};
    for (size_t period = 0; period < want.size(); ++period) {
        EXPECT_FALSE(handler(*screen));
        ASSERT_EQ(screen->getTransitionLevel(), want[period]) << "period " << period;
        if (period % 512 == 0) {
            EXPECT_EQ(screen->transitionMask, installed[period / 512]) << "cycle " << period / 512;
            EXPECT_EQ(screen->transitionSoftness, 64);
        }
    }
}

// ---- bounce

TEST(Bounce, TurnsAtTheEdgesAndSkipsWhatIsNotAnImage) {
    auto screen = makeScreen();
    auto image = solidImage(400, 300);
    // Both sprites on plane 1 share the image; the handler keeps one direction pair per sprite,
    // dirs[0] for id 11 and dirs[1] for id 12, as the checks show.
    auto s11 = screen->createImageSprite(1, 11, 0, 0, 4, image);
    auto s12 = screen->createImageSprite(1, 12, kWidth - 400, kHeight - 300, 5, image);
    BounceSprites bounce;
    bounce(*screen);
    // Sprite 11 moves at once; sprite 12 starts in the corner and only turns.
    EXPECT_EQ(s11->getX(), 1);
    EXPECT_EQ(s11->getY(), 1);
    EXPECT_EQ(s12->getX(), kWidth - 400);
    EXPECT_EQ(s12->getY(), kHeight - 300);
    // Direction 0 means toward smaller coordinates: after turning in the corner, sprite 12 moves
    // up and left one pixel per period.
    EXPECT_EQ(bounce.state.dirs[1][0], 0);
    EXPECT_EQ(bounce.state.dirs[1][1], 0);
    bounce(*screen);
    EXPECT_EQ(s12->getX(), kWidth - 401);
    EXPECT_EQ(s12->getY(), kHeight - 301);

    // At the left and top edges moving back: turn, stay one period, then move.
    s11->setPosition(0, 0);
    // Both directions point back at the edges the sprite already touches.
    bounce.state.dirs[0][0] = bounce.state.dirs[0][1] = 0;
    bounce(*screen);
    EXPECT_EQ(s11->getX(), 0);
    EXPECT_EQ(s11->getY(), 0);
    bounce(*screen);
    EXPECT_EQ(s11->getX(), 1);
    EXPECT_EQ(s11->getY(), 1);
}

TEST(Bounce, AnImageWiderThanTheScreenNeverMovesAcross) {
    auto screen = makeScreen();
    auto wide = screen->createImageSprite(1, 11, 0, 0, 4, solidImage(kWidth + 100, 10));
    // Something else under id 12: skipped.
    screen->createFillRectSprite(12, Rect{0, 0, 10, 10}, 0, Color{Rgb, 1, 2, 3, 0});
    BounceSprites bounce;
    for (int period = 0; period < 6; ++period) bounce(*screen);
    // Wider than the screen, so x stays 0 while y advances one pixel per period to 6; the fill
    // rectangle under id 12 causes no failure.
    EXPECT_EQ(wide->getX(), 0);
    EXPECT_EQ(wide->getY(), 6);
}

// ---- particles

struct TrailFixture {
    std::unique_ptr<Screen> screen = makeScreen();
    Mouse mouse;
    TrailParticles trail;

    TrailFixture(int lastX, int lastY) {
        // The handler reads the cursor through this Mouse, which the tests set directly.
        trail.state.mouse = &mouse;
        // Every pair uses both images, the 32-pixel one first.
        trail.state.particle = solidImage(32, 32);
        trail.state.particle2 = solidImage(20, 20);
        // The previous trail corner, where interpolation starts.
        trail.state.lastX = lastX;
        trail.state.lastY = lastY;
    }
    // The cursor such that the trail's corner is (cx, cy).
    void cursorAt(int cx, int cy) {
        // Half the 32-pixel particle, so the cursor is the particle's centre.
        mouse.x = cx + 16;
        mouse.y = cy + 16;
    }
    void period() {
        // Each period on a fresh thread restarts rand() at 41, 18467, 6334, 26500, so sparkle
        // offsets match in every test.
        onFreshThread([&] { EXPECT_FALSE(trail(*screen)); });
    }
    std::vector<std::shared_ptr<ImageSprite>> particles() { return imageSpritesWithId(*screen, 0, 10100); }
};

struct Pair {
    int x, y, opacity;
};

// Even indices must use the 32-pixel image, odd the 20-pixel one, both at the position and opacity
// of want[i / 2].
void expectPairs(const std::vector<std::shared_ptr<ImageSprite>>& particles, const std::vector<Pair>& want,
                 const TrailParticles& trail) {
    ASSERT_EQ(particles.size(), want.size() * 2);
    for (size_t i = 0; i < particles.size(); ++i) {
        SCOPED_TRACE("particle " + std::to_string(i));
        const Pair& pair = want[i / 2];
        EXPECT_EQ(particles[i]->getX(), pair.x);
        EXPECT_EQ(particles[i]->getY(), pair.y);
        EXPECT_EQ(particles[i]->getOpacity(), pair.opacity);
        EXPECT_EQ(particles[i]->getBlendMode(), Add);
        EXPECT_EQ(particles[i]->getZ(), 1000);
        EXPECT_TRUE(particles[i]->isVisible());
        EXPECT_EQ(particles[i]->getImage(), i % 2 == 0 ? trail.state.particle : trail.state.particle2);
    }
}

TEST(Particles, AMoveOfExactlyEightPixelsGivesOneInterpolatedPair) {
    TrailFixture f(100, 100);
    f.cursorAt(108, 97);
    f.period();
    // dx = 8, dy = -3 gives one interpolated pair at k = 1 of 2: x = 100 + 8 × 1 / 2 = 104, y =
    // 100 + (-3) × 1 / 2 = 99 with truncation toward zero; then the pair at the cursor.
    expectPairs(f.particles(), {{104, 99, 128}, {108, 97, 128}}, f.trail);
    EXPECT_EQ(f.trail.state.lastX, 108);
    EXPECT_EQ(f.trail.state.lastY, 97);
}

TEST(Particles, AStillCursorGivesAPairAndASparkle) {
    TrailFixture f(200, 300);
    f.cursorAt(200, 300);
    f.period();
    // rand(): 41 odd (plus), 18467 mod 16 = 3; 6334 even (minus), 26500 mod 16 = 4.
    expectPairs(f.particles(), {{200, 300, 128}, {203, 296, 96}}, f.trail);
}

TEST(Particles, AMoveOfSevenPixelsStillSparkles) {
    TrailFixture f(0, 0);
    f.cursorAt(-7, 7);
    f.period();
    // Under 8 pixels there is no interpolated pair, but the sparkle still appears at (-7 + 3, 7 -
    // 4) = (-4, 3) from the same rand() draws.
    expectPairs(f.particles(), {{-7, 7, 128}, {-4, 3, 96}}, f.trail);
}

TEST(Particles, AHugeJumpIsInterpolatedWithoutOverflow) {
    // 100000 pixels: 24999 pairs between; dx × k passes 2^31 halfway.
    TrailFixture f(-50000, 0);
    f.cursorAt(50000, -100);
    f.period();
    const auto particles = f.particles();
    // 100000 / 4 = 25000 pairs: 24999 interpolated and the one at the cursor.
    ASSERT_EQ(particles.size(), 2u * 25000u);
    for (size_t k = 1; k < 25000; ++k) {
        const auto& p = particles[2 * (k - 1)];
        ASSERT_EQ(p->getX(), -50000 + 4 * static_cast<int>(k)) << k;
        // Expected y is computed in 64 bits; at k = 21475, 100000 × k = 2147500000 is already
        // above INT_MAX, yet x must still be -50000 + 4k.
        ASSERT_EQ(p->getY(), static_cast<int>(-100 * static_cast<int64_t>(k) / 25000)) << k;
    }
}

TEST(Particles, FadeGrowsAroundTheCentreAndFadedOnesAreDropped) {
    TrailFixture f(0, 0);
    Screen& screen = *f.screen;
    auto image = solidImage(32, 32);
    auto make = [&](int id, uint8_t opacity) {
        auto sprite = screen.createImageSprite(0, id, 10, 20, 1000, image);
        sprite->setOpacity(opacity);
        sprite->show();
        return sprite;
    };
    auto faded1 = make(10100, 0);
    auto other = make(77, 0);
    auto live = make(10100, 5);
    auto faded2 = make(10100, 0);
    auto last = make(10100, 3);
    // Removes only id-10100 entries at opacity 0 and hides them; the id-77 sprite at opacity 0
    // stays, and survivors keep their order.
    removeFadedParticles(*screen.getSpriteManager(0));
    const auto& entries = screen.getSpriteManager(0)->entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].sprite, other);
    EXPECT_EQ(entries[1].sprite, live);
    EXPECT_EQ(entries[2].sprite, last);
    EXPECT_FALSE(faded1->isVisible());
    EXPECT_FALSE(faded2->isVisible());
    EXPECT_TRUE(other->isVisible());

    // One fade step: opacity down 4 (5 → 1), size up 4 and position back 2, so the centre stays at
    // 10 + 16 = 26 = 8 + 36 / 2.
    fadeParticle(*live);
    auto grown = std::dynamic_pointer_cast<ImageSprite>(live);
    EXPECT_EQ(live->getOpacity(), 1);
    EXPECT_EQ(live->getX(), 8);
    EXPECT_EQ(live->getY(), 18);
    EXPECT_EQ(grown->width, 36);
    EXPECT_EQ(grown->height, 36);
    fadeParticle(*last);
    // 3 - 4 stops at 0 rather than wrapping the uint8_t opacity.
    EXPECT_EQ(last->getOpacity(), 0);
    fadeParticle(*last);  // nothing more once at 0
    EXPECT_EQ(last->getX(), 8);
    EXPECT_EQ(std::dynamic_pointer_cast<ImageSprite>(last)->width, 36);
}

TEST(Particles, ATrailParticleLivesThirtyThreePeriods) {
    TrailFixture f(500, 500);
    f.cursorAt(500, 500);
    f.period();  // a pair at the cursor and a sparkle
    // The first pair's 32-pixel sprite, at opacity 128.
    auto first = f.particles()[0];
    // 32 periods × 4 = 128 brings it to exactly 0.
    for (int period = 1; period <= 32; ++period) f.period();
    EXPECT_EQ(first->getOpacity(), 0);
    EXPECT_EQ(first.use_count(), 2);  // still in the plane
    // With opacity 0 it is removed in this period, leaving the test's pointer as its only owner.
    f.period();
    EXPECT_EQ(first.use_count(), 1);  // dropped
    EXPECT_FALSE(first->isVisible());
}

// ---- image loading

TEST(LoadImage, DecodesEveryRowAndFailsWithTheCallsMessage) {
    InFolder data(TAVRIN_DATA_DIR);
    auto image = loadImage("load.gra");
    EXPECT_EQ(image->getWidth(), 400);
    EXPECT_EQ(image->getHeight(), 300);
    EXPECT_EQ(image->getFormat(), Bgr24);
    // The frame at the top left is dark blue-violet: B > R > G in every decoded byte order.
    ImageConstLock lock(image.get());
    EXPECT_GT(lock.data[0], lock.data[2]);
    try {
        // A missing file fails while opening, before any decoding, and the message names the API
        // and the method.
        loadImage("no-such-file.png");
        ADD_FAILURE() << "no exception";
    } catch (const Win32Exception& e) {
        EXPECT_STREQ(e.what(), "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.");
    }
    try {
        // This file reaches PngLoader despite its extension, so the name's extension does not
        // choose the decoder.
        loadImage("click.wav");
        ADD_FAILURE() << "no exception";
    } catch (const IoException& e) {
        EXPECT_STREQ(e.what(), "Invalid file format in tavrin::PngLoader::PngLoader method.");
    }
}

}  // namespace
}  // namespace tavrin::test

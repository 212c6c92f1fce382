// The demo's own scene: the fixed picture and the handler order as data, and
// the whole scene rendered by the render thread and its workers, compared
// with a whole-frame reference while the transition changes every period.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <iterator>
#include <typeinfo>
#include <vector>

#include "app/handlers.h"
#include "app/scene.h"
#include "app_test_support.h"
#include "core/lock.h"
#include "kernels/entries.h"
#include "screen/helpers.h"
#include "screen/screen.h"

namespace tavrin::test {
namespace {

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

enum class Kind { Fill, Image };

struct SpriteRow {
    int id;
    Kind kind;
    Rect rect;  // as displayed
    int z;
    uint8_t opacity;
    Color color;  // fill rectangles only
    char image;   // 'A' or 'B': the two decodings of "load.gra"; 0 for fills
    int smooth;
};

bool sameColor(const Color& a, const Color& b) {
    return a.kind == b.kind && a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.c3 == b.c3;
}

// Creation order is entry order as long as nothing has sorted the planes.
std::vector<SpriteRow> fixedPicture(int plane) {
    constexpr Color kNone{Rgb, 0, 0, 0, 0};
    if (plane == 1) {
        // Image B is 400 x 300: the stretched copy is 1366 x 1024 (1024.5 truncated).
        return {
            {11, Kind::Image, Rect{0, 0, 400, 300}, 4, 128, kNone, 'B', 0},
            {12, Kind::Image, Rect{966, 468, 1366, 768}, 5, 128, kNone, 'B', 0},
            {0, Kind::Image, Rect{0, 0, 1366, 1024}, 0, 255, kNone, 'B', 1},
        };
    }
    std::vector<SpriteRow> rows = {
        {0, Kind::Fill, Rect{0, 0, kWidth, kHeight}, 0, 255, Color{Rgb, 255, 255, 255, 0}, 0, 0},
        {10, Kind::Fill, Rect{50, 50, 160, 160}, 2, 255, Color{Rgb, 255, 0, 0, 0}, 0, 0},
    };
    for (int i = 0; i < 50; ++i) {
        const int at = 75 + 5 * i;
        rows.push_back({11 + i, Kind::Image, Rect{at, at, at + 400, at + 300}, 3 + i,
                        static_cast<uint8_t>(128 + i % 2), kNone, 'A', 0});
    }
    rows.push_back({50, Kind::Fill, Rect{100, 100, 200, 200}, 100, 255, Color{Rgba, 0, 255, 0, 60}, 0, 0});
    return rows;
}

TEST(SceneData, FixedPictureAndHandlerOrder) {
    InFolder data(TAVRIN_DATA_DIR);
    Screen screen(nullptr, kWidth, kHeight, 1u);
    Mouse mouse;
    buildScene(&screen, mouse);

    std::shared_ptr<IImage> images[2];  // A, B
    for (int plane = 0; plane < 2; ++plane) {
        const std::vector<SpriteRow> rows = fixedPicture(plane);
        const std::vector<SpriteEntry>& entries = screen.getSpriteManager(plane)->entries;
        ASSERT_GE(entries.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const SpriteRow& want = rows[i];
            SCOPED_TRACE("plane " + std::to_string(plane) + ", entry " + std::to_string(i) + ", id " +
                         std::to_string(want.id));
            ISprite& sprite = *entries[i].sprite;
            EXPECT_EQ(entries[i].id, want.id);
            EXPECT_EQ(sprite.getId(), want.id);
            EXPECT_EQ(sprite.getZ(), want.z);
            EXPECT_EQ(sprite.getOpacity(), want.opacity);
            EXPECT_TRUE(sprite.isVisible());
            EXPECT_EQ(sprite.getBlendMode(), Normal);
            Rect got{0, 0, 0, 0};
            if (want.kind == Kind::Fill) {
                auto* fill = dynamic_cast<FillRectSprite*>(&sprite);
                ASSERT_NE(fill, nullptr) << "a fill rectangle";
                got = fill->rect;
                EXPECT_TRUE(sameColor(fill->color, want.color));
            } else {
                auto* image = dynamic_cast<ImageSprite*>(&sprite);
                ASSERT_NE(image, nullptr) << "an image";
                got = Rect{image->x, image->y, image->x + image->width, image->y + image->height};
                EXPECT_EQ(image->smooth, want.smooth);
                std::shared_ptr<IImage>& shared = images[want.image == 'A' ? 0 : 1];
                if (!shared) shared = image->getImage();
                EXPECT_EQ(image->getImage(), shared) << "one decoding per letter, shared";
            }
            EXPECT_TRUE(got.left == want.rect.left && got.top == want.rect.top && got.right == want.rect.right &&
                        got.bottom == want.rect.bottom)
                << got.left << ", " << got.top << ", " << got.right << ", " << got.bottom;
        }
        // After the fixed picture come only the 900 snowflakes of plane 0.
        EXPECT_EQ(entries.size(), rows.size() + (plane == 0 ? 900u : 0u));
    }
    ASSERT_TRUE(images[0] && images[1]);
    EXPECT_NE(images[0], images[1]) << "two separate decodings";
    EXPECT_EQ(images[0]->getWidth(), 400);
    EXPECT_EQ(images[0]->getHeight(), 300);

    // Registered, not yet run: the order they will run in every period.
    const std::type_info* order[] = {&typeid(UpdateMouseHandler), &typeid(AnimateSnow), &typeid(ShowFps),
                                     &typeid(RunTransition),      &typeid(BounceSprites), &typeid(TrailParticles)};
    EXPECT_TRUE(screen.activeHandlers.empty());
    ASSERT_EQ(screen.postedHandlers.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(screen.postedHandlers[i].target_type(), *order[i]) << "handler " << i;
    }
}

// ---- the scene rendered

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The screen's picture drawn in one piece, plane by plane, then composed.
std::shared_ptr<Image> wholeFrame(Screen& screen) {
    return test::composedFrame(screen, [] { return std::make_shared<Image>(kWidth, kHeight, Bgrx32); });
}

// The scene's handlers behind a gate, and a driver after them that sets a
// new transition level and mask in every period and closes the gate after a
// given period; a last handler reports when everything has been presented.
struct FreezingRun {
    FreezingRun(Screen& s, std::vector<std::shared_ptr<IImage>> transitionMasks)
        : screen(s), masks(std::move(transitionMasks)) {
        std::vector<FrameHandler> scene = std::move(screen.postedHandlers);
        screen.postedHandlers.clear();
        for (FrameHandler& handler : scene) {
            screen.addFrameHandler([this, handler](Screen& on) mutable { return frozen.load() ? false : handler(on); });
        }
        screen.addFrameHandler([this](Screen& on) {
            if (frozen.load()) return false;
            const uint32_t p = driven.load();
            on.setTransitionLevel(kLevels[p % std::size(kLevels)]);
            on.setTransitionMask(64, masks[p % masks.size()]);
            driven = p + 1;
            if (p + 1 == freezeAfter.load()) frozen = true;
            return false;
        });
        screen.addFrameHandler([this](Screen& on) {
            const uint8_t level = on.getTransitionLevel();
            bool done = frozen.load() && on.presentIdle.isSignaled();
            if (level != 255 && on.planes[0].drawer->current.dirty) done = false;
            if (level != 0 && on.planes[1].drawer->current.dirty) done = false;
            for (const WorkerRecord& worker : on.workers) {
                if (!worker.doneEvent->isSignaled()) done = false;
            }
            quietPeriods = done ? quietPeriods.load() + 1 : 0;
            return false;
        });
    }

    // Runs the scene until the driver has run `periods` times in all, then
    // waits until the frozen picture has been presented.
    bool runUntil(uint32_t periods) {
        freezeAfter = periods;
        quietPeriods = 0;
        frozen = false;
        const auto deadline = Clock::now() + 120s;
        while (quietPeriods.load() < 3) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    static constexpr uint8_t kLevels[] = {0, 128, 255, 77, 200, 1, 254};
    Screen& screen;
    std::vector<std::shared_ptr<IImage>> masks;
    std::atomic<bool> frozen{true};
    std::atomic<uint32_t> driven{0};
    std::atomic<uint32_t> freezeAfter{0};
    std::atomic<int> quietPeriods{0};
};

TEST(SceneFrames, PresentedFramesEqualTheWholeFrameWithOneThreeAndEightWorkers) {
    InFolder data(TAVRIN_DATA_DIR);
    const std::vector<std::shared_ptr<IImage>> masks = loadTransitionMasks();
    ASSERT_GE(masks.size(), 2u) << "the data folder holds trans0.png";
    // Driver periods after which the picture is frozen; the last one sets,
    // with the masks of the data folder (empty, trans0 … trans4): level 128
    // through trans1, a cross-fade at 77, plane 1 alone, plane 0 alone.
    const uint32_t freezes[] = {9, 25, 38, 43};
    for (const uint32_t workers : {1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        MemoryDc dc(kWidth, kHeight);
        Screen screen(dc.dc, kWidth, kHeight, workers);
        Mouse mouse;
        mouse.x = kWidth / 2;
        mouse.y = kHeight / 2;
        buildScene(&screen, mouse);
        FreezingRun run(screen, masks);
        screen.start();
        for (const uint32_t freeze : freezes) {
            SCOPED_TRACE("frozen after driver period " + std::to_string(freeze));
            ASSERT_TRUE(run.runUntil(freeze));
            ScreenLock lock(&screen);
            const auto expected = wholeFrame(screen);
            int wrong = 0;
            int firstX = -1;
            int firstY = -1;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    if ((dc.pixel(x, y) & 0xFFFFFFu) == (pixelAt(*expected, x, y) & 0xFFFFFFu)) continue;
                    if (wrong++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "first at " << firstX << ", " << firstY << " (level "
                                << int(screen.transitionLevel) << (screen.transitionMask ? ", mask)" : ", cross-fade)");
        }
        screen.stop();
    }
}

}  // namespace
}  // namespace tavrin::test

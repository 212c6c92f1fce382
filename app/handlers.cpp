/*
 * Builds the animated parts of the scene. Each set-up function loads its images, creates its
 * sprites through Screen and moves a handler holding their state into the screen, which calls it
 * every period. Snow and particles draw from platform::rand, so the count and order of their calls
 * fixes what a seed produces. The particle trail reads the Mouse that UpdateMouseHandler writes,
 * and particles are found again each period by their shared sprite id.
 */
#include "app/handlers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/load_image.h"
#include "platform/crt_rand.h"
#include "screen/screen.h"
#include "screen/sprite.h"
#include "screen/sprite_manager.h"

namespace tavrin {

namespace {

constexpr int kFirstFlakeId = 100;
constexpr int kFlakeCount = 900;
constexpr int kFlakeZ = 500;
constexpr int kTextId = 10000;
constexpr int kParticleId = 10100;
constexpr int kParticleZ = 1000;
constexpr uint8_t kMaskSoftness = 64;

// Unsigned, so % with the unsigned screen size gives 0 … size - 1.
uint32_t urand() { return static_cast<uint32_t>(platform::rand()); }

}  // namespace

// ---- mouse

bool UpdateMouseHandler::operator()(Screen&) {
    try {
        mouse->update();
    } catch (const std::exception&) {
        // The cursor could not be read this period: keep the last position.
    }
    return false;
}

// ---- snow

void setupSnow(Screen& screen) {
    std::shared_ptr<IImage> snow = loadImage("snow.png");
    std::shared_ptr<IImage> snow2 = loadImage("snow2.png");
    const uint32_t width = static_cast<uint32_t>(screen.getWidth());
    const uint32_t height = static_cast<uint32_t>(screen.getHeight());
    AnimateSnow handler;
    handler.flakes.reserve(kFlakeCount);
    for (int id = kFirstFlakeId; id < kFirstFlakeId + kFlakeCount; ++id) {
        // Three numbers per flake, in this order: x, y, speed.
        const int x = static_cast<int>(urand() % width);
        const int y = static_cast<int>(urand() % height);
        // k is 0 … 4 and 0 becomes 1, so speed 1 takes two of the five values; only speed-1 flakes
        // use snow2.png.
        const int k = static_cast<int>(urand() % 5);
        const int speed = k >= 1 ? k : 1;
        std::shared_ptr<ISprite> sprite =
            screen.createImageSprite(0, id, x, y, kFlakeZ, speed == 1 ? snow2 : snow);
        // Chosen by id, not by speed: id 101 gets 64, which is also the opacity the flake returns
        // to after each wrap.
        const uint8_t opacity = opacityByLayer[id % 4];
        sprite->setBlendMode(Add);
        sprite->setOpacity(opacity);
        sprite->show();
        handler.flakes.push_back(Snowflake{id, 0, speed, opacity, std::move(sprite)});
    }
    screen.addFrameHandler(std::move(handler));
}

// One rand() per flake per period: odd r steps drift toward +speed and raises opacity by r % 3,
// even r does the opposite, with opacity held to 0 … 255. Example: speed 2, drift 2 and an odd r
// keep drift at 2, so x moves 2 and y moves 2.
bool AnimateSnow::operator()(Screen& screen) {
    const int width = screen.getWidth();
    const int height = screen.getHeight();
    for (Snowflake& flake : flakes) {
        const int r = platform::rand();
        ISprite& sprite = *flake.sprite;
        int x = sprite.getX();
        int y = sprite.getY();
        const int o = sprite.getOpacity();
        int newOpacity;
        if (r % 2 != 0) {
            flake.drift = std::min(flake.speed, flake.drift + 1);
            newOpacity = std::min(o + r % 3, 255);
        } else {
            flake.drift = std::max(-flake.speed, flake.drift - 1);
            newOpacity = std::max(o - r % 3, 0);
        }
        x += flake.drift;
        if (x > width + 10) x = -10;
        y += flake.speed;
        // Only the bottom and the right edge wrap; past the bottom a flake restarts 10 pixels
        // above the top at its layer's opacity.
        if (y > height) {
            y = -10;
            newOpacity = flake.baseOpacity;
        }
        sprite.setPosition(x, y);
        sprite.setOpacity(static_cast<uint8_t>(newOpacity));
    }
    return false;
}

// ---- frame rate

double FpsCounterState::record(uint32_t now) {
    // Equal or earlier times (a timer wrap) give no interval.
    if (lastTime != 0 && lastTime < now) {
        // After a write nextSlot is 1 … 64; 64 becomes slot 0 here, so the 65th interval
        // overwrites the first.
        const uint32_t slot = nextSlot == kSlots ? 0 : nextSlot;
        samples[slot] = static_cast<int32_t>(now - lastTime);
        nextSlot = slot + 1;
    }
    lastTime = now;
    uint32_t count = 0;
    uint32_t sum = 0;
    for (int32_t sample : samples) {
        if (sample == -1) continue;
        ++count;
        sum += static_cast<uint32_t>(sample);
    }
    // Intervals count as milliseconds, and unwritten slots (-1) are left out: 64 samples summing
    // 1024 give 62.5. Before a second frame, sum is 0 and the result is 0.0.
    return sum != 0 ? count * 1000.0 / sum : 0.0;
}

std::string fpsText(double fps, unsigned plane) {
    char text[128];
    const int length = std::snprintf(text, sizeof text, "%.3f fps : screen(%u)", fps, plane);
    // snprintf returns the length it wanted, so it is clamped to the 127 characters that fit; a
    // negative result gives an empty string.
    return std::string(text, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof text) - 1)));
}

void setupFpsDisplay(Screen& screen) {
    ShowFps handler;
    handler.font = std::make_shared<Font>();
    screen.addFrameHandler(std::move(handler));
}

bool ShowFps::operator()(Screen& screen) {
    const FramePacer& pacer = screen.getFramePacer();
    return show(screen, pacer.frameStarted, pacer.last);
}

bool ShowFps::show(Screen& screen, bool frameStarted, uint32_t now) {
    // Periods without a new frame change neither the counter nor the text.
    if (!frameStarted) return false;
    const double fps = state.record(now);
    for (int plane = 0; plane < 2; ++plane) {
        const std::string text = fpsText(fps, static_cast<unsigned>(plane + 1));
        const auto length = static_cast<unsigned>(text.size());
        screen.getSpriteManager(plane)->remove(kTextId);
        screen.createTextSprite(plane, 0, 0, 600, text.c_str(), length, font.get(), Color{Gray, 255, 0, 0, 0})
            ->show();
        // A dark shadow two pixels down and right, below the white text.
        screen.createTextSprite(plane, 2, 2, 599, text.c_str(), length, font.get(), Color{Gray, 64, 0, 0, 0})
            ->show();
    }
    return false;
}

// ---- plane transitions

std::vector<std::shared_ptr<IImage>> loadTransitionMasks() {
    std::vector<std::shared_ptr<IImage>> masks(1);
    // Only a failing load ends the loop: trans0.png and trans1.png present with trans2.png missing
    // give three entries.
    for (int n = 0;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "trans%d.png", n);
        try {
            masks.push_back(toGray8(loadImage(name)));
        } catch (const std::exception&) {
            // The list ends at the first mask that does not load.
            break;
        }
    }
    return masks;
}

void setupTransitions(Screen& screen) {
    RunTransition handler;
    handler.state.masks = loadTransitionMasks();
    screen.addFrameHandler(std::move(handler));
}

// From level 0 a cycle takes 512 periods: one picks the mask and turns to rising, 255 raise the
// level, one turns to falling at 255, and 255 lower it back to 0.
bool RunTransition::operator()(Screen& screen) {
    const uint8_t level = screen.getTransitionLevel();
    if (state.rising) {
        if (level == 255) {
            state.rising = false;
        } else {
            screen.setTransitionLevel(static_cast<uint8_t>(level + 1));
        }
    } else if (level != 0) {
        screen.setTransitionLevel(static_cast<uint8_t>(level - 1));
    } else {
        if (!state.masks.empty()) {
            // The mask changes only at level 0; with three entries nextMask runs 0, 1, 2, 0.
            screen.setTransitionMask(kMaskSoftness, state.masks[state.nextMask]);
            state.nextMask = state.nextMask + 1 == state.masks.size() ? 0 : state.nextMask + 1;
        }
        state.rising = true;
    }
    return false;
}

// ---- bouncing images

namespace {

// One axis: moves pos by one step, or turns (and stays) at the edge.
int bounceAxis(int pos, int limit, uint8_t& forward) {
    // Turning costs one period without moving: with limit 10 the positions run 9, 10, 10, 9.
    if (forward != 0) {
        if (pos >= limit) {
            forward = 0;
            return pos;
        }
        return pos + 1;
    }
    if (pos > 0) return pos - 1;
    forward = 1;
    return pos;
}

}  // namespace

// Moves only plane-1 sprites 11 and 12, whose directions persist in dirs; a missing or non-image
// sprite is skipped.
bool BounceSprites::operator()(Screen& screen) {
    const int width = screen.getWidth();
    const int height = screen.getHeight();
    std::shared_ptr<SpriteManager> manager = screen.getSpriteManager(1);
    for (int i = 0; i < 2; ++i) {
        auto sprite = std::dynamic_pointer_cast<ImageSprite>(manager->find(11 + i));
        if (!sprite) continue;
        std::shared_ptr<IImage> image = sprite->getImage();
        const int x = bounceAxis(sprite->getX(), width - image->getWidth(), state.dirs[i][0]);
        const int y = bounceAxis(sprite->getY(), height - image->getHeight(), state.dirs[i][1]);
        sprite->setPosition(x, y);
    }
    return false;
}

// ---- particle trail

namespace {

// Both sprites take id kParticleId, the only thing by which fading and removal find them later.
void addParticlePair(Screen& screen, const ParticleTrailState& state, int x, int y, uint8_t opacity) {
    for (const std::shared_ptr<IImage>* image : {&state.particle, &state.particle2}) {
        std::shared_ptr<ISprite> sprite = screen.createImageSprite(0, kParticleId, x, y, kParticleZ, *image);
        sprite->setBlendMode(Add);
        sprite->setOpacity(opacity);
        sprite->show();
    }
}

// rand() odd: plus, even: minus; then an amount of 0 … 15.
int jitter(int centre) {
    const bool plus = platform::rand() % 2 != 0;
    const int amount = platform::rand() % 16;
    return plus ? centre + amount : centre - amount;
}

}  // namespace

void setupParticles(Screen& screen, const Mouse& mouse) {
    TrailParticles handler;
    handler.state.mouse = &mouse;
    handler.state.particle = loadImage("particle.png");
    handler.state.particle2 = loadImage("particle2.png");
    // Half the image size, rounded down (33 gives 16), centres the image on the cursor; the trail
    // then starts where the cursor is, not at 0, 0.
    handler.state.lastX = mouse.x - static_cast<int32_t>(static_cast<uint32_t>(handler.state.particle->getWidth()) >> 1);
    handler.state.lastY = mouse.y - static_cast<int32_t>(static_cast<uint32_t>(handler.state.particle->getHeight()) >> 1);
    screen.addFrameHandler(std::move(handler));
}

void removeFadedParticles(SpriteManager& manager) {
    auto faded = [](const SpriteEntry& entry) {
        if (entry.id != kParticleId || entry.sprite->getOpacity() != 0) return false;
        entry.sprite->hide();
        return true;
    };
    // remove_if visits every entry once, in order, and keeps the others' order.
    manager.entries.erase(std::remove_if(manager.entries.begin(), manager.entries.end(), faded),
                          manager.entries.end());
}

void fadeParticle(ISprite& sprite) {
    const uint8_t o = sprite.getOpacity();
    if (o == 0) return;
    // Never below 0: 6 becomes 2, then 0. A pair made at 128 is faded 32 times, once a period,
    // before it is removed.
    sprite.setOpacity(static_cast<uint8_t>(o - std::min<uint8_t>(o, 4)));
    if (auto* image = dynamic_cast<ImageSprite*>(&sprite)) {
        image->setPosition(image->getX() - 2, image->getY() - 2);
        image->setSize(image->width + 4, image->height + 4);
    }
}

// Removal comes before fading, so a particle that reaches 0 stays one more period; pairs added
// below start fading in the next period.
bool TrailParticles::operator()(Screen& screen) {
    std::shared_ptr<SpriteManager> manager = screen.getSpriteManager(0);
    removeFadedParticles(*manager);
    for (const SpriteEntry& entry : manager->entries) {
        if (entry.id == kParticleId) fadeParticle(*entry.sprite);
    }

    const int32_t cx = state.mouse->x - static_cast<int32_t>(static_cast<uint32_t>(state.particle->getWidth()) >> 1);
    const int32_t cy = state.mouse->y - static_cast<int32_t>(static_cast<uint32_t>(state.particle->getHeight()) >> 1);
    // In 64 bits: a jump across the whole coordinate range must not overflow.
    const int64_t dx = static_cast<int64_t>(cx) - state.lastX;
    const int64_t dy = static_cast<int64_t>(cy) - state.lastY;
    // One pair every 4 pixels along the longer axis. Example: dx 20 and dy -8 give steps 5 and
    // pairs at x + 4, 8, 12, 16 and y - 1, 3, 4, 6, since the division truncates toward zero.
    const int64_t steps = std::max(std::llabs(dx), std::llabs(dy)) / 4;
    for (int64_t k = 1; k < steps; ++k) {
        addParticlePair(screen, state, static_cast<int32_t>(state.lastX + dx * k / steps),
                        static_cast<int32_t>(state.lastY + dy * k / steps), 128);
    }
    addParticlePair(screen, state, cx, cy, 128);
    // steps below 2 means a move of under 8 pixels on both axes; the fainter jittered pair then
    // marks the resting cursor.
    if (steps < 2) {
        // The four rand() calls in order: sign x, amount x, sign y, amount y.
        const int sx = jitter(cx);
        const int sy = jitter(cy);
        addParticlePair(screen, state, sx, sy, 96);
    }
    state.lastX = cx;
    state.lastY = cy;
    return false;
}

}  // namespace tavrin

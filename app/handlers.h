// The six frame handlers of the scene, in the order they run each period:
// mouse, snow, frame rate, transition, bounce, particles. Each is a function
// object registered with Screen::addFrameHandler; it runs on the render
// thread under the screen lock and returns false, so it is never removed.
// The set-up functions run on the window thread while the scene is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/mouse.h"
#include "image/font.h"
#include "image/image.h"

namespace tavrin {

class Screen;
class ISprite;
class SpriteManager;

// ---- mouse

// Refers to the scene's mouse without owning anything: the scene owns the
// screen, which owns this handler.
struct UpdateMouseHandler {
    Mouse* mouse;
    bool operator()(Screen& screen);
};

// ---- snow

struct Snowflake {
    int32_t spriteId;
    int32_t drift;  // horizontal step of the last period, within -speed … speed
    int32_t speed;  // vertical step per period, 1 … 4
    int32_t baseOpacity;
    std::shared_ptr<ISprite> sprite;
};

// Flake opacity by id mod 4.
inline constexpr uint8_t opacityByLayer[4] = {32, 64, 128, 192};

// Creates the 900 flakes (plane 0, ids 100 … 999, z 500) from the calling
// thread's rand() sequence and registers AnimateSnow.
void setupSnow(Screen& screen);

struct AnimateSnow {
    std::vector<Snowflake> flakes;
    bool operator()(Screen& screen);
};

// ---- frame rate

struct FpsCounterState {
    static constexpr uint32_t kSlots = 64;

    // Records a period that started a frame at pacer time now and returns the
    // frames per second over the samples present (0.0 without any).
    double record(uint32_t now);

    uint32_t nextSlot = 0;  // 0 … 64; 64 wraps to 0 at the next write
    uint32_t lastTime = 0;  // 0: no frame started yet
    int32_t samples[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// "%.3f fps : screen(%u)" with the plane number 1 or 2.
std::string fpsText(double fps, unsigned plane);

// Creates the font and registers ShowFps.
void setupFpsDisplay(Screen& screen);

struct ShowFps {
    FpsCounterState state;
    std::shared_ptr<IFont> font;
    bool operator()(Screen& screen);
    // The work of one period, given what the pacer reports.
    bool show(Screen& screen, bool frameStarted, uint32_t now);
};

// ---- plane transitions

struct TransitionState {
    bool rising = false;
    // Entry 0 is empty (a plain cross-fade); entry k is "trans%d.png" of k - 1.
    std::vector<std::shared_ptr<IImage>> masks;
    uint32_t nextMask = 0;
};

// The mask list: the empty entry, then "trans0.png", "trans1.png", … up to the
// first file that fails to load. Masks that decode to another format are
// turned into grey levels, since the transition reads one level byte per pixel.
std::vector<std::shared_ptr<IImage>> loadTransitionMasks();

// Registers RunTransition over loadTransitionMasks().
void setupTransitions(Screen& screen);

struct RunTransition {
    TransitionState state;
    bool operator()(Screen& screen);
};

// ---- bouncing images

struct BounceState {
    // dirs[i] for plane-1 sprite 11 + i: [0] non-zero moving right, [1] non-zero moving down.
    uint8_t dirs[2][2] = {{1, 1}, {1, 1}};
};

struct BounceSprites {
    BounceState state;
    bool operator()(Screen& screen);
};

// ---- particle trail

struct ParticleTrailState {
    const Mouse* mouse;  // the scene's, not owned
    std::shared_ptr<IImage> particle;
    int32_t lastX;
    int32_t lastY;
    std::shared_ptr<IImage> particle2;
};

// Loads "particle.png" and "particle2.png" and registers TrailParticles,
// starting the trail at the mouse's last known position.
void setupParticles(Screen& screen, const Mouse& mouse);

struct TrailParticles {
    ParticleTrailState state;
    bool operator()(Screen& screen);
};

// Drops every particle (id 10100) whose opacity is 0, hiding it first; the
// other entries keep their order.
void removeFadedParticles(SpriteManager& manager);
// Fades a particle by 4 and grows it by 4 pixels each way around its centre.
void fadeParticle(ISprite& sprite);

}  // namespace tavrin

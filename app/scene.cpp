/*
 * Owns one window's screen: the constructor takes the device context, reads the mouse, sizes a
 * Screen to the client area, fills it through buildScene and only then starts rendering.
 * buildScene lays out both planes' fixed sprites and registers the handlers in run order; the
 * destructor stops rendering before the screen and the device context go.
 */
#include "app/scene.h"

#include "app/handlers.h"
#include "app/load_image.h"
#include "core/lock.h"
#include "platform/gdi.h"
#include "platform/user32.h"
#include "screen/screen.h"
#include "screen/sprite.h"
#include "sound/sound_manager.h"

using namespace tavrin;

Scene::Scene(HWND sceneWindow) : window(sceneWindow), dc(GetDC(sceneWindow)) {
    try {
        build();
    } catch (...) {
        // The screen was made from dc, so it goes first.
        screen.reset();
        ReleaseDC(window, dc);
        throw;
    }
}

void Scene::build() {
    mouse.window = window;
    // Read before buildScene, so the particle trail starts at the real cursor position; a failure
    // here aborts construction.
    mouse.update();
    RECT client{};
    GetClientRect(window, &client);
    screen = std::make_shared<Screen>(dc, client.right - client.left, client.bottom - client.top);
    buildScene(screen.get(), mouse);
    screen->start();
}

void buildScene(Screen* screen, Mouse& mouse) {
    const int width = screen->getWidth();
    const int height = screen->getHeight();

    // Plane 0: white background, red square, a diagonal of 50 translucent
    // pictures whose opacities alternate in parity, and a green glass square.
    std::shared_ptr<ISprite> sprite = screen->createFillRectSprite(0, Rect{0, 0, width, height}, 0, Color{Rgb, 255, 255, 255, 0});
    sprite->show();
    sprite = screen->createFillRectSprite(10, Rect{50, 50, 160, 160}, 2, Color{Rgb, 255, 0, 0, 0});
    sprite->show();
    std::shared_ptr<IImage> imageA = loadImage("load.gra");
    for (int i = 0; i < 50; ++i) {
        sprite = screen->createImageSprite(0, 11 + i, 75 + 5 * i, 75 + 5 * i, 3 + i, imageA);
        // Even i gives 128, odd i gives 129.
        sprite->setOpacity(static_cast<uint8_t>(128 + i % 2));
        sprite->show();
    }
    sprite = screen->createFillRectSprite(50, Rect{100, 100, 200, 200}, 100, Color{Rgba, 0, 255, 0, 60});
    sprite->show();

    // Plane 1: two bouncing pictures over the picture stretched to the full width.
    std::shared_ptr<IImage> imageB = loadImage("load.gra");
    const int widthB = imageB->getWidth();
    const int heightB = imageB->getHeight();
    sprite = screen->createImageSprite(1, 11, 0, 0, 4, imageB);
    sprite->setOpacity(128);
    sprite->show();
    // Sprite 12 starts at the bottom-right limit, so with its directions starting right and down
    // it turns on the first period.
    sprite = screen->createImageSprite(1, 12, width - widthB, height - heightB, 5, imageB);
    sprite->setOpacity(128);
    sprite->show();
    sprite = screen->createImageSprite(1, 0, 0, 0, 0, imageB);
    if (auto stretched = std::dynamic_pointer_cast<ImageSprite>(sprite)) {
        const uint32_t displayedHeight =
            static_cast<uint32_t>(heightB) * static_cast<uint32_t>(width) / static_cast<uint32_t>(widthB);
        stretched->setSize(width, static_cast<int>(displayedHeight));
        stretched->setSmooth(1);
    }
    sprite->show();

    // The order of registration is the order they run in every period.
    screen->addFrameHandler(UpdateMouseHandler{&mouse});
    setupSnow(*screen);
    setupFpsDisplay(*screen);
    setupTransitions(*screen);
    screen->addFrameHandler(BounceSprites{});
    setupParticles(*screen, mouse);
}

Scene::~Scene() {
    // Each step has its own try, so a throwing step does not skip the rest.
    try {
        if (screen) screen->stop();
    } catch (...) {
    }
    try {
        screen.reset();
    } catch (...) {
    }
    try {
        ReleaseDC(window, dc);
    } catch (...) {
    }
}

void Scene::paint() {
    ScreenLock lock(screen.get());
    screen->invalidateAllPlanes();
}

void playClickSound() {
    std::shared_ptr<ISound> sound = SoundManager::getInstance()->getSound(0);
    if (!sound) return;
    sound->stop();
    sound->rewind();
    sound->start();
}

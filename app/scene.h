// The demonstration: the fixed picture, the six frame handlers and the screen
// they run on, for one window.
#pragma once

#include <memory>

#include "app/mouse.h"
#include "platform/types.h"

namespace tavrin {
class Screen;
}

class Scene {
public:
    // On the window thread, inside WM_CREATE. Throws what a failing data file
    // or system call throws; the device context is returned then too.
    explicit Scene(HWND window);
    // Stops and joins the render thread before the screen is released; never throws.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // WM_PAINT: both planes are redrawn whole by the next frame.
    void paint();

    HWND window;
    HDC dc;
    std::shared_ptr<tavrin::Screen> screen;
    tavrin::Mouse mouse;

private:
    void build();
};

// The fixed picture and the six frame handlers, built on a screen that is not
// started yet; mouse is the one the handlers share. The benchmarks build the
// same scene offscreen.
void buildScene(tavrin::Screen* screen, tavrin::Mouse& mouse);

// WM_LBUTTONDOWN: restarts sound 0 from its beginning, when there is one.
void playClickSound();

// Finding a top-level window by its caption and reading its pixels, for the
// demo script's screenshot and the end-to-end tests.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::capture {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top to bottom

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Every window below the root (any depth) whose WM_NAME is name.
std::vector<Window> findWindows(Display* display, const std::string& name);

// The window's client pixels; false when the window cannot be read (gone, unmapped).
bool captureWindow(Display* display, Window window, Picture& picture);
// Whether the window is mapped and viewable; false, not an X error, for a
// window that has gone.
bool isViewable(Display* display, Window window);

// An 8-bit RGB PNG; false on any failure.
bool writePng(const std::string& path, const Picture& picture);

}  // namespace tavrin::capture

/*
 * Finds windows by caption, reads a window's pixels into a Picture and writes a Picture out as a
 * PNG. findWindows walks the whole window tree from the root, and captureWindow turns the visible
 * client area into 0xRRGGBB pixels that writePng then encodes. Every X request that may target a
 * vanished window runs between installing ignoreErrors and an XSync that flushes the resulting
 * errors before the previous handler is put back, so a window closing mid-call yields a false or
 * empty result instead of ending the process.
 */
#include "tools/screenshot/x11_capture.h"

#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>

namespace tavrin::capture {

namespace {

// Depth-first and pre-order, so a window is listed before its descendants; names must match
// exactly, and unnamed windows are only searched through.
void collect(Display* display, Window window, const std::string& name, std::vector<Window>& found) {
    char* windowName = nullptr;
    if (XFetchName(display, window, &windowName) && windowName != nullptr) {
        if (name == windowName) found.push_back(window);
        XFree(windowName);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A window that has gone fails the query, and its subtree is skipped.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) collect(display, children[i], name, found);
    if (children != nullptr) XFree(children);
}

// Scales one channel of a pixel to 0 … 255 by its mask.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    // Shifts the mask down to its lowest set bit, e.g. an RGB565 red mask 0xF800 gives shift 11
    // and mask 0x1F, so a value of 16 scales to 16*255/31 = 131 and 31 to 255.
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    const unsigned long value = (pixel >> shift) & mask;
    return static_cast<uint32_t>(mask == 0xFF ? value : value * 255 / mask);
}

// Returning normally keeps Xlib's default handler, which ends the program, from running.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

bool encode(png_structp png, png_infop info, FILE* file, const Picture& picture, png_bytepp rows) {
    // libpng jumps back here on any error, so the writing steps below report failure by returning
    // false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<Window> findWindows(Display* display, const std::string& name) {
    std::vector<Window> found;
    // A window may vanish while the tree is walked.
    auto* previous = XSetErrorHandler(ignoreErrors);
    collect(display, DefaultRootWindow(display), name, found);
    // Errors from collect's requests arrive asynchronously; syncing while ignoreErrors is still
    // installed makes sure they are swallowed here.
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

bool isViewable(Display* display, Window window) {
    auto* previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes{};
    const bool viewable = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    XSync(display, False);
    XSetErrorHandler(previous);
    return viewable;
}

bool captureWindow(Display* display, Window window, Picture& picture) {
    auto* previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    // Unmapped windows are rejected up front, because reading their pixels is itself an X error.
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (image == nullptr) return false;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // XGetPixel handles the image's depth and byte order; the masks then place each
            // channel.
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 | channel(p, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

bool writePng(const std::string& path, const Picture& picture) {
    std::vector<unsigned char> bytes(static_cast<size_t>(picture.width) * picture.height * 3);
    // The row pointers point into bytes, which must outlive encode.
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        unsigned char* row = &bytes[static_cast<size_t>(y) * picture.width * 3];
        rows[static_cast<size_t>(y)] = row;
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.at(x, y);
            row[3 * x] = static_cast<unsigned char>(p >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p);
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok = png != nullptr && info != nullptr && encode(png, info, file, picture, rows.data());
    // Passes null for whichever structure was never created, so partial setup is still released.
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    // The file is closed even when encoding failed, and a failing close also counts as failure,
    // since buffered data may be lost.
    return std::fclose(file) == 0 && ok;
}

}  // namespace tavrin::capture

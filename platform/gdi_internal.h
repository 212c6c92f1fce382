// Internal: the objects behind HDC and HGDIOBJ values. Not for subsystem code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/types.h"

namespace platform {

struct GdiObject {
    enum class Kind { Font, Brush, Bitmap };
    GdiObject(Kind k, bool isStock) : kind(k), stock(isStock) {}
    virtual ~GdiObject() = default;
    const Kind kind;
    const bool stock;
};

// 32-bit pixels, bytes B, G, R and a fourth byte; pixels is the top row.
struct Surface {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    ptrdiff_t pitch = 0;   // in pixels, from one row to the one below it
    uint32_t fourth = 0;   // what every written pixel carries in its fourth byte
};

// What a window DC presents into; provided by the windowing code. Both calls
// come with the context's presentMutex held, from any thread.
struct PresentTarget {
    virtual ~PresentTarget() = default;
    // The pixels to write; false when the window cannot be drawn to.
    virtual bool beginPresent(Surface& surface) = 0;
    // Shows the changed rectangle of the surface (clipped to it, not empty).
    virtual bool endPresent(const RECT& changed) = 0;
};

// A 32-bit device-independent bitmap; memory contexts draw into it. Every
// object of kind Bitmap is one (the stock 1 × 1 bitmap too).
struct DibBitmap : GdiObject {
    DibBitmap(int w, int h, bool isTopDown, bool isStock)
        : GdiObject(Kind::Bitmap, isStock),
          width(w),
          height(h),
          topDown(isTopDown),
          pixels(new uint32_t[static_cast<size_t>(w) * static_cast<size_t>(h)]()) {}
    const int width;
    const int height;
    const bool topDown;  // else row 0 in memory is the bottom row
    std::unique_ptr<uint32_t[]> pixels;
};

struct DeviceContext {
    enum class Kind { Screen, Window, Memory };
    explicit DeviceContext(Kind k) : kind(k) {}
    const Kind kind;
    HWND window = nullptr;
    GdiObject* font = nullptr;    // never null once made: a stock font at first
    GdiObject* bitmap = nullptr;  // memory contexts: a stock 1 × 1 bitmap at first
    GdiObject* brush = nullptr;
    // Presents may come from any thread; they are serialised per context.
    std::mutex presentMutex;
    std::shared_ptr<PresentTarget> target;
};

// Registry lookups: null for handles that are not live objects of that type.
DeviceContext* lookupDc(HDC dc);
GdiObject* lookupGdiObject(HGDIOBJ object);
// Registers a new object and returns its handle.
HGDIOBJ registerGdiObject(GdiObject* object);
GdiObject* stockObject(GdiObject::Kind kind);

// Window contexts: the windowing code installs the function that gives a
// window's present target (null result: the window is unknown).
using WindowTargetFactory = std::shared_ptr<PresentTarget> (*)(HWND window);
void setWindowTargetFactory(WindowTargetFactory factory);

// Whether a face name (UTF-8) asks for a proportional Japanese Gothic: a "P",
// perhaps followed by one space, right before "Gothic" (any case) or
// "ゴシック", full-width Latin letters and spaces read as their ASCII forms
// ("ＭＳ Ｐゴシック", "MS PGothic", "UmePlus P Gothic").
bool asksForProportionalGothic(const std::string& faceName);

}  // namespace platform

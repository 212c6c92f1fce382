// Internal: the objects behind HDC and HGDIOBJ values. Not for subsystem code.
#pragma once

#include <memory>
#include <mutex>

#include "platform/types.h"

namespace platform {

struct GdiObject {
    enum class Kind { Font, Brush, Bitmap };
    GdiObject(Kind k, bool isStock) : kind(k), stock(isStock) {}
    virtual ~GdiObject() = default;
    const Kind kind;
    const bool stock;
};

// What a window DC presents into; provided by the windowing code.
struct PresentTarget {
    virtual ~PresentTarget() = default;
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

}  // namespace platform

/*
 * Keeps the registries behind the GDI-style handles: every live device context and GDI object is a
 * raw pointer in a set guarded by gdiMutex, and each handle passed in is checked against its set
 * before it is used. New contexts start with the three stock objects selected, and an object can
 * be deleted only while no registered context holds it. Window contexts need a present target from
 * the factory installed by setWindowTargetFactory, so that call must come before GetDC with a
 * window.
 */
#include <mutex>
#include <unordered_set>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel32.h"

namespace platform {

namespace {
std::mutex gdiMutex;
std::unordered_set<DeviceContext*>& contexts() {
    // Allocated once and never destroyed, so it stays valid through static destruction.
    static auto* set = new std::unordered_set<DeviceContext*>();
    return *set;
}
std::unordered_set<GdiObject*>& objects() {
    static auto* set = new std::unordered_set<GdiObject*>();
    return *set;
}
WindowTargetFactory windowTargetFactory = nullptr;

GdiObject* makeStock(GdiObject::Kind kind) {
    // A fresh memory context holds a 1 × 1 bitmap, as on Windows.
    GdiObject* object = kind == GdiObject::Kind::Bitmap ? new DibBitmap(1, 1, true, true)
                                                        : new GdiObject(kind, true);
    // Called only from stockObject's static initialisers, which C++ runs once per object even when
    // several threads make the first call together.
    std::lock_guard<std::mutex> lock(gdiMutex);
    objects().insert(object);
    return object;
}

HDC registerDc(DeviceContext* dc) {
    // The stock objects are fetched before gdiMutex is taken: their first creation in makeStock
    // locks gdiMutex itself, and std::mutex is not recursive.
    dc->font = stockObject(GdiObject::Kind::Font);
    dc->bitmap = stockObject(GdiObject::Kind::Bitmap);
    dc->brush = stockObject(GdiObject::Kind::Brush);
    std::lock_guard<std::mutex> lock(gdiMutex);
    contexts().insert(dc);
    return reinterpret_cast<HDC>(dc);
}

// Returns false when the context was already removed, so of two threads releasing one handle only
// one goes on to delete it.
bool unregisterDc(DeviceContext* dc) {
    std::lock_guard<std::mutex> lock(gdiMutex);
    return contexts().erase(dc) != 0;
}
}  // namespace

// The first call of any kind creates all three stock objects; any kind other than Font and Brush
// gets the bitmap.
GdiObject* stockObject(GdiObject::Kind kind) {
    static GdiObject* font = makeStock(GdiObject::Kind::Font);
    static GdiObject* brush = makeStock(GdiObject::Kind::Brush);
    static GdiObject* bitmap = makeStock(GdiObject::Kind::Bitmap);
    switch (kind) {
        case GdiObject::Kind::Font: return font;
        case GdiObject::Kind::Brush: return brush;
        default: return bitmap;
    }
}

DeviceContext* lookupDc(HDC dc) {
    auto* candidate = reinterpret_cast<DeviceContext*>(dc);
    std::lock_guard<std::mutex> lock(gdiMutex);
    return contexts().count(candidate) != 0 ? candidate : nullptr;
}

GdiObject* lookupGdiObject(HGDIOBJ object) {
    auto* candidate = static_cast<GdiObject*>(object);
    std::lock_guard<std::mutex> lock(gdiMutex);
    return objects().count(candidate) != 0 ? candidate : nullptr;
}

HGDIOBJ registerGdiObject(GdiObject* object) {
    std::lock_guard<std::mutex> lock(gdiMutex);
    objects().insert(object);
    return object;
}

void setWindowTargetFactory(WindowTargetFactory factory) {
    std::lock_guard<std::mutex> lock(gdiMutex);
    windowTargetFactory = factory;
}

}  // namespace platform

using namespace platform;

HDC GetDC(HWND window) {
    if (window == nullptr) return registerDc(new DeviceContext(DeviceContext::Kind::Screen));
    WindowTargetFactory factory;
    {
        std::lock_guard<std::mutex> lock(gdiMutex);
        factory = windowTargetFactory;
    }
    // The factory was copied out under gdiMutex and is called with no lock held; a missing factory
    // or a null target fails the call.
    std::shared_ptr<PresentTarget> target = factory != nullptr ? factory(window) : nullptr;
    if (target == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* dc = new DeviceContext(DeviceContext::Kind::Window);
    dc->window = window;
    dc->target = std::move(target);
    return registerDc(dc);
}

int ReleaseDC(HWND window, HDC handle) {
    DeviceContext* dc = lookupDc(handle);
    // Only screen and window contexts are released here, and only with the same window they were
    // obtained for; memory contexts go through DeleteDC.
    if (dc == nullptr || dc->kind == DeviceContext::Kind::Memory || dc->window != window) return 0;
    if (!unregisterDc(dc)) return 0;
    delete dc;
    return 1;
}

HDC CreateCompatibleDC(HDC handle) {
    // A null handle is allowed; any other must be a live context, though the new memory context
    // takes nothing from it.
    if (handle != nullptr && lookupDc(handle) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return registerDc(new DeviceContext(DeviceContext::Kind::Memory));
}

BOOL DeleteDC(HDC handle) {
    DeviceContext* dc = lookupDc(handle);
    if (dc == nullptr || dc->kind != DeviceContext::Kind::Memory || !unregisterDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete dc;
    return TRUE;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    DeviceContext* dc = lookupDc(handle);
    GdiObject* selected = lookupGdiObject(object);
    if (dc == nullptr || selected == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    GdiObject** slot;
    // Bitmaps and any kind other than Font and Brush go into the bitmap slot.
    switch (selected->kind) {
        case GdiObject::Kind::Font: slot = &dc->font; break;
        case GdiObject::Kind::Brush: slot = &dc->brush; break;
        default: slot = &dc->bitmap; break;
    }
    // A present into a memory context reads its bitmap under this lock.
    std::lock_guard<std::mutex> lock(dc->presentMutex);
    GdiObject* previous = *slot;
    *slot = selected;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiObject* gdiObject = lookupGdiObject(object);
    if (gdiObject == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Stock objects report success and stay registered.
    if (gdiObject->stock) return TRUE;
    {
        std::lock_guard<std::mutex> lock(gdiMutex);
        // An object still selected into a context stays alive: deleting it
        // would leave the context pointing at freed memory.
        for (DeviceContext* dc : contexts()) {
            if (dc->font == gdiObject || dc->bitmap == gdiObject || dc->brush == gdiObject) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
        }
        objects().erase(gdiObject);
    }
    delete gdiObject;
    return TRUE;
}

HGDIOBJ GetStockObject(int object) {
    // The default brush of a context is the white one.
    if (object == WHITE_BRUSH) return stockObject(GdiObject::Kind::Brush);
    // Every other stock index fails.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

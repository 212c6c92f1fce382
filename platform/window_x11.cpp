// Windows, messages and the cursor on Xlib.
//
// The window thread owns the event connection: it creates and destroys the
// native windows and reads their events in GetMessageW. Everything other
// threads may ask (client size, device contexts, cursor position) is answered
// from the window records or on the query connection, never by the window
// thread.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel32.h"
#include "platform/mmtime.h"
#include "platform/user32.h"
#include "platform/x11_internal.h"

namespace platform {
namespace {

using x11::Connection;

// A registered class: the caller's WNDCLASSW copied with its string pointers cleared, the name
// kept in name, and the atom RegisterClassW returned.
struct WindowClass {
    std::wstring name;
    WNDCLASSW attributes;
    ATOM atom;
};

// Held by shared_ptr, so a thread that looked a window up keeps a usable record even after
// removeWindow drops it from the map.
struct WindowRecord {
    Window native = 0;
    WNDPROC procedure = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    DWORD style = 0;
    // Set once in CreateWindowExW; GetClientRect and windowTarget answer from these.
    int width = 0;  // client area
    int height = 0;
    GC eraseGc = nullptr;
    // Shared with every WindowTarget made for this window; removeWindow stores false, which makes
    // their presents fail.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Window thread only.
    bool visible = false;
    // Starts true with update covering the whole client area, so the first GetMessageW after
    // ShowWindow yields WM_PAINT.
    bool invalid = true;  // needs WM_PAINT
    bool erase = true;    // needs its background erased
    RECT update{};
    bool destroying = false;
};

std::mutex stateMutex;  // guards the maps below; never held while calling out
std::map<std::wstring, std::shared_ptr<WindowClass>>& classes() {
    // Allocated and never deleted, so calls made during static destruction still find a valid map.
    static auto* map = new std::map<std::wstring, std::shared_ptr<WindowClass>>();
    return *map;
}
std::unordered_map<HWND, std::shared_ptr<WindowRecord>>& windows() {
    static auto* map = new std::unordered_map<HWND, std::shared_ptr<WindowRecord>>();
    return *map;
}
// Atoms are WORD values counting up from 0xC000; CreateWindowExW takes any class name pointer up
// to 0xFFFF as one.
ATOM nextAtom = 0xC000;

// The window thread's queue of input and posted messages.
std::deque<MSG>& messageQueue() {
    static auto* queue = new std::deque<MSG>();
    return *queue;
}
// thread_local: only GetMessageW on the thread that called PostQuitMessage returns WM_QUIT.
thread_local bool quitPosted = false;
thread_local int quitCode = 0;

struct Atoms {
    Atom protocols = 0;
    Atom deleteWindow = 0;
    Atom netWmName = 0;
    Atom utf8String = 0;
};
// Interned on the first CreateWindowExW, together with arrowCursor.
Atoms atoms;
Cursor arrowCursor = 0;
// LoadCursorW returns this variable's address as the arrow cursor's handle; CreateWindowExW only
// checks the handle against null.
char arrowToken;

std::shared_ptr<WindowRecord> findWindow(HWND window) {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = windows().find(window);
    return found != windows().end() ? found->second : nullptr;
}

// Linear search over all records; null when the native window is not, or no longer, known.
HWND findNative(Window native) {
    std::lock_guard<std::mutex> lock(stateMutex);
    for (auto& entry : windows()) {
        if (entry.second->native == native) return entry.first;
    }
    return nullptr;
}

// Installed as the window target factory. The target takes the client size at creation time and
// the record's alive flag; a destroyed window yields null.
std::shared_ptr<PresentTarget> windowTarget(HWND window) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr || !record->alive->load()) return nullptr;
    return x11::makeWindowTarget(record->native, record->width, record->height, record->alive);
}

// The frame that AdjustWindowRect adds around a client area.
RECT frameOf(DWORD style, bool menu) {
    // Frame per side: 8 for a thick frame, 3 for a caption or dialog frame, 1 for a plain border;
    // a caption adds 23 and a menu 20 to the top. WS_OVERLAPPEDWINDOW gives 8 at left, right and
    // bottom and 31 at the top, so a 640 by 480 client grows to 656 by 519.
    int border = 0;
    if (style & WS_THICKFRAME) {
        border = 8;
    } else if (style & (WS_CAPTION | WS_DLGFRAME)) {
        border = 3;
    } else if (style & WS_BORDER) {
        border = 1;
    }
    // WS_CAPTION is WS_BORDER | WS_DLGFRAME, so only both bits together count as a caption.
    int caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return RECT{border, border + caption + (menu ? 20 : 0), border, border};
}

std::string toUtf8(LPCWSTR text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != 0; ++text) {
        // Each wchar_t is taken as one code point; surrogates and values above 0x10FFFF become
        // U+FFFD, and U+00E9 encodes as 0xC3 0xA9.
        auto c = static_cast<uint32_t>(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Characters above 0xFF become '?'; a null text gives an empty string.
std::string toLatin1(LPCWSTR text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out += static_cast<uint32_t>(*text) < 0x100 ? static_cast<char>(*text) : '?';
    }
    return out;
}

// WM_NAME gets the Latin-1 form through XStoreName; _NET_WM_NAME gets the full UTF-8 text for
// window managers that read it.
void setCaption(Display* display, Window native, LPCWSTR caption) {
    std::string latin1 = toLatin1(caption);
    XStoreName(display, native, latin1.c_str());
    std::string utf8 = toUtf8(caption);
    XChangeProperty(display, native, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
}

// Calls the window procedure directly on the calling thread; an unknown handle returns 0 without
// calling anything.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr) return 0;
    return record->procedure(window, message, wParam, lParam);
}

// x goes to the low word and y to the high word, each cut to 16 bits: x 10 and y -1 give
// 0xFFFF000A.
LPARAM pointParam(int x, int y) {
    return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(x)) |
                               (static_cast<DWORD>(static_cast<WORD>(y)) << 16));
}

// Removes the native window and the record; the window's contexts stop presenting.
void removeWindow(HWND window, const std::shared_ptr<WindowRecord>& record) {
    // alive is cleared first so presents stop before the native window goes; dropping the window's
    // queued messages keeps GetMessageW from returning its handle afterwards.
    record->alive->store(false);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        windows().erase(window);
        auto& queue = messageQueue();
        for (auto it = queue.begin(); it != queue.end();) {
            it = it->hwnd == window ? queue.erase(it) : it + 1;
        }
    }
    Connection& connection = x11::eventConnection();
    std::lock_guard<std::mutex> lock(connection.mutex);
    if (record->eraseGc != nullptr) XFreeGC(connection.display, record->eraseGc);
    XDestroyWindow(connection.display, record->native);
    XFlush(connection.display);
}

// Turns one X event into window state or a queued message.
void translateEvent(const XEvent& event) {
    switch (event.type) {
        case Expose: {
            HWND window = findNative(event.xexpose.window);
            std::shared_ptr<WindowRecord> record = findWindow(window);
            if (record == nullptr) return;
            RECT exposed{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                         event.xexpose.y + event.xexpose.height};
            // Exposures accumulate into one bounding rectangle until BeginPaint clears invalid:
            // (0,0,100,50) and then (50,20,200,80) leave update at (0,0,200,80).
            if (!record->invalid) {
                record->update = exposed;
            } else {
                record->update.left = std::min(record->update.left, exposed.left);
                record->update.top = std::min(record->update.top, exposed.top);
                record->update.right = std::max(record->update.right, exposed.right);
                record->update.bottom = std::max(record->update.bottom, exposed.bottom);
            }
            record->invalid = true;
            record->erase = true;
            return;
        }
        case ButtonPress: {
            // Only the left button produces a message; lParam holds window coordinates and pt
            // holds root coordinates.
            if (event.xbutton.button != Button1) return;
            HWND window = findNative(event.xbutton.window);
            if (window == nullptr) return;
            MSG message{window,        WM_LBUTTONDOWN,
                        MK_LBUTTON,    pointParam(event.xbutton.x, event.xbutton.y),
                        timeGetTime(), POINT{event.xbutton.x_root, event.xbutton.y_root}};
            std::lock_guard<std::mutex> lock(stateMutex);
            messageQueue().push_back(message);
            return;
        }
        case ClientMessage: {
            // Only a WM_PROTOCOLS message carrying WM_DELETE_WINDOW, which a window manager sends
            // when the user closes the window, becomes WM_CLOSE.
            if (event.xclient.message_type != atoms.protocols || event.xclient.format != 32 ||
                static_cast<Atom>(event.xclient.data.l[0]) != atoms.deleteWindow) {
                return;
            }
            HWND window = findNative(event.xclient.window);
            if (window == nullptr) return;
            MSG message{window, WM_CLOSE, 0, 0, timeGetTime(), POINT{0, 0}};
            std::lock_guard<std::mutex> lock(stateMutex);
            messageQueue().push_back(message);
            return;
        }
        default:
            return;
    }
}

// Queued messages leave in arrival order.
bool takeQueued(MSG* message) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (messageQueue().empty()) return false;
    *message = messageQueue().front();
    messageQueue().pop_front();
    return true;
}

// WM_PAINT is made here rather than queued, so it comes only after all queued messages and repeats
// until BeginPaint clears invalid; with several invalid windows, the map's iteration order picks
// one.
bool takePaint(MSG* message) {
    std::lock_guard<std::mutex> lock(stateMutex);
    for (auto& entry : windows()) {
        const WindowRecord& record = *entry.second;
        if (record.visible && record.invalid && !record.destroying) {
            *message = MSG{entry.first, WM_PAINT, 0, 0, timeGetTime(), POINT{0, 0}};
            return true;
        }
    }
    return false;
}

// Reads the events already received, without waiting.
void drainEvents(Connection& connection) {
    // The connection lock is released before translateEvent, which takes stateMutex, so this path
    // never holds both.
    for (;;) {
        XEvent event;
        {
            std::lock_guard<std::mutex> lock(connection.mutex);
            if (XPending(connection.display) == 0) return;
            XNextEvent(connection.display, &event);
        }
        translateEvent(event);
    }
}

// XPeekEvent blocks until an event arrives but leaves it queued; the next drainEvents in
// GetMessageW reads it.
void waitForEvent(Connection& connection) {
    XEvent event;
    Display* display;
    {
        std::lock_guard<std::mutex> lock(connection.mutex);
        display = connection.display;
    }
    // Only the window thread reads events, so it may wait without the lock;
    // Xlib's own locking keeps the other calls on this connection safe.
    XPeekEvent(display, &event);
}

}  // namespace

// 0 for a handle with no record.
unsigned long x11::nativeWindow(HWND window) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    return record != nullptr ? record->native : 0;
}

}  // namespace platform

using namespace platform;

// The class name is copied into entry->name and the caller's string pointers are cleared, so
// nothing refers to the caller's memory after the call. A duplicate name fails without using up an
// atom.
ATOM RegisterClassW(const WNDCLASSW* windowClass) {
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto entry = std::make_shared<WindowClass>();
    entry->name = windowClass->lpszClassName;
    entry->attributes = *windowClass;
    entry->attributes.lpszClassName = nullptr;
    entry->attributes.lpszMenuName = nullptr;
    std::lock_guard<std::mutex> lock(stateMutex);
    if (classes().count(entry->name) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    entry->atom = nextAtom++;
    classes()[entry->name] = entry;
    return entry->atom;
}

// Widens the rectangle by frameOf's sizes on every side, so a client origin of (0, 0) moves to
// negative coordinates.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT frame = frameOf(style, menu != FALSE);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter) {
    if (parent != nullptr || menu != nullptr || className == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<WindowClass> windowClass;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // A pointer value up to 0xFFFF is an atom from RegisterClassW, found by scanning; anything
        // else is a class name looked up in the map.
        const auto atom = reinterpret_cast<uintptr_t>(className);
        if (atom <= 0xFFFF) {
            for (auto& entry : classes()) {
                if (entry.second->atom == atom) windowClass = entry.second;
            }
        } else {
            auto found = classes().find(className);
            if (found != classes().end()) windowClass = found->second;
        }
    }
    if (windowClass == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }

    auto record = std::make_shared<WindowRecord>();
    record->procedure = windowClass->attributes.lpfnWndProc;
    record->windowClass = windowClass;
    record->style = style;
    const RECT frame = frameOf(style, false);
    // CW_USEDEFAULT in width gives a 640 by 480 client and ignores height. Otherwise the outer
    // size loses frameOf's frame, leaving at least 1 pixel: 656 by 519 with WS_OVERLAPPEDWINDOW
    // gives 640 by 480.
    if (width == CW_USEDEFAULT) {
        record->width = 640;
        record->height = 480;
    } else {
        record->width = std::max(1, width - static_cast<int>(frame.left + frame.right));
        record->height = std::max(1, height - static_cast<int>(frame.top + frame.bottom));
    }
    record->update = RECT{0, 0, record->width, record->height};
    // An unplaced window starts at 0, 0 without USPosition, leaving its position to the window
    // manager.
    const bool placed = x != CW_USEDEFAULT;
    if (!placed) x = y = 0;

    {
        Connection& connection = x11::eventConnection();
        std::lock_guard<std::mutex> lock(connection.mutex);
        Display* display = connection.open();
        if (display == nullptr) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return nullptr;
        }
        // Runs once, on the first window: it interns the atoms used for captions and close
        // requests, creates the arrow cursor and installs windowTarget as the factory for window
        // targets.
        if (atoms.protocols == 0) {
            atoms.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
            atoms.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
            atoms.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
            atoms.utf8String = XInternAtom(display, "UTF8_STRING", False);
            arrowCursor = XCreateFontCursor(display, XC_left_ptr);
            setWindowTargetFactory(windowTarget);
        }
        XSetWindowAttributes attributes{};
        // No background: the window keeps its pixels until the next present
        // instead of flashing a colour on every exposure.
        attributes.background_pixmap = None;
        // Keeps the existing contents at the top-left corner when the window is resized.
        attributes.bit_gravity = NorthWestGravity;
        attributes.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;
        record->native = XCreateWindow(
            display, DefaultRootWindow(display), x, y, static_cast<unsigned>(record->width),
            static_cast<unsigned>(record->height), 0, CopyFromParent, InputOutput, CopyFromParent,
            CWBackPixmap | CWBitGravity | CWEventMask, &attributes);

        XSizeHints* hints = XAllocSizeHints();
        if (hints != nullptr) {
            // Without WS_THICKFRAME the minimum and maximum sizes are equal, which asks the window
            // manager for a fixed size.
            if (!(style & WS_THICKFRAME)) {
                hints->flags |= PMinSize | PMaxSize;
                hints->min_width = hints->max_width = record->width;
                hints->min_height = hints->max_height = record->height;
            }
            if (placed) {
                hints->flags |= USPosition;
                hints->x = x;
                hints->y = y;
            }
            XSetWMNormalHints(display, record->native, hints);
            XFree(hints);
        }
        setCaption(display, record->native, windowName);
        XSetWMProtocols(display, record->native, &atoms.deleteWindow, 1);
        // Any non-null class cursor shows the arrow, the only cursor LoadCursorW hands out.
        if (windowClass->attributes.hCursor != nullptr)
            XDefineCursor(display, record->native, arrowCursor);
        // A white GC that DefWindowProcW uses for WM_ERASEBKGND.
        record->eraseGc = XCreateGC(display, record->native, 0, nullptr);
        XSetForeground(display, record->eraseGc, WhitePixel(display, DefaultScreen(display)));
        XFlush(display);
    }

    // The handle is the record's address, unique while the map holds the record.
    HWND window = reinterpret_cast<HWND>(record.get());
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        windows()[window] = record;
    }

    // width and height are as passed, not the client size; x and y are 0 when CW_USEDEFAULT was
    // given.
    CREATESTRUCTW create{
        parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    LRESULT created;
    // A throwing WM_CREATE handler has the window removed without WM_DESTROY, and the exception is
    // passed on.
    try {
        created = sendMessage(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    } catch (...) {
        removeWindow(window, record);
        throw;
    }
    // A result of -1 from WM_CREATE destroys the window, which does send WM_DESTROY, and fails the
    // call.
    if (created == -1) {
        DestroyWindow(window);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

// Returns whether the window was visible before. Minimizing commands map the window and then
// iconify it; visible stays true then, so takePaint still serves its pending WM_PAINT.
BOOL ShowWindow(HWND window, int showCommand) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool wasVisible = record->visible;
    Connection& connection = x11::eventConnection();
    std::lock_guard<std::mutex> lock(connection.mutex);
    if (showCommand == SW_HIDE) {
        XUnmapWindow(connection.display, record->native);
        record->visible = false;
    } else {
        XMapWindow(connection.display, record->native);
        if (showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINIMIZED ||
            showCommand == SW_SHOWMINNOACTIVE) {
            XIconifyWindow(connection.display, record->native, DefaultScreen(connection.display));
        }
        record->visible = true;
    }
    XFlush(connection.display);
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sends WM_PAINT directly, skipping the queue; returns TRUE also when there was nothing to
    // paint.
    if (record->visible && record->invalid) sendMessage(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL DestroyWindow(HWND window) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A second call, for example from a WM_DESTROY or WM_CLOSE handler, returns TRUE without
    // sending WM_DESTROY again; destroying also stops takePaint for this window.
    if (record->destroying) return TRUE;
    record->destroying = true;
    // The native window outlives WM_DESTROY, also when the handler throws.
    struct Remover {
        HWND window;
        // A reference to the local record, which is destroyed only after this destructor runs.
        const std::shared_ptr<WindowRecord>& record;
        ~Remover() { removeWindow(window, record); }
    } remover{window, record};
    sendMessage(window, WM_DESTROY, 0, 0);
    return TRUE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (message == nullptr || window != nullptr || filterMin != 0 || filterMax != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Connection& connection = x11::eventConnection();
    {
        // In this file only CreateWindowExW opens the event connection.
        std::lock_guard<std::mutex> lock(connection.mutex);
        if (connection.display == nullptr) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return -1;
        }
    }
    // Order on each pass: a posted quit, then events already received, then queued messages, then
    // WM_PAINT; only when all of them are empty does it block for the next event.
    for (;;) {
        if (quitPosted) {
            quitPosted = false;
            *message =
                MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0, timeGetTime(), POINT{0, 0}};
            return 0;
        }
        drainEvents(connection);
        if (takeQueued(message) || takePaint(message)) return TRUE;
        waitForEvent(connection);
    }
}

// No keyboard messages exist here, so there is nothing to translate.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
    // WM_QUIT has no window and is not dispatched.
    if (message == nullptr || message->hwnd == nullptr) return 0;
    return sendMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        // BeginPaint clears invalid, so a procedure that leaves WM_PAINT to this case stops
        // receiving it.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND: {
            std::shared_ptr<WindowRecord> record = findWindow(window);
            if (record == nullptr || record->windowClass->attributes.hbrBackground == nullptr)
                return 0;
            // wParam is the device context from BeginPaint. The fill goes straight to the native
            // window and covers the whole client area, and 1 reports the background as erased.
            if (wParam == 0) return 0;
            // The only brush a class can name here is the white stock brush.
            Connection& connection = x11::eventConnection();
            std::lock_guard<std::mutex> lock(connection.mutex);
            XFillRectangle(connection.display, record->native, record->eraseGc, 0, 0,
                           static_cast<unsigned>(record->width),
                           static_cast<unsigned>(record->height));
            XFlush(connection.display);
            return 1;
        }
        default:
            return 0;
    }
}

void PostQuitMessage(int exitCode) {
    quitPosted = true;
    quitCode = exitCode;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr || paint == nullptr) {
        SetLastError(record == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HDC dc = GetDC(window);
    if (dc == nullptr) return nullptr;
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    // rcPaint is the accumulated exposed rectangle, or empty when nothing was invalid.
    paint->rcPaint = record->invalid ? record->update : RECT{0, 0, 0, 0};
    const bool erase = record->erase;
    // Cleared before WM_ERASEBKGND goes out, so takePaint stops offering this window and the next
    // exposure starts a new update rectangle.
    record->invalid = false;
    record->erase = false;
    record->update = RECT{};
    // fErase tells the caller that the background is still to be erased.
    if (erase)
        paint->fErase = sendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    // Releases the context that BeginPaint got from GetDC.
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

// Answered from the record without a server round trip, so any thread can call it.
BOOL GetClientRect(HWND window, RECT* rect) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr || rect == nullptr) {
        SetLastError(record == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = RECT{0, 0, record->width, record->height};
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // Only the system arrow, requested with a null instance, is known.
    if (instance == nullptr && name == IDC_ARROW) return reinterpret_cast<HCURSOR>(&arrowToken);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Uses the query connection so callers never wait on the window thread's connection; the
    // result is in root coordinates of the default screen.
    Connection& connection = x11::queryConnection();
    std::lock_guard<std::mutex> lock(connection.mutex);
    Display* display = connection.open();
    if (display == nullptr) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    Window root, child;
    int rootX, rootY, x, y;
    unsigned mask;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                       &mask)) {
        // The pointer is on another screen of the display.
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    *point = POINT{rootX, rootY};
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    std::shared_ptr<WindowRecord> record = findWindow(window);
    if (record == nullptr || point == nullptr) {
        SetLastError(record == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Connection& connection = x11::queryConnection();
    std::lock_guard<std::mutex> lock(connection.mutex);
    Display* display = connection.open();
    if (display == nullptr) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    Window child;
    int x, y;
    // XTranslateCoordinates returns False when the window is on a screen other than that of the
    // default root.
    const bool sameScreen = XTranslateCoordinates(
        display, DefaultRootWindow(display), record->native, point->x, point->y, &x, &y, &child);
    // A window destroyed meanwhile answers with an error, collected here.
    if (!connection.syncSucceeded() || !sameScreen) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *point = POINT{x, y};
    return TRUE;
}

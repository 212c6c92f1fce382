// The window as the X server sees it: geometry, caption, events turned into
// messages, presents on the screen, and cursor queries from other threads.
// gtest first: Xlib's macros (None, Bool, …) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "platform/x11_internal.h"

namespace {

// Client size of the test window, and the size of every back buffer that the presents use.
constexpr int kWidth = 1366;
constexpr int kHeight = 768;
constexpr DWORD kStyle = 0x02CA0000u;  // caption, system menu, minimize box, clip children

// One message as testProc received it, kept in arrival order in g_log.
struct Logged {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Window-thread state of the test window procedure.
std::vector<Logged> g_log;
// Per-test hook that testProc calls before its own handling; returning true makes testProc return
// the hook's result and skip the switch. SetUp and TearDown reset it.
std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> g_handler;
// The rcPaint of each WM_PAINT, taken between BeginPaint and EndPaint.
std::vector<RECT> g_paintRects;
// What WM_CREATE found while CreateWindowExW was still running; SetUp resets it just before
// creating the window.
struct CreateCheck {
    bool seen = false;
    bool dcWorks = false;
    RECT client{};
    bool screenToClientWorks = false;
    std::wstring caption;
} g_create;

// Every message is logged before the hook runs, so count() also sees messages that the hook
// answers.
LRESULT CALLBACK testProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_log.push_back({message, wParam, lParam});
    LRESULT result = 0;
    if (g_handler && g_handler(window, message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_CREATE: {
            g_create.seen = true;
            HDC dc = GetDC(window);
            // ReleaseDC gives 1 when the context was released, so a working context needs both a
            // non-null handle and that return value.
            g_create.dcWorks = dc != nullptr && ReleaseDC(window, dc) == 1;
            GetClientRect(window, &g_create.client);
            POINT point{0, 0};
            g_create.screenToClientWorks = ScreenToClient(window, &point) != FALSE;
            // For WM_CREATE, lParam points to the CREATESTRUCTW built from the CreateWindowExW
            // arguments, so lpszName is the caption passed there.
            g_create.caption = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName;
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            g_paintRects.push_back(paint.rcPaint);
            EndPaint(window, &paint);
            return 0;
        }
        // Leaves the background alone, so presented pixels survive repaints unless a test routes
        // WM_ERASEBKGND to DefWindowProcW.
        case WM_ERASEBKGND:
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

int count(UINT message) {
    int n = 0;
    // The bool comparison adds 0 or 1.
    for (const Logged& entry : g_log) n += entry.message == message;
    return n;
}

// A per-position pattern: blue is the low byte of x, green the low byte of y, and red is (x*7 + y)
// & 0xFF, under a non-zero top byte that comparisons mask off. For (101, 200): red is 907 & 0xFF =
// 139, green 200, blue 101.
uint32_t sourcePixel(int x, int y) {
    return 0xA5000000u | (static_cast<uint32_t>((x * 7 + y) & 0xFF) << 16) |
           (static_cast<uint32_t>(y & 0xFF) << 8) | static_cast<uint32_t>(x & 0xFF);
}

// The present of a changed rectangle of a top-down back buffer of the window's size.
int presentRect(HDC dc, const std::vector<uint32_t>& image, RECT r) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Four bytes per pixel with no row padding, since 1366*4 is already a multiple of 4.
    info.bmiHeader.biSizeImage = kWidth * 4 * kHeight;
    // The negative source height r.top - r.bottom flips the source rows against the destination
    // rows, so a top-down buffer shows unflipped. For r = {100, 200, 300, 250}: a 200x50
    // destination at (100, 200), with source x 100, y 251 and height -50; the tests expect 50
    // back, the rows drawn.
    return StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left,
                         r.bottom + 1, r.right - r.left, r.top - r.bottom, image.data(), &info,
                         DIB_RGB_COLORS, SRCCOPY);
}

// A full back buffer with every pixel set to one value.
std::vector<uint32_t> flatImage(uint32_t pixel) {
    return std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, pixel);
}

// Each test gets a freshly created, shown window and its own Xlib connection x_, through which it
// reads and drives the window as an outside client would.
class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* display = std::getenv("DISPLAY");
        // Without a display no class is registered, and SetUp then skips each test.
        if (display == nullptr || *display == 0) return;
        WNDCLASSW windowClass{};
        windowClass.style = CS_VREDRAW | CS_HREDRAW;
        windowClass.lpfnWndProc = testProc;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = L"Platform test class";
        // Each suite of this file comes here; the class stays registered.
        if (RegisterClassW(&windowClass) == 0) {
            ASSERT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
        }
    }

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no DISPLAY: start an X server (scripts/display.sh)";
        // ctest runs test programs in parallel, and every test window sits at
        // the same place on the shared display: screenshots of windows lying
        // on top of each other would read each other's pixels.
        std::string lockPath = "/tmp/veltrane-platform-window-tests";
        // One lock file per display: characters other than letters and digits become '_', so
        // DISPLAY ':0' gives a name ending in '_0'.
        for (const char* c = display; *c != 0; ++c)
            lockPath += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        displayLock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(displayLock_, 0) << lockPath;
        // Blocks until no other test program holds the lock; the lock is held until TearDown
        // closes the descriptor.
        ASSERT_EQ(flock(displayLock_, LOCK_EX), 0);
        // An X server without -noreset drops connections that arrive while it
        // resets after its last client left (the previous test program).
        for (int attempt = 0; attempt < 50 && x_ == nullptr; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            x_ = XOpenDisplay(nullptr);
        }
        ASSERT_NE(x_, nullptr) << "cannot open display " << display;
        // The globals are cleared before CreateWindowExW, because WM_CREATE writes g_create and
        // the log during that call.
        g_log.clear();
        g_paintRects.clear();
        g_handler = nullptr;
        g_create = CreateCheck{};

        RECT rect{0, 0, kWidth, kHeight};
        // AdjustWindowRect turns the wanted client size into the outer size, so the created
        // window's client area comes out kWidth by kHeight.
        ASSERT_TRUE(AdjustWindowRect(&rect, kStyle, FALSE));
        window_ = CreateWindowExW(0, L"Platform test class", L"Veltrane", kStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr) << "error " << GetLastError();
        // The X window behind the handle, which the test connection addresses directly.
        native_ = platform::x11::nativeWindow(window_);
        ASSERT_NE(native_, 0u);
        ShowWindow(window_, SW_SHOWDEFAULT);
        UpdateWindow(window_);
        XRaiseWindow(x_, native_);
        // The server maps the window asynchronously, so the test waits until the window is
        // viewable before reading or drawing.
        ASSERT_TRUE(waitFor([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(x_, native_, &attributes) &&
                   attributes.map_state == IsViewable;
        }));
        // settle() consumes the first exposure's paint; clearing the log afterwards leaves each
        // test only its own messages.
        settle();
        g_log.clear();
        g_paintRects.clear();
    }

    void TearDown() override {
        // When nativeWindow gives 0, the window counts as already destroyed by the test and
        // DestroyWindow is not called again.
        if (window_ != nullptr && platform::x11::nativeWindow(window_) != 0) DestroyWindow(window_);
        g_handler = nullptr;
        if (x_ != nullptr) XCloseDisplay(x_);
        // Closing the descriptor releases the display lock for the next test program.
        if (displayLock_ >= 0) close(displayLock_);
    }

    // Polls every 5 ms for up to 10 s and returns false on timeout, leaving the assertion to the
    // caller; it pumps no messages, so the condition must not depend on this thread's message
    // loop.
    static bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Runs the message loop until the condition holds.
    void pumpUntil(const std::function<bool()>& condition) {
        // The condition is checked before each message, so no message is read once it holds. A
        // GetMessageW result other than TRUE (WM_QUIT or an error) fails the assertion, which
        // returns from pumpUntil.
        while (!condition()) {
            MSG message;
            ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    void sendButton(unsigned button, int x, int y) {
        XEvent event{};
        event.xbutton.type = ButtonPress;
        event.xbutton.display = x_;
        event.xbutton.window = native_;
        event.xbutton.root = DefaultRootWindow(x_);
        event.xbutton.button = button;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.same_screen = True;
        // Sends a synthetic ButtonPress straight to the native window, with x and y relative to
        // the window; XSync ensures the server has it before the call returns.
        XSendEvent(x_, native_, False, ButtonPressMask, &event);
        XSync(x_, False);
    }

    // Exposes a rectangle and returns the WM_PAINT it leads to. A click sent
    // behind the exposure marks when every earlier event has been read: the
    // paint message follows as soon as the queue is empty.
    RECT exposeAndPaint(int x, int y, int w, int h) {
        // With exposures set to True, the server sends Expose for the cleared area; a width or
        // height of 0 extends to the window's edge, so exposeAndPaint(0, 0, 0, 0) exposes the
        // whole window.
        XClearArea(x_, native_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), True);
        sendButton(Button1, 1, 1);
        const int clicks = count(WM_LBUTTONDOWN);
        pumpUntil([&] { return count(WM_LBUTTONDOWN) > clicks; });
        const int paints = count(WM_PAINT);
        MSG message;
        EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
        EXPECT_EQ(message.message, WM_PAINT);
        EXPECT_EQ(message.hwnd, window_);
        DispatchMessageW(&message);
        // Returns an empty RECT when no WM_PAINT was dispatched; for (10, 20, 30, 40) the tests
        // expect {10, 20, 40, 60}.
        return count(WM_PAINT) > paints && !g_paintRects.empty() ? g_paintRects.back() : RECT{};
    }

    // Leaves no paint pending (the first exposure after mapping included).
    void settle() { exposeAndPaint(0, 0, 0, 0); }

    // A channel of a pixel of the display, scaled to 0..255.
    static uint32_t channel(unsigned long pixel, unsigned long mask) {
        // Shifts the mask down to its lowest set bit, then scales the field to 0..255: a 5-bit
        // field 0x1F holding 16 gives 16*255/31 = 131, while a full 8-bit field is returned
        // unchanged.
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        unsigned long value = (pixel >> shift) & mask;
        return static_cast<uint32_t>(mask == 0xFF ? value : value * 255 / mask);
    }

    // How a presented 0xRRGGBB reads back from the screen: itself on a 24-bit
    // display, each channel cut to its top bits on a shallower one.
    uint32_t asShown(uint32_t rgb) const {
        const Visual* visual = DefaultVisual(x_, DefaultScreen(x_));
        auto place = [](uint32_t value, unsigned long mask) {
            // top is the highest set bit of mask; the channel's 8 bits are moved so their top bit
            // lands there, and the rest is cut off. For a red mask of 0xF800, top is 15, so red
            // 0x33 becomes 0x3300 & 0xF800 = 0x3000, which channel() reads back as 6*255/31 = 49.
            int top = 63;
            while (top > 0 && (mask & (1ul << top)) == 0) --top;
            const unsigned long v = value & 0xFF;
            return (top >= 7 ? v << (top - 7) : v >> (7 - top)) & mask;
        };
        const unsigned long pixel = place(rgb >> 16, visual->red_mask) |
                                    place(rgb >> 8, visual->green_mask) |
                                    place(rgb, visual->blue_mask);
        return channel(pixel, visual->red_mask) << 16 | channel(pixel, visual->green_mask) << 8 |
               channel(pixel, visual->blue_mask);
    }

    // The window's pixels as 0xRRGGBB.
    std::vector<uint32_t> screenshot() {
        // Reads the client area as the server holds it; a null image fails the check and yields an
        // empty vector, which callers assert against.
        XImage* image = XGetImage(x_, native_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        EXPECT_NE(image, nullptr);
        std::vector<uint32_t> pixels;
        if (image == nullptr) return pixels;
        pixels.resize(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                pixels[static_cast<size_t>(y) * kWidth + x] = channel(p, image->red_mask) << 16 |
                                                              channel(p, image->green_mask) << 8 |
                                                              channel(p, image->blue_mask);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // Descriptor of the per-display lock file, -1 until SetUp opens it.
    int displayLock_ = -1;
    // Opened by SetUp with XOpenDisplay, so it is a connection of its own.
    Display* x_ = nullptr;
    HWND window_ = nullptr;
    Window native_ = 0;
};

// Everything checked here was recorded by testProc during CreateWindowExW in SetUp, before
// ShowWindow.
TEST_F(WindowTest, WmCreateArrivesInsideCreateWindowWithAWorkingHandle) {
    EXPECT_TRUE(g_create.seen);
    EXPECT_TRUE(g_create.dcWorks);
    EXPECT_EQ(g_create.client.right, kWidth);
    EXPECT_EQ(g_create.client.bottom, kHeight);
    EXPECT_TRUE(g_create.screenToClientWorks);
    EXPECT_EQ(g_create.caption, L"Veltrane");
}

TEST_F(WindowTest, ClientAreaCaptionAndFixedSize) {
    RECT client{};
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, kWidth);
    EXPECT_EQ(client.bottom, kHeight);

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x_, native_, &attributes));
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x_, native_, &hints, &supplied));
    // Equal minimum and maximum size hints are what keep the window at a fixed size.
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, kWidth);
    EXPECT_EQ(hints.max_width, kWidth);
    EXPECT_EQ(hints.min_height, kHeight);
    EXPECT_EQ(hints.max_height, kHeight);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(x_, native_, &name));
    EXPECT_STREQ(name, "Veltrane");
    XFree(name);

    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(x_, native_, XInternAtom(x_, "_NET_WM_NAME", False), 0, 64, False,
                                 XInternAtom(x_, "UTF8_STRING", False), &type, &format, &items,
                                 &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // The property data is not nul-terminated, so the string is built from items bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), "Veltrane");
    XFree(data);
}

TEST_F(WindowTest, ExposeBecomesWmPaintForTheExposedArea) {
    const RECT painted = exposeAndPaint(10, 20, 30, 40);
    EXPECT_EQ(painted.left, 10);
    EXPECT_EQ(painted.top, 20);
    EXPECT_EQ(painted.right, 40);
    EXPECT_EQ(painted.bottom, 60);
    // BeginPaint asked for the background to be erased first.
    EXPECT_EQ(count(WM_ERASEBKGND), 1);
}

TEST_F(WindowTest, DefaultEraseFillsWithTheClassBrush) {
    HDC dc = GetDC(window_);
    // Presents a dark frame first, so a white pixel afterwards can only come from the erase.
    presentRect(dc, flatImage(0x00102030u), RECT{0, 0, kWidth, kHeight});
    ReleaseDC(window_, dc);
    g_handler = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message != WM_ERASEBKGND) return false;
        result = DefWindowProcW(window, message, wParam, lParam);
        return true;
    };
    // Exposes the whole window; BeginPaint then sends WM_ERASEBKGND, which the hook passes to
    // DefWindowProcW to fill with the class's white brush.
    exposeAndPaint(0, 0, 0, 0);
    // The screen may lag behind the paint, so the pixel at (5, 5) is polled.
    EXPECT_TRUE(waitFor([&] { return screenshot()[5 * kWidth + 5] == 0xFFFFFFu; }));
}

TEST_F(WindowTest, LeftButtonBecomesWmLButtonDown) {
    sendButton(Button3, 5, 6);  // other buttons are not asked for
    sendButton(Button1, 12, 34);
    pumpUntil([] { return count(WM_LBUTTONDOWN) == 1; });
    const Logged& click = g_log.back();
    EXPECT_EQ(click.message, WM_LBUTTONDOWN);
    EXPECT_EQ(click.wParam, MK_LBUTTON);
    // lParam packs x into the low word and y into the high word: 12 | 34 << 16 = 2228236.
    EXPECT_EQ(click.lParam, LPARAM{12 | (34 << 16)});
}

TEST_F(WindowTest, PointerClickThroughTheServer) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    XRaiseWindow(x_, native_);
    XSync(x_, False);
    // Moves the real pointer over the window and clicks, so the event comes from the server and
    // not from XSendEvent.
    const std::string command =
        "xdotool mousemove --window " + std::to_string(native_) + " 50 60 click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    pumpUntil([] { return count(WM_LBUTTONDOWN) == 1; });
    EXPECT_EQ(g_log.back().lParam, LPARAM{50 | (60 << 16)});
}

TEST_F(WindowTest, CloseRequestDestroysTheWindowAndEndsTheLoop) {
    bool nativeDuringDestroy = false;
    // Checks that the X window still exists when WM_DESTROY arrives, then posts quit code 3, which
    // ends the loop below.
    g_handler = [&](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message != WM_DESTROY) return false;
        XWindowAttributes attributes;
        nativeDuringDestroy = XGetWindowAttributes(x_, native_, &attributes) != 0;
        PostQuitMessage(3);
        result = 0;
        return true;
    };
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = native_;
    // The close request a window manager sends: WM_PROTOCOLS, with WM_DELETE_WINDOW in the first
    // data word.
    event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, native_, False, NoEventMask, &event);
    XSync(x_, False);

    MSG message;
    BOOL result;
    // GetMessageW returns 0 only for WM_QUIT, which it leaves in message; -1 would fail the
    // assertion.
    while ((result = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        ASSERT_EQ(result, TRUE);
        DispatchMessageW(&message);
    }
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    // The hook does not handle WM_CLOSE, so it reaches DefWindowProcW; the single WM_DESTROY shows
    // that this destroyed the window.
    ASSERT_EQ(count(WM_CLOSE), 1);
    ASSERT_EQ(count(WM_DESTROY), 1);
    EXPECT_TRUE(nativeDuringDestroy);
    RECT client;
    EXPECT_FALSE(GetClientRect(window_, &client));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The server drops the X window after the handle is gone; XGetWindowAttributes returns 0 once
    // it has.
    EXPECT_TRUE(waitFor([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(x_, native_, &attributes) == 0;
    }));
}

// Runs each present test twice, once with shared-memory transfer allowed and once without;
// TearDown allows it again before the base teardown, so the setting does not leak into later
// tests.
class PresentTest : public WindowTest, public testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        platform::x11::allowSharedMemory(true);
        WindowTest::TearDown();
    }
};

TEST_P(PresentTest, RectangleShowsItsRowsUnflippedWithTheirColours) {
    const bool sharedMemory = GetParam();
    platform::x11::allowSharedMemory(sharedMemory);
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr);
    constexpr uint32_t kBackground = 0x00336699u;
    // A full-frame present of the background, with an opaque top byte, returns all kHeight rows.
    ASSERT_EQ(presentRect(dc, flatImage(kBackground | 0xFF000000u), RECT{0, 0, kWidth, kHeight}),
              kHeight);
    // Shared memory is used only when it is allowed and the server offers the MIT-SHM extension.
    EXPECT_EQ(platform::x11::usesSharedMemory(dc), sharedMemory && XShmQueryExtension(x_) != 0);

    std::vector<uint32_t> image(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            image[static_cast<size_t>(y) * kWidth + x] = sourcePixel(x, y);
    }
    const RECT r{100, 200, 300, 250};
    // {100, 200, 300, 250} is 50 rows high.
    EXPECT_EQ(presentRect(dc, image, r), 50);
    const std::vector<uint32_t> shown = screenshot();
    ASSERT_FALSE(shown.empty());
    // Goes one pixel past each side of the rectangle, so a present that spills over fails the
    // background check.
    for (int y = r.top - 1; y <= r.bottom; ++y) {
        for (int x = r.left - 1; x <= r.right; ++x) {
            const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            const uint32_t want = asShown(inside ? sourcePixel(x, y) & 0xFFFFFFu : kBackground);
            ASSERT_EQ(shown[static_cast<size_t>(y) * kWidth + x], want) << "at " << x << ", " << y;
        }
    }
    // Red, green and blue are not swapped: blue carries x, green y.
    EXPECT_EQ(shown[200 * kWidth + 101] & 0xFF, asShown(101u));
    EXPECT_EQ((shown[249 * kWidth + 101] >> 8) & 0xFF, asShown(249u << 8) >> 8);
    EXPECT_EQ(ReleaseDC(window_, dc), 1);
}

TEST_P(PresentTest, PresentsFromSeveralThreadsAtOnce) {
    platform::x11::allowSharedMemory(GetParam());
    constexpr int kThreads = 8;
    // 768 / 8 = 96 rows per thread.
    constexpr int kStrip = kHeight / kThreads;
    HDC shared = GetDC(window_);
    ASSERT_NE(shared, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Thread t fills rows t*96 to (t+1)*96 between columns t*10 and kWidth - t*10, twenty
        // times. The strips do not overlap, so each must end up exactly its own colour; for
        // example, t = 7 gives 0x203040 + 0x707070 = 0x90A0B0.
        threads.emplace_back([&, t] {
            // Half the workers share one context, the others have their own.
            HDC dc = t % 2 == 0 ? shared : GetDC(window_);
            const std::vector<uint32_t> image =
                flatImage(0x00203040u + 0x00101010u * static_cast<uint32_t>(t));
            for (int round = 0; round < 20; ++round) {
                presentRect(dc, image, RECT{t * 10, t * kStrip, kWidth - t * 10, (t + 1) * kStrip});
            }
            // Each thread releases only a context it got itself; the shared one is released after
            // the join.
            if (dc != shared) ReleaseDC(window_, dc);
        });
    }
    for (auto& thread : threads) thread.join();
    const std::vector<uint32_t> shown = screenshot();
    ASSERT_FALSE(shown.empty());
    for (int t = 0; t < kThreads; ++t) {
        const uint32_t want = asShown(0x203040u + 0x101010u * static_cast<uint32_t>(t));
        for (int y = t * kStrip; y < (t + 1) * kStrip; ++y) {
            for (int x = t * 10; x < kWidth - t * 10; ++x) {
                ASSERT_EQ(shown[static_cast<size_t>(y) * kWidth + x], want)
                    << "at " << x << ", " << y;
            }
        }
    }
    ReleaseDC(window_, shared);
}

// The third argument names the two runs SharedMemory and PlainImage.
INSTANTIATE_TEST_SUITE_P(Transfer, PresentTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "SharedMemory" : "PlainImage";
                         });

TEST_F(WindowTest, CursorIsReadOnAnotherThreadWhileTheWindowThreadIsBusy) {
    // Moves the pointer to (37, 41) inside the window; XTranslateCoordinates gives the matching
    // screen position to compare against.
    XWarpPointer(x_, None, native_, 0, 0, 0, 0, 37, 41);
    XSync(x_, False);
    int screenX = 0, screenY = 0;
    Window child;
    ASSERT_TRUE(XTranslateCoordinates(x_, native_, DefaultRootWindow(x_), 37, 41, &screenX,
                                      &screenY, &child));

    POINT screen{-1, -1};
    POINT client{-1, -1};
    bool answered = false;
    // The window thread sits inside its window procedure until the other
    // thread has its answers (or gives up after a generous time).
    g_handler = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message != WM_LBUTTONDOWN) return false;
        // std::launch::async runs the task on another thread, so GetCursorPos and ScreenToClient
        // must answer while this thread is still inside the window procedure.
        std::future<void> done = std::async(std::launch::async, [&] {
            BOOL ok = GetCursorPos(&screen);
            client = screen;
            ok = ok && ScreenToClient(window, &client);
            answered = ok != FALSE;
        });
        // The wait is bounded, so a cursor query that waits for the window thread fails the test
        // instead of hanging it.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        result = 0;
        return true;
    };
    sendButton(Button1, 1, 1);
    pumpUntil([] { return count(WM_LBUTTONDOWN) == 1; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(screen.x, screenX);
    EXPECT_EQ(screen.y, screenY);
    EXPECT_EQ(client.x, 37);
    EXPECT_EQ(client.y, 41);
}

// After DestroyWindow, a context taken earlier draws nothing (0 rows) but can still be released,
// and every other call refuses the handle.
TEST_F(WindowTest, ContextsOfADestroyedWindowStopPresenting) {
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(DestroyWindow(window_));
    EXPECT_EQ(presentRect(dc, flatImage(0), RECT{0, 0, 10, 10}), 0);
    EXPECT_EQ(ReleaseDC(window_, dc), 1);
    EXPECT_EQ(GetDC(window_), nullptr);
    POINT point{0, 0};
    EXPECT_FALSE(ScreenToClient(window_, &point));
    EXPECT_FALSE(DestroyWindow(window_));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowClass, RegistrationAndCreationErrors) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = testProc;
    // RegisterClassW fails for a class without a name.
    EXPECT_EQ(RegisterClassW(&windowClass), 0);  // no name
    windowClass.lpszClassName = L"Twice registered class";
    EXPECT_NE(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExW(0, L"Unknown class", L"x", kStyle, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // Of the two cursor loads, only IDC_ARROW yields a cursor.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)), nullptr);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

// The frame added for kStyle spreads to all four sides; SetUp relies on CreateWindowExW taking it
// off again to give a kWidth by kHeight client area. Style 0 adds nothing on the right.
TEST(AdjustWindowRect, GrowsByAFrameThatCreationTakesOffAgain) {
    RECT rect{0, 0, kWidth, kHeight};
    ASSERT_TRUE(AdjustWindowRect(&rect, kStyle, FALSE));
    EXPECT_LT(rect.left, 0);
    EXPECT_LT(rect.top, 0);
    EXPECT_GT(rect.right, kWidth);
    EXPECT_GT(rect.bottom, kHeight);
    RECT plain{0, 0, 10, 10};
    ASSERT_TRUE(AdjustWindowRect(&plain, 0, FALSE));
    EXPECT_EQ(plain.right, 10);
}

}  // namespace

// tavrin_screenshot [--close] CAPTION OUTPUT.png [SECONDS]
// Waits up to SECONDS (default 10) for a window captioned CAPTION on $DISPLAY
// and writes its client area as a PNG. With --close it then asks the window
// to close, as a window manager's close button does (WM_DELETE_WINDOW).
#include <X11/Xatom.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/screenshot/x11_capture.h"

namespace {

// Builds the same WM_PROTOCOLS client message a window manager sends; format 32 makes the server
// carry data.l as 32-bit items, and an empty event mask delivers it to the client that created the
// window.
void requestClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Flushes the request to the server so it is not lost when the caller closes the display
    // straight afterwards.
    XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argv[0];
    bool close = false;
    // --close is recognised only as the first argument; shifting argv keeps CAPTION, OUTPUT and
    // SECONDS at the same indexes either way.
    if (argc > 1 && std::string(argv[1]) == "--close") {
        close = true;
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s [--close] CAPTION OUTPUT.png [SECONDS]\n", program);
        return 2;
    }
    // atof yields 0 for text that is not a number, which still allows exactly one capture attempt.
    const double seconds = argc == 4 ? std::atof(argv[3]) : 10.0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", program);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    tavrin::capture::Picture picture;
    bool captured = false;
    Window target = 0;
    // Polls every 100 ms; the first matching window that can be read wins, in findWindows' order.
    while (!captured) {
        for (Window window : tavrin::capture::findWindows(display, argv[1])) {
            if (tavrin::capture::captureWindow(display, window, picture)) {
                captured = true;
                target = window;
                break;
            }
        }
        // The deadline is checked only after a full attempt, so even a zero or negative SECONDS
        // tries once.
        if (captured || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The close request goes only to the window that was captured, and before the display is
    // closed.
    if (captured && close) requestClose(display, target);
    XCloseDisplay(display);
    if (!captured) {
        std::fprintf(stderr, "%s: no window \"%s\" to capture\n", program, argv[1]);
        return 1;
    }
    // The PNG is written after the display is closed; every failure here exits 1, while bad usage
    // exits 2.
    if (!tavrin::capture::writePng(argv[2], picture)) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, argv[2]);
        return 1;
    }
    return 0;
}

#include <X11/Xlib.h>

#include <mutex>
#include <unordered_map>

#include "platform/x11_internal.h"

namespace platform {
namespace x11 {
namespace {

// Xlib's default error handler ends the process; a request that fails here
// (a present racing the window's destruction, a shared-memory segment the
// server cannot attach) is reported to its caller instead.
std::mutex errorMutex;
std::unordered_map<Display*, int>& failedRequests() {
    static auto* failures = new std::unordered_map<Display*, int>();
    return *failures;
}

int recordError(Display* display, XErrorEvent*) {
    std::lock_guard<std::mutex> lock(errorMutex);
    ++failedRequests()[display];
    return 0;
}

void initialiseXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(recordError);
    });
}

// Connections are made before main (when this file is linked at all) so
// that XInitThreads precedes every other Xlib call of the process.
struct EarlyInitialisation {
    EarlyInitialisation() { initialiseXlib(); }
} earlyInitialisation;

}  // namespace

_XDisplay* Connection::open() {
    if (display == nullptr) {
        initialiseXlib();
        display = XOpenDisplay(nullptr);
    }
    return display;
}

bool Connection::syncSucceeded() {
    XSync(display, False);
    std::lock_guard<std::mutex> lock(errorMutex);
    auto found = failedRequests().find(display);
    if (found == failedRequests().end()) return true;
    failedRequests().erase(found);
    return false;
}

Connection& eventConnection() {
    static auto* connection = new Connection();
    return *connection;
}

Connection& presentConnection() {
    static auto* connection = new Connection();
    return *connection;
}

Connection& queryConnection() {
    static auto* connection = new Connection();
    return *connection;
}

}  // namespace x11
}  // namespace platform

/*
 * Gives end-to-end tests an X display, a lock per display, a data folder, a started program and an
 * Xlib connection to drive it. ensureDisplay runs its work once per process, reusing DISPLAY or
 * launching an Xvfb that is stopped at exit. DisplayLock serialises tests on that display through
 * an flock file. DataFolder copies the data directory into a temporary folder that Program makes
 * the child's working directory, with standard error saved to a file of its own. XSession finds
 * windows by caption, captures them and sends pointer moves, clicks and close requests;
 * loadPicture reads a PNG into the same picture form.
 */
#include "e2e_support.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tavrin::e2e {

namespace fs = std::filesystem;

namespace {

// Pid of the Xvfb this process started, or -1; reset after stopping, so a second stopXvfb call
// does nothing.
pid_t xvfbPid = -1;

void stopXvfb() {
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        // Reaps the server so it does not stay behind as a zombie.
        waitpid(xvfbPid, nullptr, 0);
        xvfbPid = -1;
    }
}

// A display answers once a connection to it opens; that connection is closed at once.
bool displayAnswers(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string ensureDisplay() {
    // A static local: the lambda runs on the first call only, and every later call returns the
    // same name, even an empty one.
    static std::string display = [] {
        const char* given = std::getenv("DISPLAY");
        if (given != nullptr && *given != 0) return std::string(given);
        // Xvfb picks a free display number itself and reports it on the pipe,
        // so test programs starting at once never race for one.
        int numberPipe[2];
        if (pipe(numberPipe) != 0) return std::string();
        const pid_t pid = fork();
        if (pid == 0) {
            close(numberPipe[0]);
            const int null = open("/dev/null", O_WRONLY);
            // Xvfb's own output goes to /dev/null; only the pipe carries the display number.
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(numberPipe[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            // Reached only when exec fails.
            _exit(127);
        }
        // With the parent's write end closed, the read below sees end of file if Xvfb dies before
        // writing a number.
        close(numberPipe[1]);
        if (pid < 0) {
            close(numberPipe[0]);
            return std::string();
        }
        xvfbPid = pid;
        std::atexit(stopXvfb);
        std::string number;
        char c;
        while (read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
        close(numberPipe[0]);
        // No number arrived: Xvfb ended or could not be started.
        if (number.empty()) {
            stopXvfb();
            return std::string();
        }
        const std::string name = ":" + number;
        const auto start = std::chrono::steady_clock::now();
        // Polls every 20 ms until a connection opens, giving up after 10 seconds.
        while (!displayAnswers(name)) {
            if (secondsSince(start) > 10) {
                stopXvfb();
                return std::string();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Exported, so the programs started later and XSession's XOpenDisplay(nullptr) reach this
        // server.
        setenv("DISPLAY", name.c_str(), 1);
        return name;
    }();
    return display;
}

DisplayLock::DisplayLock(const std::string& display) {
    // The platform window tests take the same lock.
    std::string path = "/tmp/veltrane-platform-window-tests";
    // Example: display ":0" gives /tmp/veltrane-platform-window-tests_0.
    for (char c : display) path += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // Close-on-exec: a program started under the lock must not keep holding it.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Blocks until no one else holds the lock; if open failed, fd stays -1 and nothing is locked.
    if (fd >= 0) flock(fd, LOCK_EX);
}

DisplayLock::~DisplayLock() {
    // Closing the descriptor releases the flock.
    if (fd >= 0) close(fd);
}

DataFolder::DataFolder() {
    static int serial = 0;
    // The pid keeps folders apart between processes and the serial within one, e.g.
    // veltrane-app-1234-0, then veltrane-app-1234-1.
    dir = fs::temp_directory_path() / ("veltrane-app-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    // Clears whatever an earlier process with the same pid left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(TAVRIN_DATA_DIR)) {
        // Names starting with a dot are not copied.
        if (entry.path().filename().string()[0] == '.') continue;
        fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
    }
}

DataFolder::~DataFolder() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void DataFolder::remove(const std::string& file) { fs::remove(fs::path(dir) / file); }

void DataFolder::write(const std::string& file, const std::string& bytes) {
    // Truncating means the file holds exactly bytes afterwards; an empty string leaves an empty
    // file.
    std::ofstream out(fs::path(dir) / file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

Program::Program(const std::string& binary, const std::string& folder,
                 const std::map<std::string, std::string>& env) {
    static int serial = 0;
    errorFile = fs::temp_directory_path() /
                ("veltrane-app-stderr-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    // Taken before fork, so the child can compare it with getppid.
    const pid_t parent = getpid();
    child = fork();
    if (child == 0) {
        // A test program that dies (an assertion, a time-out) takes its program
        // with it instead of leaving it drawing on the shared display.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal only takes effect from prctl on: if the parent already died after fork,
        // getppid differs and the child leaves with 125.
        if (getppid() != parent) _exit(125);
        for (const auto& [name, value] : env) {
            // An empty value removes the variable, so a test can unset one it inherited.
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // 126 here and 127 after a failed exec both reach the test as the exit status from
        // waitExit.
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

Program::~Program() {
    // A set status means waitExit already reaped the child; otherwise it is killed and reaped
    // here.
    if (child > 0 && !status) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::remove(errorFile.c_str());
}

std::optional<int> Program::waitExit(double seconds) {
    // A child can be reaped only once, so later calls return the saved status.
    if (status || child <= 0) return status;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int raw = 0;
        if (waitpid(child, &raw, WNOHANG) == child) {
            // Example: a child killed by SIGTERM (15) gives 143, and exit(1) gives 1.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status;
        }
        // On time-out the child is left running and unreaped.
        if (secondsSince(start) > seconds) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Program::errorOutput() const {
    std::ifstream in(errorFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens the display named by DISPLAY, which ensureDisplay may have set; x stays null on failure,
// and tests check display().
XSession::XSession() { x = XOpenDisplay(nullptr); }

XSession::~XSession() {
    if (x != nullptr) XCloseDisplay(x);
}

std::vector<Window> XSession::windows() { return capture::findWindows(x, "Veltrane"); }

Window XSession::waitForNewWindow(const std::vector<Window>& before, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    // Lists the windows again every 20 ms; a window counts when its id is not in before.
    while (secondsSince(start) < seconds) {
        for (Window window : windows()) {
            bool old = false;
            for (Window b : before) old = old || b == window;
            // Another test's program may close its window between the listing and this
            // look: that must not end the test program through Xlib's default handler.
            if (!old && capture::isViewable(x, window)) return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // 0 is None in X, never a real window id.
    return 0;
}

bool XSession::capture(Window window, capture::Picture& picture) { return capture::captureWindow(x, window, picture); }

void XSession::movePointer(Window window, int px, int py) {
    // With no source window, the pointer moves to (px, py) in the target window's coordinates.
    XWarpPointer(x, None, window != 0 ? window : DefaultRootWindow(x), 0, 0, 0, 0, px, py);
    // XSync waits for the server, so the pointer has moved by the time this returns.
    XSync(x, False);
}

void XSession::click(Window window, int px, int py) {
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = x;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(x);
    event.xbutton.button = Button1;
    event.xbutton.x = px;
    event.xbutton.y = py;
    event.xbutton.same_screen = True;
    // Sent straight to the window rather than through the server's input, so the pointer need not
    // be over it; only a press is sent, with no release.
    XSendEvent(x, window, False, ButtonPressMask, &event);
    XSync(x, False);
}

void XSession::requestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // With False, XInternAtom creates the atom if the server lacks it.
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created the window.
    XSendEvent(x, window, False, NoEventMask, &event);
    XSync(x, False);
}

capture::Picture loadPicture(const std::string& path) {
    capture::Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Any failure returns a picture of width 0, which the tests assert against.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    // Asks libpng for 3 bytes a pixel, whatever the file's own layout; the stride of 0 means rows
    // packed at width times 3.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    return picture;
}

}  // namespace tavrin::e2e

// What the end-to-end tests need around a running program: an X display
// (a private Xvfb when none is given), the display lock the window tests
// share, the program started in a data folder, and its window found.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/screenshot/x11_capture.h"

namespace tavrin::e2e {

// The display every test here uses; starts a private Xvfb once when DISPLAY
// is unset. Empty when no display can be had.
std::string ensureDisplay();

// Holds the lock that keeps test windows on one display from overlapping.
class DisplayLock {
public:
    explicit DisplayLock(const std::string& display);
    ~DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    int fd = -1;
};

// A folder of its own under the test's temporary folder, holding copies of
// the data files (all of them unless told otherwise). Removed with the object.
class DataFolder {
public:
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    void remove(const std::string& file);
    void write(const std::string& file, const std::string& bytes);
    std::string path() const { return dir; }

private:
    std::string dir;
};

// One run of a program, started in a folder with extra environment settings.
class Program {
public:
    Program(const std::string& binary, const std::string& folder, const std::map<std::string, std::string>& env);
    // Kills a program that is still running.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit status once the program ended within seconds; 128 + signal
    // for a killed one; empty when it still runs.
    std::optional<int> waitExit(double seconds);
    std::string errorOutput() const;
    pid_t pid() const { return child; }

private:
    pid_t child = -1;
    std::optional<int> status;
    std::string errorFile;
};

// The open connection the tests look and act through.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    Display* display() const { return x; }
    // The windows captioned "Veltrane" now.
    std::vector<Window> windows();
    // Waits for a viewable "Veltrane" window not in before, or 0.
    Window waitForNewWindow(const std::vector<Window>& before, double seconds);
    bool capture(Window window, capture::Picture& picture);
    // Moves the pointer to (x, y) of the window, or of the root for window 0.
    void movePointer(Window window, int x, int y);
    void click(Window window, int x, int y);
    // What a window manager's close button sends.
    void requestClose(Window window);

private:
    Display* x = nullptr;
};

// The pixels of the data folder's "load.gra" as 0xRRGGBB.
capture::Picture loadPicture(const std::string& path);

}  // namespace tavrin::e2e

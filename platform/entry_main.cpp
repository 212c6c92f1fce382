// The process entry: hands over to the application's WinMain.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/user32.h"

namespace {
char instanceToken;
}

int main(int argc, char** argv) {
    // Before any other Xlib call: the render workers present from their own threads.
    XInitThreads();
    // SDL, under the audio engine, would otherwise turn SIGINT and SIGTERM
    // into quit events that nobody reads, and the program could be stopped
    // neither from its terminal nor by a service manager. Set while no other
    // thread runs; a value the user gives wins.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // An exception that leaves WinMain (start-up or the window procedure)
    // ends the process with its text and a failure status, not an abort.
    try {
        return WinMain(reinterpret_cast<HINSTANCE>(&instanceToken), nullptr, &commandLine[0],
                       SW_SHOWDEFAULT);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception.\n");
    }
    return 1;
}

// A WinMain for the process-entry test: reports what it was given, or throws.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/user32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
    if (std::strcmp(commandLine, "throw") == 0)
        throw std::runtime_error(
            "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.");
    std::printf("instance=%d previous=%d show=%d line=[%s]\n", instance != nullptr,
                previous != nullptr, showCommand, commandLine);
    return 0;
}

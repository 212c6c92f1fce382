// Without an X server the window cannot be created, and nothing waits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kernel32.h"
#include "platform/user32.h"

namespace {

LRESULT CALLBACK unusedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs in a child process: the display setting is read when a connection is
// first needed, and the connection is then kept.
int createWithoutDisplay(const char* display) {
    if (display != nullptr) {
        setenv("DISPLAY", display, 1);
    } else {
        unsetenv("DISPLAY");
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = unusedProc;
    windowClass.lpszClassName = L"No display class";
    if (RegisterClassW(&windowClass) == 0) return 10;
    RECT rect{0, 0, 1366, 768};
    AdjustWindowRect(&rect, 0x02CA0000u, FALSE);
    SetLastError(0);
    HWND window = CreateWindowExW(0, L"No display class", L"Veltrane", 0x02CA0000u, CW_USEDEFAULT,
                                  CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window != nullptr) return 11;
    if (GetLastError() != ERROR_DEVICE_NOT_CONNECTED) return 12;
    POINT point{};
    if (GetCursorPos(&point) || GetLastError() != ERROR_DEVICE_NOT_CONNECTED) return 13;
    // A message loop without a window would wait for ever; it fails instead.
    MSG message;
    if (GetMessageW(&message, nullptr, 0, 0) != -1) return 14;
    return 0;
}

TEST(NoDisplay, CreateWindowFailsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(createWithoutDisplay(":31987")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(createWithoutDisplay(nullptr)), testing::ExitedWithCode(0), "");
}

}  // namespace

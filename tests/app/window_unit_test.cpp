// The window procedure without a scene, and the order in which the entry
// point starts up and tears down, watched through stand-ins for the system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/scene.h"
#include "app/window.h"
#include "app_test_support.h"
#include "core/exception.h"
#include "sound/sound_manager.h"

namespace tavrin::test {
namespace {

std::vector<std::string> g_log;
bool g_registerFails = false;
bool g_createFails = false;

// Whether this process has "click.wav" open.
bool clickFileOpen() {
    // Linux lists every descriptor the process holds as a symbolic link under /proc/self/fd; the
    // test looks for one whose target file is named click.wav.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error_code overload reports a link that cannot be read instead of throwing, and such
        // an entry is skipped.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.filename() == "click.wav") return true;
    }
    return false;
}

std::string soundState() {
    return std::string(SoundManager::instance ? "sound manager alive" : "sound manager gone") +
           (clickFileOpen() ? ", click open" : ", click closed");
}

class WindowProcedure : public testing::Test {
protected:
    void SetUp() override {
        saved = windowCalls();
        g_log.clear();
        g_registerFails = g_createFails = false;
        WindowCalls& calls = windowCalls();
        // 77 is a value windowProc never produces itself, so a result of 77 shows that the message
        // went to the default handling.
        calls.DefWindowProcW = [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            g_log.push_back("DefWindowProcW " + std::to_string(message));
            return 77;
        };
        calls.PostQuitMessage = [](int code) { g_log.push_back("PostQuitMessage " + std::to_string(code)); };
        calls.BeginPaint = [](HWND, PAINTSTRUCT*) -> HDC {
            g_log.push_back("BeginPaint");
            return nullptr;
        };
        calls.EndPaint = [](HWND, const PAINTSTRUCT*) -> BOOL {
            g_log.push_back("EndPaint");
            return TRUE;
        };
        calls.timeBeginPeriod = [](UINT period) -> MMRESULT {
            g_log.push_back("timeBeginPeriod " + std::to_string(period) + ": " + soundState());
            return TIMERR_NOERROR;
        };
        calls.timeEndPeriod = [](UINT period) -> MMRESULT {
            g_log.push_back("timeEndPeriod " + std::to_string(period) + ": " + soundState());
            return TIMERR_NOERROR;
        };
        calls.RegisterClassW = [](const WNDCLASSW* c) -> ATOM {
            g_log.push_back("RegisterClassW style " + std::to_string(c->style) +
                            (c->lpfnWndProc == windowProc ? " windowProc" : " ?") +
                            (std::wstring(c->lpszClassName) == L"Veltrane class" ? " Veltrane class" : " ?"));
            // RegisterClassW reports failure with a zero atom; 1 stands for any class that was
            // registered.
            return g_registerFails ? 0 : 1;
        };
        calls.CreateWindowExW = [](DWORD, LPCWSTR className, LPCWSTR caption, DWORD style, int, int, int width,
                                   int height, HWND, HMENU, HINSTANCE, LPVOID) -> HWND {
            // Width and height are logged only as a digit each for "wider than 1366" and "taller
            // than 768"; the expected "11" means both are larger than the screen.
            g_log.push_back("CreateWindowExW " + std::to_string(style) + " " +
                            (std::wstring(className) == L"Veltrane class" && std::wstring(caption) == L"Veltrane"
                                 ? "Veltrane"
                                 : "?") +
                            " " + std::to_string(width > 1366) + std::to_string(height > 768));
            if (g_createFails) {
                // The entry point's exception is expected to carry this code in its error field.
                SetLastError(1167);
                return nullptr;
            }
            return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
        };
        calls.ShowWindow = [](HWND, int show) -> BOOL {
            g_log.push_back("ShowWindow " + std::to_string(show));
            return FALSE;
        };
        calls.UpdateWindow = [](HWND) -> BOOL {
            g_log.push_back("UpdateWindow");
            return TRUE;
        };
        // A zero result ends the message loop at once, as WM_QUIT would, so WinMain goes straight
        // on to its teardown.
        calls.GetMessageW = [](MSG*, HWND, UINT, UINT) -> BOOL {
            // The window was closed: WM_DESTROY has run, the loop ends.
            g_log.push_back("GetMessageW: " + soundState());
            return 0;
        };
    }
    void TearDown() override { windowCalls() = saved; }

    WindowCalls saved;
};

TEST_F(WindowProcedure, WithoutASceneEveryMessageIsAnsweredQuietly) {
    // Without a scene every message must be handled without creating one, which each case checks
    // again after its call.
    ASSERT_FALSE(g_scene);
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x42));
    struct Case {
        UINT message;
        LRESULT result;
        std::vector<std::string> calls;
    };
    // The default handling logs the message number in decimal: WM_PAINT is 15, WM_CLOSE is 16 and
    // a mouse move is 512.
    const Case cases[] = {
        {WM_PAINT, 77, {"DefWindowProcW 15"}},  // the default handling validates the window
        {WM_LBUTTONDOWN, 0, {}},                // plays nothing
        {WM_ERASEBKGND, 0, {}},                 // never erased
        {WM_CLOSE, 77, {"DefWindowProcW 16"}},  // the default handling destroys the window
        {0x0200 /* mouse move */, 77, {"DefWindowProcW 512"}},
        {WM_DESTROY, 0, {"PostQuitMessage 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_log.clear();
        EXPECT_EQ(windowProc(window, c.message, 0, 0), c.result);
        EXPECT_EQ(g_log, c.calls);
        EXPECT_FALSE(g_scene);
    }
}

// The entry point needs the click sound in the current folder, and an audio
// driver that needs no device.
class EntryPoint : public WindowProcedure {
protected:
    void SetUp() override {
        WindowProcedure::SetUp();
        // The last argument 0 keeps any audio driver already set in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
    // As a member it is built before SetUp runs, so the whole test runs in the data folder, where
    // click.wav lies.
    InFolder data{TAVRIN_DATA_DIR};
};

TEST_F(EntryPoint, AfterTheMessageLoopTheSoundManagerGoesFirstThenTheClickFileThenTheTimerPeriod) {
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT), 0);
    // The click file is open only while messages are read, and after the loop the sound manager
    // and the click file are both gone before the timer period ends.
    const std::vector<std::string> want = {
        "timeBeginPeriod 1: sound manager alive, click closed",
        "RegisterClassW style 3 windowProc Veltrane class",
        "CreateWindowExW 46792704 Veltrane 11",
        "ShowWindow 10",
        "UpdateWindow",
        "GetMessageW: sound manager alive, click open",
        "timeEndPeriod 1: sound manager gone, click closed",
    };
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(SoundManager::instance);
    EXPECT_FALSE(clickFileOpen());
}

TEST_F(EntryPoint, WhenTheClassCannotBeRegisteredTheSoundManagerGoesLast) {
    // With registration failing, no window is created and no message is read, yet WinMain still
    // returns 0.
    g_registerFails = true;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT), 0);
    // Here the sound manager is still alive when the timer period ends, so it is released only
    // after that call.
    const std::vector<std::string> want = {
        "timeBeginPeriod 1: sound manager alive, click closed",
        "RegisterClassW style 3 windowProc Veltrane class",
        "timeEndPeriod 1: sound manager alive, click closed",
    };
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(SoundManager::instance);
}

TEST_F(EntryPoint, WithoutAWindowItSaysSoAndNeverWaitsForMessages) {
    g_createFails = true;
    try {
        WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
        // Reached only when WinMain returns normally instead of throwing.
        ADD_FAILURE() << "no exception";
    } catch (const Win32Exception& e) {
        EXPECT_STREQ(e.what(), "CreateWindowExW API failed in WinMain method.");
        EXPECT_EQ(e.error, 1167u);
    }
    const std::vector<std::string> want = {
        "timeBeginPeriod 1: sound manager alive, click closed",
        "RegisterClassW style 3 windowProc Veltrane class",
        "CreateWindowExW 46792704 Veltrane 11",
        "timeEndPeriod 1: sound manager alive, click closed",
    };
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(SoundManager::instance);
    EXPECT_FALSE(clickFileOpen());
}

TEST_F(WindowProcedure, AMissingClickSoundEndsStartUpBeforeAnyWindow) {
    // An empty folder leaves no click.wav to open, so startup fails at the file read; this fixture
    // does not move into the data folder.
    TempFolder empty("veltrane-no-click");
    InFolder in(empty.path());
    try {
        WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
        ADD_FAILURE() << "no exception";
    } catch (const Win32Exception& e) {
        EXPECT_STREQ(e.what(), "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.");
    }
    const std::vector<std::string> want = {
        "timeBeginPeriod 1: sound manager alive, click closed",
        "timeEndPeriod 1: sound manager alive, click closed",
    };
    // Opening the click file fails before RegisterClassW, so no window call is logged between the
    // two timer calls.
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(SoundManager::instance);
}

TEST_F(EntryPoint, AnEmptyClickSoundStartsTheProgramWithClicksThatPlayNothing) {
    TempFolder folder("veltrane-empty-click");
    { std::ofstream(folder.file("click.wav"), std::ios::binary); }
    InFolder in(folder.path());
    windowCalls().GetMessageW = [](MSG*, HWND, UINT, UINT) -> BOOL {
        g_log.push_back(std::string("GetMessageW: ") +
                        (SoundManager::getInstance()->getSound(0) ? "sound 0 loaded" : "no sound 0"));
        // Passes only if playing a click returns normally when no sound 0 was loaded.
        playClickSound();  // what a left click does with a scene
        return 0;
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT), 0);
    const std::vector<std::string> want = {
        "timeBeginPeriod 1: sound manager alive, click closed",
        "RegisterClassW style 3 windowProc Veltrane class",
        "CreateWindowExW 46792704 Veltrane 11",
        "ShowWindow 10",
        "UpdateWindow",
        "GetMessageW: no sound 0",
        "timeEndPeriod 1: sound manager gone, click closed",
    };
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(SoundManager::instance);
    EXPECT_FALSE(clickFileOpen());
}

}  // namespace
}  // namespace tavrin::test

#include "app/window.h"

#include "app/scene.h"
#include "core/com.h"
#include "core/exception.h"
#include "core/stream.h"
#include "platform/gdi.h"
#include "platform/kernel32.h"
#include "sound/sound_manager.h"

using tavrin::windowCalls;

std::shared_ptr<Scene> g_scene;

namespace tavrin {

WindowCalls& windowCalls() {
    static WindowCalls calls;
    return calls;
}

}  // namespace tavrin

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            g_scene = std::make_shared<Scene>(window);
            return 0;
        case WM_DESTROY: {
            // g_scene reads empty while the scene is destroyed.
            std::shared_ptr<Scene> old;
            old.swap(g_scene);
            old.reset();
            windowCalls().PostQuitMessage(0);
            return 0;
        }
        case WM_PAINT:
            if (!g_scene) break;
            {
                // The window is validated at once; the pixels come with the next frame.
                PAINTSTRUCT paint;
                windowCalls().BeginPaint(window, &paint);
                windowCalls().EndPaint(window, &paint);
                g_scene->paint();
            }
            return 0;
        case WM_ERASEBKGND:
            // Never erased: the white class brush would flash over the frames.
            return 0;
        case WM_LBUTTONDOWN:
            if (g_scene) playClickSound();
            return 0;
        default:
            break;
    }
    return windowCalls().DefWindowProcW(window, message, wParam, lParam);
}

namespace {

// Teardown steps, run in reverse order of their declaration also when
// start-up throws.
struct TimerPeriod {
    TimerPeriod() { windowCalls().timeBeginPeriod(1); }
    ~TimerPeriod() { windowCalls().timeEndPeriod(1); }
};

struct SoundManagerRelease {
    ~SoundManagerRelease() { tavrin::SoundManager::destroyInstance(); }
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    tavrin::ComInitializer com;
    SoundManagerRelease soundManagerRelease;
    tavrin::SoundManager* soundManager = tavrin::SoundManager::getInstance();
    TimerPeriod timerPeriod;
    tavrin::FileStreamReader clickFile("click.wav");
    // An empty file loads as no sound at all: the program runs, and clicks
    // play nothing.
    soundManager->loadSound(0, clickFile);

    WNDCLASSW windowClass{};
    windowClass.style = CS_VREDRAW | CS_HREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = L"Veltrane class";
    if (windowCalls().RegisterClassW(&windowClass) == 0) return 0;

    RECT rect{0, 0, tavrin::kClientWidth, tavrin::kClientHeight};
    windowCalls().AdjustWindowRect(&rect, tavrin::kWindowStyle, FALSE);
    HWND window = windowCalls().CreateWindowExW(0, L"Veltrane class", L"Veltrane", tavrin::kWindowStyle,
                                                CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left,
                                                rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        // Without a window the message loop would have nothing to end it.
        const DWORD error = GetLastError();
        tavrin::throwWin32(error, "CreateWindowExW API failed in %s method.", "WinMain");
    }
    windowCalls().ShowWindow(window, showCommand);
    windowCalls().UpdateWindow(window);

    MSG message;
    while (windowCalls().GetMessageW(&message, nullptr, 0, 0) != 0) {
        windowCalls().TranslateMessage(&message);
        windowCalls().DispatchMessageW(&message);
    }

    // The scene is gone already (WM_DESTROY); the sound manager and its sounds
    // go before the click file closes and the timer period is restored.
    {
        tavrin::ScopedLock lock(&tavrin::SoundManager::instanceLock);
        std::shared_ptr<tavrin::SoundManager> old;
        old.swap(tavrin::SoundManager::instance);
    }
    return 0;
}

// The program entry's window: its procedure, the scene it owns, and the
// system calls the entry point and the procedure make.
#pragma once

#include <memory>

#include "platform/mmtime.h"
#include "platform/user32.h"

class Scene;

// The one scene, from WM_CREATE to WM_DESTROY; written only by windowProc on
// the window thread.
extern std::shared_ptr<Scene> g_scene;

// The window procedure of "Veltrane class".
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace tavrin {

// The system's own by default; tests put stand-ins here to watch the order of
// start-up and teardown without a display.
struct WindowCalls {
    decltype(&::RegisterClassW) RegisterClassW = &::RegisterClassW;
    decltype(&::AdjustWindowRect) AdjustWindowRect = &::AdjustWindowRect;
    decltype(&::CreateWindowExW) CreateWindowExW = &::CreateWindowExW;
    decltype(&::ShowWindow) ShowWindow = &::ShowWindow;
    decltype(&::UpdateWindow) UpdateWindow = &::UpdateWindow;
    decltype(&::GetMessageW) GetMessageW = &::GetMessageW;
    decltype(&::TranslateMessage) TranslateMessage = &::TranslateMessage;
    decltype(&::DispatchMessageW) DispatchMessageW = &::DispatchMessageW;
    decltype(&::DefWindowProcW) DefWindowProcW = &::DefWindowProcW;
    decltype(&::PostQuitMessage) PostQuitMessage = &::PostQuitMessage;
    decltype(&::BeginPaint) BeginPaint = &::BeginPaint;
    decltype(&::EndPaint) EndPaint = &::EndPaint;
    decltype(&::timeBeginPeriod) timeBeginPeriod = &::timeBeginPeriod;
    decltype(&::timeEndPeriod) timeEndPeriod = &::timeEndPeriod;
};

WindowCalls& windowCalls();

// The window's client size and style; the outer size is grown from them.
inline constexpr int kClientWidth = 1366;
inline constexpr int kClientHeight = 768;
inline constexpr DWORD kWindowStyle = 0x02CA0000u;  // clip children, caption, system menu, minimize box

}  // namespace tavrin

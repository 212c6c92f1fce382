// Windows, messages and the cursor under their Win32 names, on X11.
//
// One thread (the window thread) creates the windows and runs GetMessageW and
// DispatchMessageW. Every function below that reads state (GetClientRect,
// GetCursorPos, ScreenToClient, GetDC) may be called from any thread and never
// waits for the window thread.
#pragma once

#include "platform/types.h"

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

typedef char* LPSTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef WORD ATOM;

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
struct HICON__;
typedef HICON__* HICON;
struct HCURSOR__;
typedef HCURSOR__* HCURSOR;
struct HMENU__;
typedef HMENU__* HMENU;

typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The program's entry point, defined by the application; the process entry
// (library tavrin_platform_entry) calls it with the show command SW_SHOWDEFAULT.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// ---- messages
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_LBUTTONDOWN 0x0201u

#define MK_LBUTTON 0x0001u

// ---- class styles
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u

// ---- window styles
#define WS_OVERLAPPED 0x00000000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_THICKFRAME 0x00040000u
#define WS_SYSMENU 0x00080000u
#define WS_DLGFRAME 0x00400000u
#define WS_BORDER 0x00800000u
#define WS_CAPTION 0x00C00000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_VISIBLE 0x10000000u
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// ---- show commands
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// ---- cursors: resource ids passed as the name
#define MAKEINTRESOURCEW(id) \
    (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
#define IDC_ARROW MAKEINTRESOURCEW(32512)

// ---- last-error codes of this area
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
// No X display could be opened.
#define ERROR_DEVICE_NOT_CONNECTED 1167u

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// lParam of WM_CREATE.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Classes are matched by name; registering a name twice fails.
ATOM RegisterClassW(const WNDCLASSW* windowClass);

// Grows a client rectangle to the outer rectangle of a top-level window of
// that style; CreateWindowExW takes the frame off again, so the client area
// is exactly the rectangle given here.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);

// Top-level windows only (parent and menu must be null). WM_CREATE is sent
// before it returns; its handle already works with GetDC, GetClientRect and
// ScreenToClient. Fails with ERROR_DEVICE_NOT_CONNECTED when no display can
// be opened. Without WS_THICKFRAME the window cannot be resized.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter);
BOOL ShowWindow(HWND window, int showCommand);
BOOL UpdateWindow(HWND window);
// Sends WM_DESTROY, then removes the native window.
BOOL DestroyWindow(HWND window);

// Only the unfiltered form (no window, 0, 0) is offered. Returns 0 for
// WM_QUIT, -1 on failure (also when no window was ever created, instead of
// waiting for ever).
BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

BOOL GetClientRect(HWND window, RECT* rect);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);

// Screen coordinates are those of the X screen the window is on.
BOOL GetCursorPos(POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);

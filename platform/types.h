// Basic Win32-style types and constants shared by the platform layer's headers.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
// LONG and DWORD are fixed at 32 bits, unlike long on LP64 platforms, so the structs below keep
// their Win32 sizes.
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t HRESULT;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef const wchar_t* LPCWSTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct LARGE_INTEGER {
    int64_t QuadPart;
};

struct SECURITY_ATTRIBUTES;

struct POINT {
    LONG x;
    LONG y;
};

// right and bottom are exclusive: RECT{0, 0, 640, 480} covers 640 by 480 pixels.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// All bits set, so it never equals a null handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INFINITE 0xFFFFFFFFu

// Last-error codes, in Win32 numbering.
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_FILENAME_EXCED_RANGE 206u

// HRESULTs.
#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
// Failure codes have bit 31 set, so as int32_t they are negative, which is what FAILED tests.
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106u)
// S_FALSE counts as success, since only the sign is checked.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Window and GDI handles.
struct HWND__;
// Distinct incomplete structs make HWND and HDC separate types that do not convert into each
// other.
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
typedef void* HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;

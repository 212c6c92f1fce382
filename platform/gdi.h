// Device contexts and GDI objects under their Win32 names.
#pragma once

#include "platform/types.h"

// GetDC(NULL) gives a context for the whole screen; GetDC(window) one for a window.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

// Returns the object of the same kind that was selected before, or null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are never deleted; deleting one reports success.
BOOL DeleteObject(HGDIOBJ object);

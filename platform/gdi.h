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

// ---- stock objects
#define WHITE_BRUSH 0
HGDIOBJ GetStockObject(int object);

// ---- device-independent bitmaps
#define BI_RGB 0u
#define DIB_RGB_COLORS 0u
#define SRCCOPY 0x00CC0020u

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows stored bottom-up; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// Copies a 32-bit BI_RGB bitmap (bytes B, G, R, unused) into a window or into
// the bitmap selected into a memory context, nearest-neighbour when the sizes
// differ, with SRCCOPY only. The unused byte is not copied: a window shows
// every pixel opaque, a bitmap receives 0 there.
//
// Source rows: v counts the rows as shown, from the top (for a bottom-up
// bitmap shown row v is stored row biHeight − 1 − v). The rectangle starts at
// v0 = ySrc for a top-down bitmap and v0 = biHeight − ySrc − SrcHeight for a
// bottom-up one, whose ySrc counts upward from the bottom edge. Destination row
// j shows row v0 + k, or v0 − k when SrcHeight is negative (a mirror), with
// k = (2j + 1) × |SrcHeight| / (2 × DestHeight). Columns alike, from xSrc.
// So a bitmap of positive height whose rows are really stored top-down, given
// ySrc = bottom + 1 and SrcHeight = top − bottom, shows its rows top … bottom − 1
// unflipped. Destination extents must be positive; source rows and columns
// outside the bitmap and destination pixels outside the target are skipped.
//
// Presents on one context are serialised; any thread may call it. Returns
// the number of destination rows written, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop);

// A 32-bit BI_RGB bitmap whose pixels the caller reads and writes through
// *bits (biHeight negative: first row on top). Select it into a memory
// context to make StretchDIBits draw into it. Other formats fail.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                         HANDLE section, DWORD offset);

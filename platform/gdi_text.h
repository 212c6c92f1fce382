// GDI fonts and glyph rasterising under their Win32 names, over FreeType with
// faces chosen by fontconfig.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

// 16.16 fixed-point number.
struct FIXED {
    WORD fract;
    short value;
};

struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;  // top-left of the black box; y counts up from the baseline
    short gmCellIncX;
    short gmCellIncY;
};

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    char16_t tmFirstChar;
    char16_t tmLastChar;
    char16_t tmDefaultChar;
    char16_t tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// Weights.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700

// Character sets.
#define ANSI_CHARSET 0u
#define DEFAULT_CHARSET 1u
#define SHIFTJIS_CHARSET 128u

// Precisions, quality, pitch and family.
#define OUT_DEFAULT_PRECIS 0u
#define CLIP_DEFAULT_PRECIS 0u
#define DEFAULT_QUALITY 0u
#define DEFAULT_PITCH 0u
#define FF_DONTCARE 0u

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font.
#define TMPF_FIXED_PITCH 0x01u
#define TMPF_VECTOR 0x02u
#define TMPF_TRUETYPE 0x04u

// Glyph formats.
#define GGO_GRAY8_BITMAP 6u

#define GDI_ERROR 0xFFFFFFFFu

// Height > 0 is the cell height (ascent + descent) in pixels, height < 0 the
// em height, 0 a default size. The face name is read in code page 932; when it
// names no installed face, the closest face with Japanese coverage is taken. A
// name asking for a proportional Gothic ("ＭＳ Ｐゴシック") gets a Japanese
// Gothic whose Latin letters are proportional when one is installed.
// Width, escapement, orientation, precisions and quality are accepted and not
// honoured; weight and italic steer the choice of face.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);

// Metrics of the font selected in dc; FALSE when dc has no font made by CreateFontA.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

// GGO_GRAY8_BITMAP with the identity matrix only: levels 0..64, one byte per
// pixel, rows padded to 4 bytes. With no buffer (or size 0) it returns the
// bytes needed; 0 for a glyph with nothing to draw (black box reported 1 × 1).
// GDI_ERROR on failure, with the last error set.
DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* matrix);

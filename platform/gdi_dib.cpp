// Device-independent bitmaps: StretchDIBits and CreateDIBSection.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel32.h"
#include "platform/pixel_rows.h"

namespace platform {
namespace {

// Only single-plane 32-bit BI_RGB headers with positive width and nonzero height pass. INT32_MIN
// is refused because later code negates biHeight, and a biSize smaller than the header is refused.
bool isSupportedDib(const BITMAPINFO* info) {
    if (info == nullptr) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    return h.biSize >= sizeof(BITMAPINFOHEADER) && h.biWidth > 0 && h.biHeight != 0 &&
           h.biHeight != INT32_MIN && h.biPlanes == 1 && h.biBitCount == 32 &&
           h.biCompression == BI_RGB;
}

// Offset k of destination index j into a source extent of `source` pixels
// (absolute value) shown over `dest` pixels: the source pixel under the
// destination pixel's centre.
inline int64_t sourceStep(int64_t j, int64_t source, int64_t dest) {
    // Computed in 64 bits, since (2j + 1) × source can exceed 32 bits. Enlarging 3 pixels over 6
    // gives k = 0, 0, 1, 1, 2, 2; shrinking 6 over 3 gives k = 1, 3, 5; equal extents give k = j.
    return (2 * j + 1) * source / (2 * dest);
}

int stretchInto(const Surface& surface, int xDest, int yDest, int destWidth, int destHeight,
                int xSrc, int ySrc, int srcWidth, int srcHeight, const uint32_t* bits,
                const BITMAPINFOHEADER& header, RECT& changed) {
    const int64_t width = header.biWidth;
    const int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight)
                                               : static_cast<int64_t>(header.biHeight);
    const bool topDown = header.biHeight < 0;
    // The top shown row of the source rectangle. Bottom-up, with height 10, ySrc 2 and srcHeight
    // 3, shownTop = 5, so shown rows 5, 6, 7 are stored rows 4, 3, 2: the three rows from ySrc = 2
    // upward.
    const int64_t shownTop = topDown ? ySrc : height - ySrc - srcHeight;
    const int64_t absSrcWidth = std::llabs(srcWidth);
    const int64_t absSrcHeight = std::llabs(srcHeight);

    const int64_t left = std::max<int64_t>(xDest, 0);
    const int64_t right = std::min<int64_t>(int64_t{xDest} + destWidth, surface.width);
    const int64_t top = std::max<int64_t>(yDest, 0);
    const int64_t bottom = std::min<int64_t>(int64_t{yDest} + destHeight, surface.height);
    // Clipped to the surface; a rectangle wholly outside writes nothing, returns 0 and leaves
    // changed untouched.
    if (left >= right || top >= bottom) return 0;

    // Source column of every destination column; -1 where it lies outside.
    std::vector<int32_t> columns(static_cast<size_t>(right - left));
    // straight marks a one-to-one, unmirrored mapping with every column inside the bitmap. Since k
    // = j then, the columns are consecutive and each row can be copied as one run.
    bool straight = absSrcWidth == destWidth && srcWidth > 0;
    for (int64_t x = left; x < right; ++x) {
        int64_t k = sourceStep(x - xDest, absSrcWidth, destWidth);
        // A negative srcWidth mirrors: columns walk leftward from xSrc.
        int64_t u = srcWidth > 0 ? xSrc + k : xSrc - k;
        bool inside = u >= 0 && u < width;
        straight = straight && inside;
        columns[static_cast<size_t>(x - left)] = inside ? static_cast<int32_t>(u) : -1;
    }

    // surface.fourth, moved to the top byte, replaces every written pixel's unused byte.
    const uint32_t fourth = surface.fourth << 24;
    int rows = 0;
    for (int64_t y = top; y < bottom; ++y) {
        int64_t k = sourceStep(y - yDest, absSrcHeight, destHeight);
        int64_t shown = srcHeight > 0 ? shownTop + k : shownTop - k;
        // Rows whose source falls outside the bitmap are skipped and not counted.
        if (shown < 0 || shown >= height) continue;
        int64_t stored = topDown ? shown : height - 1 - shown;
        const uint32_t* source = bits + stored * width;
        // pitch may be negative, for a bottom-up memory bitmap drawn from its last stored row.
        uint32_t* dest = surface.pixels + static_cast<ptrdiff_t>(y) * surface.pitch;
        if (straight) {
            copyPixelsSettingFourth(dest + left, source + columns[0], static_cast<size_t>(right - left),
                                    fourth);
        } else {
            for (int64_t x = left; x < right; ++x) {
                int32_t u = columns[static_cast<size_t>(x - left)];
                if (u >= 0) dest[x] = (source[u] & 0x00FFFFFFu) | fourth;
            }
        }
        // changed spans the first to the last written row and the clipped columns; it is only
        // meaningful when rows is above 0.
        if (rows == 0) changed.top = static_cast<LONG>(y);
        changed.bottom = static_cast<LONG>(y + 1);
        ++rows;
    }
    changed.left = static_cast<LONG>(left);
    changed.right = static_cast<LONG>(right);
    return rows;
}

}  // namespace
}  // namespace platform

using namespace platform;

int StretchDIBits(HDC handle, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
    // An unknown handle is reported before any parameter is checked.
    DeviceContext* dc = lookupDc(handle);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!isSupportedDib(info) || bits == nullptr || usage != DIB_RGB_COLORS || rop != SRCCOPY ||
        destWidth <= 0 || destHeight <= 0 || srcWidth == 0 || srcHeight == 0 ||
        srcWidth == INT32_MIN || srcHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Held for the whole draw: SelectObject swaps a context's bitmap under the same lock, so the
    // bitmap cannot change mid-copy.
    std::lock_guard<std::mutex> lock(dc->presentMutex);
    Surface surface;
    switch (dc->kind) {
        case DeviceContext::Kind::Memory: {
            auto* bitmap = static_cast<DibBitmap*>(dc->bitmap);
            surface.width = bitmap->width;
            surface.height = bitmap->height;
            // Drawn as shown, first row on top, whatever order the bitmap stores.
            surface.pitch =
                bitmap->topDown ? bitmap->width : -static_cast<ptrdiff_t>(bitmap->width);
            surface.pixels = bitmap->pixels.get();
            // Bottom-up: start at the last stored row and step back. With height 4 and width 5,
            // pixels start at offset 15, so surface row 1 is at offset 10, which is stored row 2
            // and shown row 1.
            if (!bitmap->topDown)
                surface.pixels += static_cast<ptrdiff_t>(bitmap->height - 1) * bitmap->width;
            RECT changed{};
            return stretchInto(surface, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
                               srcHeight, static_cast<const uint32_t*>(bits), info->bmiHeader,
                               changed);
        }
        case DeviceContext::Kind::Window: {
            // beginPresent must fill surface; if it returns false nothing is drawn.
            if (dc->target == nullptr || !dc->target->beginPresent(surface)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return 0;
            }
            RECT changed{};
            int rows = stretchInto(surface, xDest, yDest, destWidth, destHeight, xSrc, ySrc,
                                   srcWidth, srcHeight, static_cast<const uint32_t*>(bits),
                                   info->bmiHeader, changed);
            if (rows > 0 && !dc->target->endPresent(changed)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return 0;
            }
            return rows;
        }
        default:
            // Drawing onto the whole screen is not offered.
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
    }
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
    // *bits is cleared first, so it is null on every failure.
    if (bits != nullptr) *bits = nullptr;
    if (dc != nullptr && lookupDc(dc) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!isSupportedDib(info) || usage != DIB_RGB_COLORS || section != nullptr || offset != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // At most 2^28 pixels, 1 GiB at 4 bytes each: 16384 × 16384 passes, 16384 × 16385 fails.
    if (static_cast<uint64_t>(h.biWidth) * static_cast<uint64_t>(height) > (uint64_t{1} << 28)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* bitmap = new DibBitmap(h.biWidth, height, h.biHeight < 0, false);
    // The caller's pixel pointer stays valid until DeleteObject deletes the bitmap.
    if (bits != nullptr) *bits = bitmap->pixels.get();
    return registerGdiObject(bitmap);
}

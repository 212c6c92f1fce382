/*
 * Renders glyphs of one GDI font into Gray8 coverage images. The constructor makes a memory DC
 * compatible with the screen, creates a 32-pixel font, selects it and reads its text metrics,
 * wrapping each handle in a shared_ptr whose deleter releases it. getGlyphDataImpl asks GDI for an
 * 8-bit grey outline bitmap, rescales its levels to 0..255, and measures the origin from the line
 * top using the font ascent. It then stores the result in a FontCache that empties itself when
 * full.
 */
#include "image/font.h"

#include <algorithm>
#include <vector>

#include "core/exception.h"
#include "platform/kernel32.h"

namespace tavrin {

namespace {

constexpr const char* kConstructor = "tavrin::Font::Font";
constexpr const char* kGetGlyphDataImpl = "tavrin::Font::getGlyphDataImpl";

constexpr int kHeight = 32;
// "ＭＳ Ｐゴシック" in code page 932. It names MS PGothic only where the ANSI
// code page is 932; elsewhere GDI picks a face from the other attributes.
constexpr char kFaceName[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
static_assert(sizeof(kFaceName) == 16, "15 bytes and the terminating zero");

constexpr unsigned kMaxLevel = 64;

}  // namespace

void FontCache::put(unsigned int code, const GlyphData& glyph) {
    auto found = glyphs.find(code);
    if (found != glyphs.end()) {
        found->second = glyph;
        return;
    }
    // Only new codes count against capacity; replacing an existing code keeps count. With capacity
    // 2048, the 2049th distinct code clears the map and becomes its only entry.
    if (count == capacity) {
        glyphs.clear();
        count = 0;
    }
    glyphs.emplace(code, glyph);
    ++count;
}

Font::Font() : Font(FontGdiCalls{}) {}

Font::Font(const FontGdiCalls& calls) : gdi(calls) {
    const auto releaseDc = gdi.ReleaseDC;
    // The screen DC is needed only as a template for the memory DC, so it is released at the end
    // of the constructor, or earlier if a step throws.
    std::shared_ptr<HDC__> screen(gdi.GetDC(nullptr), [releaseDc](HDC handle) {
        if (handle != nullptr) releaseDc(nullptr, handle);
    });

    HDC memoryDc = gdi.CreateCompatibleDC(screen.get());
    if (memoryDc == nullptr) throwWin32(GetLastError(), "CreateCompatibleDC API failed in %s method.", kConstructor);
    const auto deleteDc = gdi.DeleteDC;
    dc = std::shared_ptr<HDC__>(memoryDc, [deleteDc](HDC handle) {
        if (handle != nullptr) deleteDc(handle);
    });

    HFONT fontHandle = gdi.CreateFontA(kHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFaceName);
    if (fontHandle == nullptr) throwWin32(GetLastError(), "CreateFontA API failed in %s method.", kConstructor);
    const auto deleteObject = gdi.DeleteObject;
    font = std::shared_ptr<void>(fontHandle, [deleteObject](void* handle) {
        if (handle != nullptr) deleteObject(handle);
    });

    HGDIOBJ previous = gdi.SelectObject(dc.get(), font.get());
    if (previous == nullptr) throwWin32(GetLastError(), "SelectObject API failed in %s method.", kConstructor);
    // Runs before font and dc are released, both on destruction and when a
    // later step of this constructor throws.
    oldObject = std::shared_ptr<void>(previous, [this](void* handle) {
        if (handle != nullptr) gdi.SelectObject(dc.get(), handle);
    });

    if (gdi.GetTextMetricsW(dc.get(), &metrics) == 0) {
        throwWin32(GetLastError(), "GetTextMetrics API failed in %s method.", kConstructor);
    }
    screen.reset();
}

GlyphData Font::getGlyphDataImpl(unsigned int code) {
    auto cached = cache.glyphs.find(code);
    if (cached != cache.glyphs.end()) return cached->second;

    GLYPHMETRICS gm{};
    MAT2 matrix{};
    // The identity matrix (eM11 = eM22 = 1, the fractions zero) leaves the outline unscaled and
    // unrotated.
    matrix.eM11.value = 1;
    matrix.eM22.value = 1;

    // The first call, with no buffer, returns the bitmap size; the second fills the buffer. A
    // glyph with no pixels gives size 0 and no coverage image.
    const DWORD size = gdi.GetGlyphOutlineW(dc.get(), code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &matrix);
    if (size == GDI_ERROR) throwWin32(GetLastError(), "GetGlyphOutline API failed in %s method.", kGetGlyphDataImpl);
    std::vector<unsigned char> buffer(size);
    if (gdi.GetGlyphOutlineW(dc.get(), code, GGO_GRAY8_BITMAP, &gm, size, size != 0 ? buffer.data() : nullptr,
                             &matrix) == GDI_ERROR) {
        throwWin32(GetLastError(), "GetGlyphOutline API failed in %s method.", kGetGlyphDataImpl);
    }

    std::shared_ptr<IImage> coverage;
    if (size != 0 && gm.gmBlackBoxY != 0) {
        // GDI pads rows to 4 bytes; the filler columns become part of the image.
        const DWORD rowBytes = size / gm.gmBlackBoxY;
        if (rowBytes != 0) {
            const int width = static_cast<int>(rowBytes);
            const int height = static_cast<int>(gm.gmBlackBoxY);
            auto image = std::make_shared<Image>(width, height, Gray8);
            {
                ImageLock lock(image.get());
                const int pitch = image->getPitch();
                for (int y = 0; y < height; ++y) {
                    const unsigned char* in = buffer.data() + static_cast<size_t>(y) * rowBytes;
                    unsigned char* out = lock.data + static_cast<ptrdiff_t>(y) * pitch;
                    for (int x = 0; x < width; ++x) {
                        // A level past GDI's 64 would wrap the byte; treat it as full coverage.
                        const unsigned level = std::min<unsigned>(in[x], kMaxLevel);
                        // Level 64 maps to 255, and 32 maps to 127 by integer division: 32 * 255 /
                        // 64 = 127.
                        out[x] = static_cast<unsigned char>(level * 255 / kMaxLevel);
                    }
                }
            }
            coverage = std::move(image);
        }
    }

    GlyphData glyph;
    glyph.originX = gm.gmptGlyphOrigin.x;
    // The glyph origin's y counts upward from the baseline. Subtracting it from the ascent gives
    // the distance down from the line top: ascent 28 and origin y 22 give 6.
    glyph.originY = metrics.tmAscent - gm.gmptGlyphOrigin.y;
    glyph.advanceX = gm.gmCellIncX;
    glyph.advanceY = gm.gmCellIncY;
    glyph.coverage = std::move(coverage);
    cache.put(code, glyph);
    return glyph;
}

}  // namespace tavrin

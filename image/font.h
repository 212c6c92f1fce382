// The GDI font, its rasterised glyphs and the glyph cache.
#pragma once

#include <map>
#include <memory>

#include "image/image.h"
#include "platform/gdi.h"
#include "platform/gdi_text.h"

namespace tavrin {

// One rasterised character. Copies share the coverage image.
struct GlyphData {
    int originX = 0;   // from the pen to the left edge of the coverage image
    int originY = 0;   // from the top of the text line to the top edge of the coverage image
    int advanceX = 0;  // pen movement after the glyph
    int advanceY = 0;
    std::shared_ptr<IImage> coverage;  // Gray8, 0..255; empty when there is nothing to draw
};

class IFont {
public:
    virtual ~IFont() = default;

    GlyphData getGlyphData(unsigned int code) { return getGlyphDataImpl(code); }

protected:
    virtual GlyphData getGlyphDataImpl(unsigned int code) = 0;
};

// Every glyph made so far, up to capacity; when a new code arrives while it is
// full, everything is dropped: the cheapest way to stay bounded.
class FontCache {
public:
    virtual ~FontCache() = default;

    void put(unsigned int code, const GlyphData& glyph);

    int capacity = 2048;
    int count = 0;  // inserted since the cache was last emptied
    std::map<unsigned int, GlyphData> glyphs;
};

// The GDI calls a Font makes. Default-constructed they are the system's own;
// another set lets the font's logic run over a stand-in rasteriser.
struct FontGdiCalls {
    decltype(&::GetDC) GetDC = &::GetDC;
    decltype(&::ReleaseDC) ReleaseDC = &::ReleaseDC;
    decltype(&::CreateCompatibleDC) CreateCompatibleDC = &::CreateCompatibleDC;
    decltype(&::DeleteDC) DeleteDC = &::DeleteDC;
    decltype(&::CreateFontA) CreateFontA = &::CreateFontA;
    decltype(&::SelectObject) SelectObject = &::SelectObject;
    decltype(&::DeleteObject) DeleteObject = &::DeleteObject;
    decltype(&::GetTextMetricsW) GetTextMetricsW = &::GetTextMetricsW;
    decltype(&::GetGlyphOutlineW) GetGlyphOutlineW = &::GetGlyphOutlineW;
};

// The program's one font: MS PGothic, 32 pixels high, normal weight, selected
// into a memory device context. One thread at a time.
class Font : public IFont {
public:
    Font();
    explicit Font(const FontGdiCalls& calls);
    // Members go in reverse: the cache, then the old object back into dc (so
    // the font is deselected before it is deleted), the font, dc.
    ~Font() override = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

protected:
    GlyphData getGlyphDataImpl(unsigned int code) override;

private:
    FontGdiCalls gdi;
    std::shared_ptr<HDC__> dc;
    std::shared_ptr<void> font;
    std::shared_ptr<void> oldObject;
    TEXTMETRICW metrics{};
    FontCache cache;
};

}  // namespace tavrin

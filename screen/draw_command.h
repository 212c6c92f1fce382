// What one sprite draws in one frame, and the companion record that keeps the
// command's image or glyph array alive while render workers replay it.
#pragma once

#include <cstdint>
#include <memory>

#include "image/font.h"
#include "image/image.h"
#include "kernels/records.h"

namespace tavrin {

enum DrawCommandType : int32_t { FillRect = 0, Text = 1, StretchImage = 2, BlitImage = 3 };

struct FillRectPayload {
    Color color;
};

struct TextPayload {
    Point pen;                // where the first glyph is placed
    const GlyphData* glyphs;  // not owned: the refs beside the command hold the array
    uint32_t glyphCount;
    Color color;
};

struct StretchImagePayload {
    Rect sourceRect;
    IImage* image;  // not owned
    int32_t smooth;  // 0 nearest, otherwise bilinear
};

struct BlitImagePayload {
    Point sourcePoint;  // the source pixel drawn at destRect's top-left corner
    IImage* image;      // not owned
};

// Plain values and borrowed pointers only, copied freely; only the payload that
// type names is meaningful, the rest of the payload is zero.
struct DrawCommand {
    DrawCommandType type;
    BlendMode blendMode;
    uint8_t opacity;
    Rect destRect;  // plane coordinates; its rows also choose the bands the command is drawn in
    union {
        FillRectPayload fill;
        TextPayload text;
        StretchImagePayload stretch;
        BlitImagePayload blit;
    };

    // Every byte zero, then the common fields.
    static DrawCommand make(DrawCommandType type, BlendMode blendMode, uint8_t opacity, const Rect& destRect);
};

// The shared references a command relies on, kept beside it at the same index.
struct ResourceRefs {
    std::shared_ptr<IImage> image;
    std::shared_ptr<GlyphData[]> glyphs;
};

// Draws one command into dest through band; unknown types draw nothing.
void executeDrawCommand(const DrawCommand& command, IImage* dest, const DrawBand* band);

// The bounding box of a and b; an empty a yields b, an empty b yields a.
Rect unionRect(const Rect& a, const Rect& b);

}  // namespace tavrin

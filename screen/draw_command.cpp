/*
 * Builds draw commands and replays one into a band image by dispatching on its type to the
 * matching kernel entry, passing only that type's payload; unionRect grows bounding boxes, as the
 * frame job does for dirty rects.
 */
#include "screen/draw_command.h"

#include <algorithm>
#include <cstring>

#include "kernels/entries.h"

namespace tavrin {

DrawCommand DrawCommand::make(DrawCommandType type, BlendMode blendMode, uint8_t opacity, const Rect& destRect) {
    DrawCommand command;
    // Zeroing the whole command, padding and union included, leaves every payload but the one the
    // caller then fills at zero.
    std::memset(static_cast<void*>(&command), 0, sizeof command);
    command.type = type;
    command.blendMode = blendMode;
    command.opacity = opacity;
    command.destRect = destRect;
    return command;
}

void executeDrawCommand(const DrawCommand& command, IImage* dest, const DrawBand* band) {
    switch (static_cast<uint32_t>(command.type)) {
        case FillRect:
            fillRect(dest, band, command.blendMode, command.destRect, command.fill.color, command.opacity);
            break;
        case Text:
            drawText(dest, band, command.blendMode, command.text.pen, command.text.glyphs, command.text.glyphCount,
                     command.text.color, command.opacity);
            break;
        case StretchImage:
            drawImage(dest, band, command.blendMode, command.destRect, command.stretch.sourceRect,
                      command.stretch.image, command.opacity, command.stretch.smooth);
            break;
        case BlitImage:
            blitImage(dest, band, command.blendMode, command.destRect, command.blit.sourcePoint, command.blit.image,
                      command.opacity);
            break;
        default: break;
    }
}

Rect unionRect(const Rect& a, const Rect& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    // Example: {0,0,10,5} and {0,5,10,8} give {0,0,10,8}; the box can also take in area covered by
    // neither rect.
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

}  // namespace tavrin

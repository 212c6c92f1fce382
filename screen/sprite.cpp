/*
 * Public setters compare first, so an unchanged value marks nothing; otherwise they mark the area
 * the change affects in the plane's drawer, then store through the virtual Impl setter. SpriteBase
 * holds its manager and drawer only through weak pointers, so a sprite that outlives its plane
 * marks and sorts nothing. Each sprite kind builds its own draw command, which points at images or
 * glyphs through raw pointers. makeDrawCommand also puts shared owners of those objects into the
 * ResourceRefs, which keeps them alive while the drawer's command set is in flight.
 */
#include "screen/sprite.h"

#include "screen/screen_drawer.h"
#include "screen/sprite_manager.h"

namespace tavrin {

// ---------------------------------------------------------------- ISprite

void ISprite::setPosition(int x, int y) {
    if (getX() == x && getY() == y) return;
    const bool shown = isShown();
    // The old area is marked before the move and the new one after it, so the old columns are
    // redrawn without the sprite and the new ones with it. For example, moving from (0,0) to
    // (10,0) marks both spots.
    if (shown) invalidate();
    setPositionImpl(x, y);
    if (shown) invalidate();
}

void ISprite::setOpacity(uint8_t opacity) {
    if (getOpacity() == opacity) return;
    // Going to or from 0 changes what is seen too, so only visibility counts.
    if (isVisible()) invalidate();
    // Opacity does not change the area, so a single mark before the store covers both the old and
    // the new look.
    setOpacityImpl(opacity);
}

void ISprite::setBlendMode(BlendMode mode) {
    if (getBlendMode() == mode) return;
    if (isShown()) invalidate();
    setBlendModeImpl(mode);
}

void ISprite::show() {
    // The area does not depend on visibility, so marking it before showImpl is the same as marking
    // after. An already visible sprite, or one at opacity 0, marks nothing.
    if (!isVisible() && getOpacity() != 0) invalidate();
    showImpl();
}

void ISprite::hide() {
    // A sprite that was hidden or fully transparent drew nothing, so there is nothing to erase.
    if (isShown()) invalidate();
    hideImpl();
}

// ---------------------------------------------------------------- SpriteBase

SpriteBase::SpriteBase(std::weak_ptr<SpriteManager> spriteManager, std::weak_ptr<ScreenDrawer> screenDrawer,
                       int spriteId, int depth)
    : manager(std::move(spriteManager)), drawer(std::move(screenDrawer)), id(spriteId), z(depth) {}

void SpriteBase::requestSort() {
    if (const auto locked = manager.lock()) {
        // The flag only asks SpriteManager::sort to reorder by depth before the next build. A
        // manager that is already gone gets nothing.
        if (!locked->needsSort) locked->needsSort = true;
    }
}

void SpriteBase::invalidateArea(const Rect& r) {
    if (const auto locked = drawer.lock()) locked->invalidate(r);
}

// ---------------------------------------------------------------- FillRectSprite

FillRectSprite::FillRectSprite(std::weak_ptr<SpriteManager> spriteManager, std::weak_ptr<ScreenDrawer> screenDrawer,
                               int spriteId, const Rect& filled, int depth, const Color& fillColor)
    : SpriteBase(std::move(spriteManager), std::move(screenDrawer), spriteId, depth), rect(filled), color(fillColor) {}

// The rectangle keeps its size: {5,5,15,10} moved to (20,0) is offset by (15,-5) and becomes
// {20,0,30,5}.
void FillRectSprite::setPositionImpl(int x, int y) { rect = offsetRect(rect, x - rect.left, y - rect.top); }

// A fill owns no resource, so refs is left untouched.
DrawCommand FillRectSprite::makeDrawCommand(ResourceRefs&) {
    DrawCommand command = DrawCommand::make(FillRect, blendMode, opacity, rect);
    command.fill.color = color;
    return command;
}

// ---------------------------------------------------------------- ImageSprite

ImageSprite::ImageSprite(std::weak_ptr<SpriteManager> spriteManager, std::weak_ptr<ScreenDrawer> screenDrawer,
                         int spriteId, int left, int top, int depth, std::shared_ptr<IImage> drawn)
    : SpriteBase(std::move(spriteManager), std::move(screenDrawer), spriteId, depth),
      x(left),
      y(top),
      image(std::move(drawn)),
      width(image->getWidth()),
      height(image->getHeight()) {}

void ImageSprite::invalidate() { invalidateArea(area()); }

DrawCommand ImageSprite::makeDrawCommand(ResourceRefs& refs) {
    // The command only holds image.get(); this shared owner keeps the image alive even if the
    // sprite is dropped while the command is in flight.
    refs.image = image;
    const int imageWidth = image->getWidth();
    const int imageHeight = image->getHeight();
    // Equal displayed and image sizes give a plain blit from (0,0). Otherwise the whole image is
    // stretched: a 32x32 image displayed at 64x32 gives StretchImage with sourceRect {0,0,32,32}
    // drawn into area().
    if (imageWidth == width && imageHeight == height) {
        DrawCommand command = DrawCommand::make(BlitImage, blendMode, opacity, area());
        command.blit.sourcePoint = Point{0, 0};
        command.blit.image = image.get();
        return command;
    }
    DrawCommand command = DrawCommand::make(StretchImage, blendMode, opacity, area());
    command.stretch.sourceRect = Rect{0, 0, imageWidth, imageHeight};
    command.stretch.image = image.get();
    command.stretch.smooth = smooth;
    return command;
}

void ImageSprite::setSize(int newWidth, int newHeight) {
    if (newWidth == width && newHeight == height) return;
    const bool shown = isShown();
    // The old size's area is marked here and the new one after the store, as in setPosition, so a
    // shrink erases the columns the sprite no longer covers.
    if (shown) invalidate();
    width = newWidth;
    height = newHeight;
    if (shown) invalidate();
}

void ImageSprite::setSmooth(int value) {
    if (smooth == value) return;
    // Smoothing leaves the area unchanged, so one mark before the store is enough. It only affects
    // the stretch path.
    if (isShown()) invalidate();
    smooth = value;
}

// ---------------------------------------------------------------- TextSprite

TextSprite::TextSprite(int spriteId, int left, int top, int depth, const char* text, uint32_t length, IFont* font,
                       const Color& textColor, std::weak_ptr<SpriteManager> spriteManager,
                       std::weak_ptr<ScreenDrawer> screenDrawer)
    : SpriteBase(std::move(spriteManager), std::move(screenDrawer), spriteId, depth),
      x(left),
      y(top),
      glyphs(new GlyphData[length]),
      glyphCount(length),
      color(textColor) {
    for (uint32_t i = 0; i < length; ++i) {
        // Bytes are widened with their sign: 0xE9 asks the font for 0xFFFFFFE9.
        const int32_t code = static_cast<signed char>(text[i]);
        // The glyph data is copied in once here; the font is not kept afterwards.
        glyphs[i] = font->getGlyphData(static_cast<uint32_t>(code));
    }
}

template <typename Visit>
void TextSprite::forEachGlyphBox(Visit visit) const {
    // The pen advances for every glyph, including ones without coverage such as spaces, so the
    // glyphs after them keep their places. For example, pen (10,20), origin (1,-8) and a 6x9
    // coverage give the box {11,12,17,21}.
    Point pen{x, y};
    for (uint32_t i = 0; i < glyphCount; ++i) {
        const GlyphData& glyph = glyphs[i];
        if (glyph.coverage) {
            const int left = pen.x + glyph.originX;
            const int top = pen.y + glyph.originY;
            visit(Rect{left, top, left + glyph.coverage->getWidth(), top + glyph.coverage->getHeight()});
        }
        pen.x += glyph.advanceX;
        pen.y += glyph.advanceY;
    }
}

Rect TextSprite::textBounds() const {
    // The bounds start empty and grow by union with each glyph box.
    Rect bounds{0, 0, 0, 0};
    forEachGlyphBox([&](const Rect& box) { bounds = unionRect(box, bounds); });
    return bounds;
}

void TextSprite::invalidate() {
    const auto locked = drawer.lock();
    // Without a drawer there is nowhere to mark.
    if (!locked) return;
    forEachGlyphBox([&](const Rect& box) { locked->invalidate(box); });
}

DrawCommand TextSprite::makeDrawCommand(ResourceRefs& refs) {
    // The shared array keeps the glyphs alive for the command's raw pointer, even after the sprite
    // is gone.
    refs.glyphs = glyphs;
    DrawCommand command = DrawCommand::make(Text, blendMode, opacity, textBounds());
    command.text.pen = Point{x, y};
    command.text.glyphs = glyphs.get();
    command.text.glyphCount = glyphCount;
    command.text.color = color;
    return command;
}

}  // namespace tavrin

// Sprites: the things a plane draws. A sprite never draws itself; it marks its
// area dirty in its plane's drawer, and the drawer redraws the dirty areas
// from the draw commands of every sprite.
//
// The rule that keeps incremental redraws right: the virtual setters (…Impl,
// setZ) only store, and the public members compare, mark where the change can
// be seen and then store. The application changes sprites through the public
// members only.
#pragma once

#include <cstdint>
#include <memory>

#include "image/font.h"
#include "image/image.h"
#include "kernels/records.h"
#include "screen/draw_command.h"

namespace tavrin {

class SpriteManager;
class ScreenDrawer;

class ISprite {
public:
    virtual ~ISprite() = default;
    virtual int getId() = 0;
    virtual void setPositionImpl(int x, int y) = 0;
    virtual int getX() = 0;
    virtual int getY() = 0;
    virtual void setZ(int z) = 0;
    virtual int getZ() = 0;
    virtual DrawCommand makeDrawCommand(ResourceRefs& refs) = 0;
    virtual void showImpl() = 0;
    virtual void hideImpl() = 0;
    virtual bool isVisible() = 0;
    virtual void setBlendModeImpl(BlendMode mode) = 0;
    virtual BlendMode getBlendMode() = 0;
    virtual void setOpacityImpl(uint8_t opacity) = 0;
    virtual uint8_t getOpacity() = 0;
    virtual void invalidate() = 0;
    virtual void requestSort() = 0;
    virtual bool isDrawable() = 0;

    void setPosition(int x, int y);
    void setOpacity(uint8_t opacity);
    void setBlendMode(BlendMode mode);
    void show();
    void hide();

protected:
    // Visible and not fully transparent, as the getters report it now.
    bool isShown() { return isVisible() && getOpacity() != 0; }
};

// The state every sprite kind keeps, and the operations that only touch it.
class SpriteBase : public ISprite {
public:
    int getId() override { return id; }
    void setZ(int newZ) override { z = newZ; }
    int getZ() override { return z; }
    void showImpl() override { visible = true; }
    void hideImpl() override { visible = false; }
    bool isVisible() override { return visible; }
    void setBlendModeImpl(BlendMode mode) override { blendMode = mode; }
    BlendMode getBlendMode() override { return blendMode; }
    void setOpacityImpl(uint8_t value) override { opacity = value; }
    uint8_t getOpacity() override { return opacity; }
    void requestSort() override;
    bool isDrawable() override { return visible && opacity > 0; }

protected:
    SpriteBase(std::weak_ptr<SpriteManager> manager, std::weak_ptr<ScreenDrawer> drawer, int id, int z);

    // Marks r in the plane's drawer, when the plane still exists.
    void invalidateArea(const Rect& r);

    std::weak_ptr<SpriteManager> manager;
    std::weak_ptr<ScreenDrawer> drawer;
    int id;
    int z;
    bool visible = false;
    BlendMode blendMode = Normal;
    uint8_t opacity = 255;
};

// A rectangle filled with one colour.
class FillRectSprite : public SpriteBase {
public:
    FillRectSprite(std::weak_ptr<SpriteManager> manager, std::weak_ptr<ScreenDrawer> drawer, int id, const Rect& rect,
                   int z, const Color& color);

    void setPositionImpl(int x, int y) override;
    int getX() override { return rect.left; }
    int getY() override { return rect.top; }
    DrawCommand makeDrawCommand(ResourceRefs& refs) override;
    void invalidate() override { invalidateArea(rect); }

    Rect rect;
    Color color;
};

// An image at a position, at its own size or stretched to a displayed size.
class ImageSprite : public SpriteBase {
public:
    // image must not be empty.
    ImageSprite(std::weak_ptr<SpriteManager> manager, std::weak_ptr<ScreenDrawer> drawer, int id, int x, int y, int z,
                std::shared_ptr<IImage> image);

    void setPositionImpl(int newX, int newY) override {
        x = newX;
        y = newY;
    }
    int getX() override { return x; }
    int getY() override { return y; }
    DrawCommand makeDrawCommand(ResourceRefs& refs) override;
    void invalidate() override;

    void setSize(int newWidth, int newHeight);
    void setSmooth(int value);
    std::shared_ptr<IImage> getImage() { return image; }

    int x;
    int y;
    std::shared_ptr<IImage> image;
    int width;   // displayed size; the owner may read both
    int height;
    int smooth = 0;

private:
    Rect area() const { return Rect{x, y, x + width, y + height}; }
};

// One line of text, turned into glyphs once at construction.
class TextSprite : public SpriteBase {
public:
    // text: length bytes, no terminator read. font is used during construction only.
    TextSprite(int id, int x, int y, int z, const char* text, uint32_t length, IFont* font, const Color& color,
               std::weak_ptr<SpriteManager> manager, std::weak_ptr<ScreenDrawer> drawer);

    void setPositionImpl(int newX, int newY) override {
        x = newX;
        y = newY;
    }
    int getX() override { return x; }
    int getY() override { return y; }
    DrawCommand makeDrawCommand(ResourceRefs& refs) override;
    // One mark per glyph box, so each band gets only the columns of its glyphs.
    void invalidate() override;

    // The union of the glyph boxes; {0, 0, 0, 0} when no glyph has one.
    Rect textBounds() const;

    int x;
    int y;
    std::shared_ptr<GlyphData[]> glyphs;
    uint32_t glyphCount;
    Color color;

private:
    // Calls visit(box) for every glyph with a coverage image, walking the pen from (x, y).
    template <typename Visit>
    void forEachGlyphBox(Visit visit) const;
};

}  // namespace tavrin

// Small fixtures shared by the screen tests: plain 32-bit images, a stand-in
// font, and a plane (manager + drawer) without a screen.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/font.h"
#include "image/image.h"
#include "kernels/entries.h"
#include "screen/draw_command.h"
#include "screen/screen.h"
#include "screen/screen_drawer.h"
#include "screen/sprite_manager.h"

namespace tavrin::test {

inline std::shared_ptr<Image> makeImage(int width, int height, PixelFormat format = Bgrx32) {
    return std::make_shared<Image>(width, height, format);
}

inline uint32_t pixelAt(IImage& image, int x, int y) {
    uint32_t value;
    std::memcpy(&value, image.lock() + y * image.getPitch() + x * 4, 4);
    return value;
}

inline void fillImage(IImage& image, uint32_t value) {
    for (int y = 0; y < image.getHeight(); ++y) {
        for (int x = 0; x < image.getWidth(); ++x) std::memcpy(image.lock() + y * image.getPitch() + x * 4, &value, 4);
    }
}

// Gray8 with value (x * 7 + y * 13 + seed) & 255: every pixel differs from its neighbours.
inline std::shared_ptr<Image> makePattern(int width, int height, PixelFormat format, int seed) {
    auto image = makeImage(width, height, format);
    const int bytes = bytesPerPixel(format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bytes; ++b) {
                image->lock()[y * image->getPitch() + x * bytes + b] =
                    static_cast<unsigned char>(x * 7 + y * 13 + b * 59 + seed);
            }
        }
    }
    return image;
}

// Glyphs made up from the code: a blank for ' ', otherwise a coverage box of
// (4 + code % 5) × 10 pixels at (1, 2) from the pen, advancing by 12 (and by
// advanceY). Remembers every code asked for.
class FakeFont : public IFont {
public:
    std::vector<unsigned int> codes;
    int advanceY = 0;

protected:
    GlyphData getGlyphDataImpl(unsigned int code) override {
        codes.push_back(code);
        GlyphData glyph;
        glyph.originX = 1;
        glyph.originY = 2;
        glyph.advanceX = 12;
        glyph.advanceY = advanceY;
        if (code != ' ') {
            auto coverage = std::make_shared<Image>(4 + static_cast<int>(code % 5), 10, Gray8);
            for (int i = 0; i < coverage->getPitch() * coverage->getHeight(); ++i) {
                coverage->lock()[i] = static_cast<unsigned char>(40 + i * 11 + code);
            }
            glyph.coverage = coverage;
        }
        return glyph;
    }
};

struct TestPlane {
    TestPlane(int width, int height, uint32_t bandHint)
        : sprites(std::make_shared<SpriteManager>()),
          drawer(std::make_shared<ScreenDrawer>(width, height, bandHint, sprites)) {}

    // Forgets every mark: the collecting set goes through a frame and comes back clean.
    void clearMarks() {
        drawer->beginFrame();
        drawer->endFrame();
    }

    std::vector<uint32_t> dirtyBands() const {
        std::vector<uint32_t> bands;
        for (uint32_t i = 0; i < drawer->bandCount; ++i) {
            if (drawer->current.spans[i].x0 != drawer->current.spans[i].x1) bands.push_back(i);
        }
        return bands;
    }

    std::shared_ptr<SpriteManager> sprites;
    std::shared_ptr<ScreenDrawer> drawer;
};

}  // namespace tavrin::test

#include "platform/gdi.h"

namespace tavrin::test {

inline constexpr uint32_t kUntouched = 0x5A5A5A5Au;

// A memory device context over a top-down 32-bit bitmap the test reads back.
struct MemoryDc {
    MemoryDc(int width, int height) : width(width), height(height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        for (int i = 0; i < width * height; ++i) pixels[i] = kUntouched;
        previous = SelectObject(dc, bitmap);
    }
    ~MemoryDc() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;

    uint32_t pixel(int x, int y) const { return pixels[y * width + x]; }

    int width;
    int height;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    uint32_t* pixels;
};

// The screen's picture drawn without its bands and workers: each plane's
// drawable sprites into a whole canvas (from makeCanvas: screen-sized,
// Bgrx32), then the planes composed at the transition level, with the mask
// when there is one.
template <typename MakeCanvas>
std::shared_ptr<Image> composedFrame(Screen& screen, MakeCanvas makeCanvas) {
    const auto renderPlane = [&screen, &makeCanvas](int plane) {
        std::shared_ptr<Image> image = makeCanvas();
        const DrawBand whole{Rect{0, 0, screen.width, screen.height}, 0, 0};
        SpriteManager& sprites = *screen.planes[plane].sprites;
        sprites.sort();
        for (const SpriteEntry& entry : sprites.entries) {
            if (!entry.sprite->isDrawable()) continue;
            ResourceRefs refs;
            executeDrawCommand(entry.sprite->makeDrawCommand(refs), image.get(), &whole);
        }
        return image;
    };
    const uint8_t level = screen.transitionLevel;
    if (level == 255) return renderPlane(1);
    auto plane0 = renderPlane(0);
    if (level == 0) return plane0;
    auto plane1 = renderPlane(1);
    const Rect whole{0, 0, screen.width, screen.height};
    if (screen.transitionMask) {
        drawTransition(plane0.get(), whole, plane1.get(), Point{0, 0}, screen.transitionMask.get(), Point{0, 0},
                       screen.transitionSoftness, level);
    } else {
        blitImage(plane0.get(), nullptr, Normal, whole, Point{0, 0}, plane1.get(), level);
    }
    return plane0;
}

}  // namespace tavrin::test

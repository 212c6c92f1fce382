// tavrin_read_fps CAPTION
// Reads the frame-rate readout ("57.348 fps : screen(1)") from the top-left
// corner of the window captioned CAPTION on $DISPLAY and prints the number.
// Exits 1 when there is no such window or the readout cannot be read.
//
// The readout is white text over a dark shadow two pixels down and right,
// drawn in the same place on both planes, so wherever a glyph covers a pixel
// fully the pixel is white (text) or grey 64 (shadow only),
// whatever the planes, the transition and its mask show behind it. The digits
// are recognised against the program's own font, rendered here the same way.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "image/font.h"
#include "tools/screenshot/x11_capture.h"

namespace {

// Unknown: partly covered; Background: not covered at all.
enum Class : unsigned char { Unknown, Text, Shadow, Background };

constexpr int kShadowOffset = 2;
constexpr int kLineHeight = 48;
constexpr int kWidth = 400;

struct Glyphs {
    std::map<char, tavrin::GlyphData> byChar;
    explicit Glyphs(tavrin::IFont& font) {
        for (char c : std::string("0123456789. fps:")) byChar[c] = font.getGlyphData(static_cast<unsigned char>(c));
    }
};

// What the readout of text would make of the corner: text pixels, shadow
// pixels, and Unknown where coverage is partial or absent.
std::vector<Class> expected(const Glyphs& glyphs, const std::string& text) {
    std::vector<unsigned char> textCover(kWidth * kLineHeight, 0), shadowCover(kWidth * kLineHeight, 0);
    auto stamp = [&](std::vector<unsigned char>& cover, int penX, int penY, const tavrin::GlyphData& glyph) {
        if (!glyph.coverage) return;
        tavrin::ImageConstLock lock(glyph.coverage.get());
        for (int y = 0; y < glyph.coverage->getHeight(); ++y) {
            for (int x = 0; x < glyph.coverage->getWidth(); ++x) {
                const int px = penX + glyph.originX + x;
                const int py = penY + glyph.originY + y;
                if (px < 0 || py < 0 || px >= kWidth || py >= kLineHeight) continue;
                unsigned char& c = cover[static_cast<size_t>(py) * kWidth + px];
                c = std::max(c, lock.data[static_cast<size_t>(y) * glyph.coverage->getPitch() + x]);
            }
        }
    };
    int pen = 0;
    for (char c : text) {
        const tavrin::GlyphData& glyph = glyphs.byChar.at(c);
        stamp(textCover, pen, 0, glyph);
        stamp(shadowCover, pen + kShadowOffset, kShadowOffset, glyph);
        pen += glyph.advanceX;
    }
    std::vector<Class> classes(kWidth * kLineHeight, Unknown);
    for (size_t i = 0; i < classes.size(); ++i) {
        if (textCover[i] == 255) {
            classes[i] = Text;
        } else if (textCover[i] == 0 && shadowCover[i] == 255) {
            classes[i] = Shadow;
        } else if (textCover[i] == 0 && shadowCover[i] == 0) {
            classes[i] = Background;
        }
    }
    return classes;
}

std::vector<Class> observed(const tavrin::capture::Picture& shot) {
    std::vector<Class> classes(kWidth * kLineHeight, Unknown);
    for (int y = 0; y < kLineHeight && y < shot.height; ++y) {
        for (int x = 0; x < kWidth && x < shot.width; ++x) {
            // A few levels of leeway: the glyph kernels' arithmetic may leave
            // a full-coverage pixel a step off the colour.
            const uint32_t p = shot.at(x, y);
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            const int low = std::min({r, g, b}), high = std::max({r, g, b});
            if (low >= 248) classes[static_cast<size_t>(y) * kWidth + x] = Text;
            if (low >= 56 && high <= 72 && high - low <= 4) classes[static_cast<size_t>(y) * kWidth + x] = Shadow;
        }
    }
    return classes;
}

// The share of the pixels text decides (Text or Shadow) that the picture agrees with.
double agreement(const std::vector<Class>& want, const std::vector<Class>& got) {
    int known = 0, agree = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != Text && want[i] != Shadow) continue;
        ++known;
        agree += want[i] == got[i];
    }
    return known != 0 ? static_cast<double>(agree) / known : 0.0;
}

// How well the columns from x0 to x1 fit: a point for every decided pixel
// that agrees, one off for every one that does not and for shadow seen where
// nothing should be (so a small glyph cannot win by explaining little).
int columnScore(const std::vector<Class>& want, const std::vector<Class>& got, int x0, int x1) {
    int score = 0;
    for (int y = 0; y < kLineHeight; ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) {
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            if (want[i] == Text || want[i] == Shadow) {
                score += want[i] == got[i] ? 1 : -1;
            } else if (want[i] == Background && got[i] == Shadow) {
                --score;
            }
        }
    }
    return score;
}

int advance(const Glyphs& glyphs, const std::string& text) {
    int pen = 0;
    for (char c : text) pen += glyphs.byChar.at(c).advanceX;
    return pen;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CAPTION\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: no display\n", argv[0]);
        return 1;
    }
    const std::vector<Window> windows = tavrin::capture::findWindows(display, argv[1]);
    tavrin::capture::Picture shot;
    const bool captured = !windows.empty() && tavrin::capture::captureWindow(display, windows.front(), shot);
    XCloseDisplay(display);
    if (!captured) {
        std::fprintf(stderr, "%s: no window \"%s\" to read\n", argv[0], argv[1]);
        return 1;
    }

    tavrin::Font font;
    const Glyphs glyphs(font);
    const std::vector<Class> got = observed(shot);
    // One character at a time, each the one that best explains the picture
    // with what was read before it: digits, the point, then three decimals.
    std::string text;
    for (int decimals = -1; decimals < 3 && text.size() < 8;) {
        const int x0 = advance(glyphs, text);
        const std::string choices = decimals < 0 && !text.empty() ? "0123456789." : "0123456789";
        char best = 0;
        int bestScore = 0;
        for (char c : choices) {
            const int x1 = x0 + glyphs.byChar.at(c).advanceX + kShadowOffset;
            const int score = columnScore(expected(glyphs, text + c), got, x0, x1);
            if (best == 0 || score > bestScore) {
                best = c;
                bestScore = score;
            }
        }
        text += best;
        if (decimals >= 0 || best == '.') ++decimals;
    }
    // The whole readout must then fit the picture all but exactly.
    const double fit = agreement(expected(glyphs, text + " fps :"), got);
    if (fit < 0.97) {
        std::fprintf(stderr, "%s: no readable frame rate (best reading \"%s\", %.1f%% of its pixels agree)\n",
                     argv[0], text.c_str(), 100 * fit);
        return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
}

// Writes the demo's data files into the folder named on the command line:
// the picture "load.gra" (a PNG), the flakes, the particle glows, the
// transition masks and the click sound. Everything is drawn here, from
// formulas and a fixed-seed generator, so every build writes the same bytes.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;  // 0..1
};

// A picture as interleaved 8-bit samples, rows packed.
struct Picture {
    int width;
    int height;
    int channels;  // 1 grey, 3 RGB, 4 RGBA
    std::vector<uint8_t> samples;

    Picture(int w, int h, int c) : width(w), height(h), channels(c), samples(static_cast<size_t>(w) * h * c) {}
    uint8_t* at(int x, int y) { return &samples[(static_cast<size_t>(y) * width + x) * channels]; }
};

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Fixed-seed generator (xorshift32): the same numbers on every machine.
class Random {
public:
    explicit Random(uint32_t seed) : state(seed) {}
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / double(0x1000000);
    }

private:
    uint32_t state;
};

int colorTypeOf(const Picture& picture) {
    switch (picture.channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

// Runs under libpng's jump buffer, so it keeps no objects of its own.
bool encode(png_structp png, png_infop info, FILE* file, const Picture& picture, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 colorTypeOf(picture), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

bool writePng(const std::string& path, const Picture& picture) {
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(&picture.samples[static_cast<size_t>(y) * picture.width * picture.channels]);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok = png != nullptr && info != nullptr && encode(png, info, file, picture, rows.data());
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    return std::fclose(file) == 0 && ok;
}

Rgb hsv(double hue, double saturation, double value) {
    const double h = std::fmod(hue, 1.0) * 6.0;
    const double f = h - std::floor(h);
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    switch (static_cast<int>(h) % 6) {
        case 0: return {value, t, p};
        case 1: return {q, value, p};
        case 2: return {p, value, t};
        case 3: return {p, q, value};
        case 4: return {t, p, value};
        default: return {value, p, q};
    }
}

// The picture that both planes show: a rainbow field with a checker panel,
// a ringed target, a triangle, a striped band and a frame, so that every
// cross-fade, wipe and bounce is easy to follow.
Rgb scenery(double x, double y) {
    const double w = 400, h = 300;
    // Frame.
    if (x < 6 || y < 6 || x >= w - 6 || y >= h - 6) return {0.10, 0.08, 0.18};
    // Checker panel, 8 × 8 squares of 16 pixels, with a thin border.
    if (x >= 20 && x < 156 && y >= 20 && y < 156) {
        if (x < 24 || x >= 152 || y < 24 || y >= 152) return {1.0, 0.85, 0.1};
        const int cx = static_cast<int>((x - 24) / 16), cy = static_cast<int>((y - 24) / 16);
        return (cx + cy) % 2 == 0 ? Rgb{0.96, 0.96, 0.92} : Rgb{0.08, 0.16, 0.45};
    }
    // Ringed target.
    const double dx = x - 290, dy = y - 105, d = std::sqrt(dx * dx + dy * dy);
    if (d < 82) {
        static const Rgb rings[] = {{0.95, 0.1, 0.55}, {1.0, 0.9, 0.15}, {0.1, 0.8, 0.9}, {0.95, 0.45, 0.05}};
        return rings[static_cast<int>(d / 14) % 4];
    }
    // Triangle, shaded from green at its apex to orange at its base.
    const double ax = 90, ay = 172, baseY = 282, halfBase = 72;
    if (y >= ay && y < baseY) {
        const double t = (y - ay) / (baseY - ay);
        if (std::fabs(x - ax) <= halfBase * t) return {0.1 + 0.85 * t, 0.85 - 0.35 * t, 0.15};
    }
    // Diagonal stripes in the lower right.
    if (x >= 200 && y >= 200 && x < 388 && y < 288) {
        const int stripe = static_cast<int>(std::floor((x + y) / 12));
        if (stripe % 2 == 0) return hsv(0.75 - (x - 200) / 188 * 0.25, 0.7, 0.95);
        return {0.98, 0.98, 0.98};
    }
    // Rainbow field: hue across, brightness down.
    return hsv(x / w, 0.75, 1.0 - 0.45 * y / h);
}

Picture drawScenery() {
    Picture picture(400, 300, 3);
    constexpr int kSub = 4;  // 4 × 4 samples per pixel smooth the edges
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const Rgb c = scenery(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            }
            uint8_t* p = picture.at(x, y);
            p[0] = toByte(sum.r / (kSub * kSub));
            p[1] = toByte(sum.g / (kSub * kSub));
            p[2] = toByte(sum.b / (kSub * kSub));
        }
    }
    return picture;
}

// A soft flake: a tinted dot whose alpha falls off from the centre.
Picture drawFlake(int size, double sigma, double peak, Rgb tint) {
    Picture picture(size, size, 4);
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double r2 = (x - c) * (x - c) + (y - c) * (y - c);
            double a = peak * std::exp(-r2 / (2 * sigma * sigma));
            if (a < 4.0 / 255) a = 0;  // a clean transparent border
            uint8_t* p = picture.at(x, y);
            p[0] = toByte(tint.r);
            p[1] = toByte(tint.g);
            p[2] = toByte(tint.b);
            p[3] = toByte(a);
        }
    }
    return picture;
}

// A glow on black: a white-hot core fading into the tint.
Picture drawGlow(int size, Rgb tint) {
    Picture picture(size, size, 3);
    const double c = (size - 1) / 2.0;
    const double sigma = size / 6.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double r2 = (x - c) * (x - c) + (y - c) * (y - c);
            const double glow = std::exp(-r2 / (2 * sigma * sigma));
            const double core = std::exp(-r2 / (2 * (sigma / 3) * (sigma / 3)));
            const double edge = std::clamp((size / 2.0 - std::sqrt(r2)) / 2.0, 0.0, 1.0);  // black corners
            uint8_t* p = picture.at(x, y);
            p[0] = toByte((tint.r * glow + core * (1 - tint.r)) * edge);
            p[1] = toByte((tint.g * glow + core * (1 - tint.g)) * edge);
            p[2] = toByte((tint.b * glow + core * (1 - tint.b)) * edge);
        }
    }
    return picture;
}

constexpr int kMaskWidth = 1366;
constexpr int kMaskHeight = 768;

// A mask from a level function, stretched to use all 256 levels. High
// levels turn to the incoming plane first.
Picture drawMask(const std::function<double(int, int)>& level) {
    std::vector<double> values(static_cast<size_t>(kMaskWidth) * kMaskHeight);
    for (int y = 0; y < kMaskHeight; ++y) {
        for (int x = 0; x < kMaskWidth; ++x) values[static_cast<size_t>(y) * kMaskWidth + x] = level(x, y);
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double low = *lo, range = std::max(*hi - *lo, 1e-9);
    Picture picture(kMaskWidth, kMaskHeight, 1);
    for (size_t i = 0; i < values.size(); ++i) picture.samples[i] = toByte((values[i] - low) / range);
    return picture;
}

// Smooth noise: random values on a coarse grid, blended with smoothstep.
std::function<double(int, int)> cloudLevels() {
    struct Octave {
        int cell;
        double weight;
        int columns;
        std::vector<double> grid;
    };
    auto octaves = std::make_shared<std::vector<Octave>>();
    Random random(0x5eed1234u);
    for (const auto& [cell, weight] : {std::pair{192, 1.0}, std::pair{64, 0.35}}) {
        Octave o{cell, weight, kMaskWidth / cell + 2, {}};
        const int rows = kMaskHeight / cell + 2;
        o.grid.resize(static_cast<size_t>(o.columns) * rows);
        for (double& v : o.grid) v = random.next();
        octaves->push_back(std::move(o));
    }
    return [octaves](int x, int y) {
        double sum = 0;
        for (const Octave& o : *octaves) {
            const double fx = double(x) / o.cell, fy = double(y) / o.cell;
            const int gx = static_cast<int>(fx), gy = static_cast<int>(fy);
            auto smooth = [](double t) { return t * t * (3 - 2 * t); };
            const double tx = smooth(fx - gx), ty = smooth(fy - gy);
            auto g = [&](int i, int j) { return o.grid[static_cast<size_t>(j) * o.columns + i]; };
            const double top = g(gx, gy) + (g(gx + 1, gy) - g(gx, gy)) * tx;
            const double bottom = g(gx, gy + 1) + (g(gx + 1, gy + 1) - g(gx, gy + 1)) * tx;
            sum += o.weight * (top + (bottom - top) * ty);
        }
        return sum;
    };
}

std::vector<Picture> drawMasks() {
    const double w = kMaskWidth - 1, h = kMaskHeight - 1;
    std::vector<Picture> masks;
    // Left to right.
    masks.push_back(drawMask([&](int x, int) { return -x / w; }));
    // Top left to bottom right.
    masks.push_back(drawMask([&](int x, int y) { return -(x / w + y / h); }));
    // A burst from the centre, its front rippled into rays.
    masks.push_back(drawMask([&](int x, int y) {
        const double dx = x - w / 2, dy = y - h / 2;
        const double d = std::sqrt(dx * dx + dy * dy) / std::sqrt(w * w / 4 + h * h / 4);
        return -(d + 0.08 * std::sin(12 * std::atan2(dy, dx)));
    }));
    // Sixteen blinds, each opening downwards, the upper ones a little earlier.
    masks.push_back(drawMask([&](int, int y) {
        constexpr int kBlind = kMaskHeight / 16;
        return -((y % kBlind) / double(kBlind - 1) + 0.15 * (y / kBlind) / 15.0);
    }));
    // Clouds.
    masks.push_back(drawMask(cloudLevels()));
    return masks;
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A 50 ms click: a tone and a little noise under a fast decay.
bool writeClick(const std::string& path) {
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kSamples = kRate / 20;
    Random random(0xc11c4u);
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < kSamples; ++i) {
        const double t = double(i) / kRate;
        const double attack = std::min(1.0, t / 0.0005);
        const double release = std::min(1.0, (kSamples - 1 - i) / (0.002 * kRate));
        const double envelope = attack * release * std::exp(-t / 0.008);
        const double tone = 0.65 * std::sin(2 * kPi * 1900 * t) + 0.35 * (2 * random.next() - 1);
        put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(0.8 * 32767 * envelope * tone))));
    }
    std::vector<uint8_t> file;
    putTag(file, "RIFF");
    put32(file, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
    putTag(file, "WAVE");
    putTag(file, "fmt ");
    put32(file, 16);
    put16(file, 1);          // PCM
    put16(file, 1);          // mono
    put32(file, kRate);      // samples per second
    put32(file, kRate * 2);  // bytes per second
    put16(file, 2);          // block alignment
    put16(file, 16);         // bits per sample
    putTag(file, "data");
    put32(file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());

    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    bool ok = writePng(dir + "load.gra", drawScenery());
    ok = writePng(dir + "snow.png", drawFlake(12, 2.2, 1.0, {1.0, 1.0, 1.0})) && ok;
    ok = writePng(dir + "snow2.png", drawFlake(8, 1.3, 0.7, {0.9, 0.93, 1.0})) && ok;
    ok = writePng(dir + "particle.png", drawGlow(32, {1.0, 0.62, 0.2})) && ok;
    ok = writePng(dir + "particle2.png", drawGlow(32, {0.3, 0.6, 1.0})) && ok;
    const std::vector<Picture> masks = drawMasks();
    for (size_t i = 0; i < masks.size(); ++i) ok = writePng(dir + "trans" + std::to_string(i) + ".png", masks[i]) && ok;
    ok = writeClick(dir + "click.wav") && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: could not write the data files into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

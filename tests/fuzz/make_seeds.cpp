// Writes the generated seeds of the fuzz corpora into <folder>/image and
// <folder>/sound: a few pixels of every PNG colour type and depth, and WAV
// files of every shape the reader distinguishes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/png_fixtures.h"
#include "sound/wav_builder.h"

namespace {

// Creates or truncates the file at path. It succeeds only if every byte was written and the close
// succeeded, so a late flush error still counts as failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A small picture whose samples run through the whole range of the depth.
tavrin::testing::Bytes png(tavrin::testing::PngSpec spec) {
    // Samples cycle through 0..top. top is the highest palette index for palette images and
    // 2^depth - 1 otherwise, so an index never points past the palette. For 4-bit gray, top is 15
    // and sample i of row y is (37i + 11y) mod 16.
    const int channels = tavrin::testing::channelsOf(spec.colorType);
    const int top = spec.colorType == PNG_COLOR_TYPE_PALETTE ? static_cast<int>(spec.palette.size()) - 1
                                                             : (1 << spec.bitDepth) - 1;
    std::vector<std::vector<uint16_t>> rows(static_cast<size_t>(spec.height));
    for (int y = 0; y < spec.height; ++y) {
        // Each row holds width times channels samples, with each pixel's channels next to each
        // other.
        for (int i = 0; i < spec.width * channels; ++i) {
            rows[static_cast<size_t>(y)].push_back(static_cast<uint16_t>((i * 37 + y * 11) % (top + 1)));
        }
    }
    return tavrin::testing::writePng(spec, rows);
}

tavrin::testing::PngSpec shape(int width, int height, int colorType, int bitDepth, bool interlaced = false) {
    tavrin::testing::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.bitDepth = bitDepth;
    spec.interlaced = interlaced;
    return spec;
}

std::vector<png_color> palette(int entries) {
    std::vector<png_color> out;
    for (int i = 0; i < entries; ++i) {
        // The entries only need to differ; with four entries, the red values are 0, 50, 100 and
        // 150.
        out.push_back({static_cast<png_byte>(i * 50), static_cast<png_byte>(255 - i * 30), static_cast<png_byte>(i * 90)});
    }
    return out;
}

std::vector<std::pair<std::string, tavrin::testing::Bytes>> images() {
    using tavrin::testing::PngSpec;
    std::vector<std::pair<std::string, tavrin::testing::Bytes>> out;
    for (int depth : {1, 2, 4, 8, 16}) {
        out.emplace_back("gray" + std::to_string(depth), png(shape(5, 3, PNG_COLOR_TYPE_GRAY, depth)));
    }
    for (int depth : {8, 16}) {
        const std::string suffix = std::to_string(depth);
        out.emplace_back("grayalpha" + suffix, png(shape(4, 3, PNG_COLOR_TYPE_GRAY_ALPHA, depth)));
        out.emplace_back("rgb" + suffix, png(shape(4, 3, PNG_COLOR_TYPE_RGB, depth)));
        out.emplace_back("rgba" + suffix, png(shape(4, 3, PNG_COLOR_TYPE_RGB_ALPHA, depth)));
    }
    for (int depth : {1, 2, 4, 8}) {
        PngSpec indexed = shape(6, 2, PNG_COLOR_TYPE_PALETTE, depth);
        // A 1-bit image can index only two entries, so it gets a two-entry palette. The deeper
        // depths use four entries and leave the rest of their index range unused.
        indexed.palette = palette(depth == 1 ? 2 : 4);
        out.emplace_back("palette" + std::to_string(depth), png(indexed));
        // The same indexed spec is written again with alpha added: the first two entries get 0 and
        // 128.
        indexed.paletteAlpha = {0, 128};
        out.emplace_back("palette_trns" + std::to_string(depth), png(indexed));
    }
    // Colour-key transparency is covered for RGB and for gray. The gray key 3 fits in the 0..15
    // range of depth 4.
    PngSpec keyed = shape(4, 2, PNG_COLOR_TYPE_RGB, 8);
    keyed.hasTransparentColor = true;
    keyed.transparentColor.red = 37;
    out.emplace_back("rgb_trns", png(keyed));
    PngSpec grayKeyed = shape(4, 2, PNG_COLOR_TYPE_GRAY, 4);
    grayKeyed.hasTransparentColor = true;
    grayKeyed.transparentColor.gray = 3;
    out.emplace_back("gray_trns", png(grayKeyed));
    // A side of 9 is not a multiple of the 8-pixel Adam7 grid, so some passes get partial rows.
    PngSpec interlaced = shape(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true);
    out.emplace_back("interlaced_rgba", png(interlaced));
    PngSpec interlacedPalette = shape(9, 5, PNG_COLOR_TYPE_PALETTE, 2, true);
    interlacedPalette.palette = palette(4);
    out.emplace_back("interlaced_palette", png(interlacedPalette));
    return out;
}

// Each WAV takes a different shape: 8-, 16- and 24-bit PCM, format tag 3, the extensible header,
// and a PCM fmt chunk followed by an extra zero 16-bit field. The rest are a LIST chunk between
// fmt and data, a file cut short and an empty data chunk.
std::vector<std::pair<std::string, tavrin::test::Bytes>> sounds() {
    using namespace tavrin::test;
    std::vector<std::pair<std::string, Bytes>> out;
    out.emplace_back("pcm16_mono", wavFile(pcmFormat(1, 22050, 16), counting(64)));
    out.emplace_back("pcm8_stereo", wavFile(pcmFormat(2, 8000, 8), counting(33)));
    out.emplace_back("pcm24", wavFile(pcmFormat(2, 48000, 24), counting(60)));
    out.emplace_back("float32", wavFile(formatHead(3, 1, 44100, 32), counting(40)));
    out.emplace_back("extensible", wavFile(extensibleFormat(2, 44100, 16, 1), counting(32)));
    Bytes fmt18 = pcmFormat();
    putU16(fmt18, 0);
    out.emplace_back("pcm_fmt18", wavFile(fmt18, counting(20)));
    out.emplace_back("list_between",
                     riffFile({{"fmt ", pcmFormat(), {}}, {"LIST", counting(7), {}}, {"data", counting(16), {}}}));
    out.emplace_back("cut_short", cutShortWav(4000, 10));
    out.emplace_back("empty_data", wavFile(pcmFormat(), {}));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 means a usage error and 1 a failed write. The image and sound subfolders must
    // exist beforehand, because writeFile does not create them.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Files are named after their keys, so a rerun overwrites the seeds of an earlier run.
    for (const auto& [name, bytes] : images()) {
        if (!writeFile(folder + "/image/" + name + ".png", bytes)) return 1;
    }
    for (const auto& [name, bytes] : sounds()) {
        if (!writeFile(folder + "/sound/" + name + ".wav", bytes)) return 1;
    }
    return 0;
}

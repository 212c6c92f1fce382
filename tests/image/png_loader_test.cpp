/*
 * Tests PngLoader on PNG files written in memory by the fixtures. A parameterised suite crosses
 * colour type, bit depth, tRNS and interlacing, and compares every decoded byte with a reference
 * worked out from the PNG rules. The remaining tests pin down where each failure surfaces, the
 * constructor or the row call, and with exactly which IoException text, for empty, cut, forged and
 * failing input. They also cover short palettes, skipped chunks, row-buffer checks and the
 * loader's share of its stream. Cut files are read both from memory and through a real file,
 * because only a file tells the loader how many bytes are left.
 */
#include "image/png_loader.h"

#include <gtest/gtest.h>

#include "kernel_set.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/exception.h"
#include "largest_allocation.h"
#include "png_fixtures.h"


namespace tavrin {
namespace {

using testing::Bytes;
using testing::PngSpec;

// expectIoFailure compares whole strings, so any change to these messages fails the tests.
const std::string kConstructorFailure = "Invalid file format in tavrin::PngLoader::PngLoader method.";
const std::string kRowFailure = "Invalid file format in tavrin::PngLoader::loadImpl method.";

// Expects exactly an IoException with the given text.
void expectIoFailure(const std::function<void()>& action, const std::string& text) {
    try {
        // An exception of any other type is not caught here; gtest reports it as a failure of the
        // test.
        action();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const IoException& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// ---------------------------------------------------------------------------
// Colour type × bit depth × tRNS: the format chosen and the bytes of every
// pixel, against a reference written from the PNG rules themselves.

struct FormatCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool transparency;  // a tRNS chunk
    PixelFormat format;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

constexpr int kWidth = 13;  // odd, so packed rows end inside a byte
// At 13 x 9, each of the seven Adam7 passes holds some pixels.
constexpr int kHeight = 9;

uint16_t sampleAt(int x, int y, int c, int bitDepth) {
    const uint32_t h = (static_cast<uint32_t>(x + 1) * 73856093u) ^ (static_cast<uint32_t>(y + 1) * 19349663u) ^
                       (static_cast<uint32_t>(c + 1) * 83492791u);
    // A fixed hash of position and channel, so the fixtures are the same on every run. It is
    // masked to the bit depth; at depth 4 it keeps (h >> 7) & 15.
    return static_cast<uint16_t>((h >> 7) & ((1u << bitDepth) - 1));
}

// A PNG sample as the 8-bit value the loader delivers.
uint8_t to8(uint16_t v, int bitDepth) {
    if (bitDepth == 16) return static_cast<uint8_t>(v >> 8);  // strip_16 keeps the high byte
    // Below 8 bits the value is scaled to the full range: at depth 2, 1 becomes 85 and 3 becomes
    // 255. At depth 8 it is unchanged.
    return static_cast<uint8_t>(v * 255 / ((1 << bitDepth) - 1));
}

struct Fixture {
    PngSpec spec;
    std::vector<std::vector<uint16_t>> rows;
    Bytes expected;  // the decoded rows, packed
};

Fixture makeFixture(const FormatCase& c, bool interlaced) {
    Fixture f;
    f.spec.width = kWidth;
    f.spec.height = kHeight;
    f.spec.colorType = c.colorType;
    f.spec.bitDepth = c.bitDepth;
    f.spec.interlaced = interlaced;
    const int channels = testing::channelsOf(c.colorType);
    const bool palette = c.colorType == PNG_COLOR_TYPE_PALETTE;
    // The palette has 2^depth entries, capped at 200, so an 8-bit file has fewer entries than
    // indices; samples are reduced modulo this size below.
    const int paletteSize = palette ? std::min(1 << c.bitDepth, 200) : 0;
    for (int i = 0; i < paletteSize; ++i) {
        f.spec.palette.push_back(png_color{static_cast<png_byte>(i * 37 + 5), static_cast<png_byte>(255 - i),
                                           static_cast<png_byte>(i * 11)});
    }
    if (c.transparency && palette) {
        // Fewer alpha entries than colours: the rest stay opaque.
        for (int i = 0; i < std::max(1, paletteSize / 2); ++i) f.spec.paletteAlpha.push_back(static_cast<uint8_t>(i * 50 + 3));
    }
    for (int y = 0; y < kHeight; ++y) {
        std::vector<uint16_t> row;
        for (int x = 0; x < kWidth; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                const uint16_t s = sampleAt(x, y, ch, c.bitDepth);
                row.push_back(palette ? static_cast<uint16_t>(s % paletteSize) : s);
            }
        }
        f.rows.push_back(row);
    }
    if (c.transparency && !palette) {
        // The colour of pixel (1, 0) is the transparent one; pixel (2, 0) gets it too.
        f.spec.hasTransparentColor = true;
        const auto& first = f.rows[0];
        // Copies pixel 1's channels onto pixel 2, so row 0 holds the transparent colour twice.
        for (int ch = 0; ch < channels; ++ch) f.rows[0][2 * channels + ch] = first[channels + ch];
        if (channels == 1) {
            // The transparent grey is pixel 1's sample; for RGB it is samples 3 to 5, pixel 1's
            // red, green and blue.
            f.spec.transparentColor.gray = first[1];
        } else {
            f.spec.transparentColor.red = first[3];
            f.spec.transparentColor.green = first[4];
            f.spec.transparentColor.blue = first[5];
        }
        if (c.bitDepth == 16) {
            // Pixel (3, 0) differs from the transparent colour in its low
            // bytes only: stripped to 8 bits the two look alike, yet only
            // the exact colour is transparent.
            for (int ch = 0; ch < channels; ++ch) f.rows[0][3 * channels + ch] = first[channels + ch];
            // Flips low bits of the last channel, so its high byte, the part that survives
            // stripping, is unchanged.
            f.rows[0][3 * channels + channels - 1] ^= 0x005A;
        }
    }

    // The reference holds, for each pixel, the bytes the loader should deliver: colour in B, G, R
    // order and alpha last.
    for (const auto& row : f.rows) {
        for (int x = 0; x < kWidth; ++x) {
            const uint16_t* s = &row[static_cast<size_t>(x) * channels];
            auto put = [&](uint16_t v) { f.expected.push_back(to8(v, c.bitDepth)); };
            switch (c.colorType) {
                case PNG_COLOR_TYPE_GRAY:
                    put(s[0]);
                    // Grey with tRNS becomes GrayAlpha16: alpha is 0 where the full-depth sample
                    // equals the transparent grey and 255 elsewhere. The comparison uses the
                    // file's own samples, before any scaling.
                    if (c.transparency) f.expected.push_back(s[0] == f.spec.transparentColor.gray ? 0 : 255);
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    put(s[0]);
                    put(s[1]);
                    break;
                case PNG_COLOR_TYPE_RGB:
                    // Blue, the file's third sample, comes first.
                    put(s[2]);
                    put(s[1]);
                    put(s[0]);
                    if (c.transparency) {
                        const png_color_16& t = f.spec.transparentColor;
                        f.expected.push_back(s[0] == t.red && s[1] == t.green && s[2] == t.blue ? 0 : 255);
                    }
                    break;
                case PNG_COLOR_TYPE_RGB_ALPHA:
                    put(s[2]);
                    put(s[1]);
                    put(s[0]);
                    put(s[3]);
                    break;
                case PNG_COLOR_TYPE_PALETTE: {
                    // Palette entries are always 8-bit, whatever the index depth, so they are
                    // copied in B, G, R order without scaling.
                    const png_color& entry = f.spec.palette[s[0]];
                    f.expected.push_back(entry.blue);
                    f.expected.push_back(entry.green);
                    f.expected.push_back(entry.red);
                    if (c.transparency) {
                        // Indices past the alpha list stay opaque.
                        f.expected.push_back(s[0] < f.spec.paletteAlpha.size() ? f.spec.paletteAlpha[s[0]] : 255);
                    }
                    break;
                }
            }
        }
    }
    return f;
}

class PngFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PngFormatTest, DecodesToFormatAndByteOrder) {
    const FormatCase& c = GetParam();
    // Holds the non-interlaced result so the interlaced pass can be compared with it; the loop
    // runs the plain file first.
    Bytes decodedPlain;
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const Fixture f = makeFixture(c, interlaced);
        // This loader is only asked for its header values: format, size and pitch.
        PngLoader loader(testing::memoryStream(testing::writePng(f.spec, f.rows)));
        EXPECT_EQ(loader.getFormat(), c.format);
        EXPECT_EQ(loader.getWidth(), kWidth);
        EXPECT_EQ(loader.getHeight(), kHeight);
        // The pitch has no padding; for Bgra32 it is 13 × 4 = 52.
        EXPECT_EQ(loader.getPitch(), kWidth * bytesPerPixel(c.format));

        // The file is written again for a second stream, because the first loader has already read
        // into its own.
        auto image = testing::decode(testing::memoryStream(testing::writePng(f.spec, f.rows)));
        const Bytes decoded = testing::pixelBytes(*image);
        EXPECT_EQ(decoded, f.expected);
        if (interlaced) {
            EXPECT_EQ(decoded, decodedPlain) << "interlaced and plain files of one picture differ";
        } else {
            decodedPlain = decoded;
        }
    }
}

// Grey without tRNS decodes to Gray8, grey with tRNS or alpha to GrayAlpha16, RGB and palette to
// Bgr24, and RGB or palette with tRNS, or RGBA, to Bgra32. Sixteen-bit depths end as 8-bit
// channels. The kernel-set suffix keeps each test program's names apart.
INSTANTIATE_TEST_SUITE_P(
    Png, PngFormatTest,
    ::testing::Values(FormatCase{"Gray1", PNG_COLOR_TYPE_GRAY, 1, false, Gray8},
                      FormatCase{"Gray2", PNG_COLOR_TYPE_GRAY, 2, false, Gray8},
                      FormatCase{"Gray4", PNG_COLOR_TYPE_GRAY, 4, false, Gray8},
                      FormatCase{"Gray8", PNG_COLOR_TYPE_GRAY, 8, false, Gray8},
                      FormatCase{"Gray16", PNG_COLOR_TYPE_GRAY, 16, false, Gray8},
                      FormatCase{"Gray1Trns", PNG_COLOR_TYPE_GRAY, 1, true, GrayAlpha16},
                      FormatCase{"Gray4Trns", PNG_COLOR_TYPE_GRAY, 4, true, GrayAlpha16},
                      FormatCase{"Gray8Trns", PNG_COLOR_TYPE_GRAY, 8, true, GrayAlpha16},
                      FormatCase{"Gray16Trns", PNG_COLOR_TYPE_GRAY, 16, true, GrayAlpha16},
                      FormatCase{"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, GrayAlpha16},
                      FormatCase{"GrayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, GrayAlpha16},
                      FormatCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, Bgr24},
                      FormatCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, Bgr24},
                      FormatCase{"Rgb8Trns", PNG_COLOR_TYPE_RGB, 8, true, Bgra32},
                      FormatCase{"Rgb16Trns", PNG_COLOR_TYPE_RGB, 16, true, Bgra32},
                      FormatCase{"Palette1", PNG_COLOR_TYPE_PALETTE, 1, false, Bgr24},
                      FormatCase{"Palette2", PNG_COLOR_TYPE_PALETTE, 2, false, Bgr24},
                      FormatCase{"Palette4", PNG_COLOR_TYPE_PALETTE, 4, false, Bgr24},
                      FormatCase{"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false, Bgr24},
                      FormatCase{"Palette4Trns", PNG_COLOR_TYPE_PALETTE, 4, true, Bgra32},
                      FormatCase{"Palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, true, Bgra32},
                      FormatCase{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, Bgra32},
                      FormatCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, Bgra32}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name) + TAVRIN_SET_NAME; });

// ---------------------------------------------------------------------------
// Failures.

// A picture of noise compresses badly, so its image data spans many reads.
Bytes noisyPng(int width, int height, bool interlaced = false) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = PNG_COLOR_TYPE_RGB;
    spec.interlaced = interlaced;
    std::vector<std::vector<uint16_t>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<uint16_t> row;
        // x runs over all width × 3 samples, so every byte gets its own hash value.
        for (int x = 0; x < width * 3; ++x) row.push_back(sampleAt(x, y, 0, 8));
        rows.push_back(row);
    }
    return testing::writePng(spec, rows);
}

// Asks for every row of the picture, as the application does.
void loadAllRows(PngLoader& loader) {
    // One buffer of exactly the pitch, reused for every row.
    std::vector<unsigned char> row(static_cast<size_t>(loader.getPitch()));
    for (int y = 0; y < loader.getHeight(); ++y) loader.load(row.data(), row.size());
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), StreamsThatAreNoDecodablePngFailInTheConstructor) {
    const Bytes png = noisyPng(8, 8);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty stream", {}},
        {"not a PNG", Bytes(200, 'x')},
        {"cut inside the signature", Bytes(png.begin(), png.begin() + 5)},
        {"cut inside the header chunk", Bytes(png.begin(), png.begin() + 20)},
        {"cut before the image data", Bytes(png.begin(), png.begin() + 33)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cut points: 5 falls inside the 8-byte signature, 20 inside the header chunk, and 33 just
        // after the header chunk (8 + 25), before any image data.
        expectIoFailure([&] { PngLoader loader(testing::memoryStream(c.bytes)); }, kConstructorFailure);
    }
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), TruncatedImageDataFailsInTheRowCall) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        Bytes png = noisyPng(64, 64, interlaced);
        // Half the file keeps the header whole but leaves the image data short, so the constructor
        // succeeds and a later row fails.
        png.resize(png.size() / 2);
        auto loader = std::make_unique<PngLoader>(testing::memoryStream(png));
        EXPECT_EQ(loader->getHeight(), 64);
        expectIoFailure([&] { loadAllRows(*loader); }, kRowFailure);
        // Once decoding has failed, further rows are refused as well.
        std::vector<unsigned char> row(static_cast<size_t>(loader->getPitch()));
        // This call reads no further data, yet it gets the same row failure.
        expectIoFailure([&] { loader->load(row.data(), row.size()); }, kRowFailure);
    }
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), FailingStreamBecomesAnIoExceptionOfTheCallThatRead) {
    const Bytes png = noisyPng(64, 64);
    // With failAfter at 20 the stream fails while the constructor is still reading the header.
    expectIoFailure([&] { PngLoader loader(testing::memoryStream(png, 20)); }, kConstructorFailure);
    // Failing at half the file lets the header through and trips while rows are read.
    PngLoader loader(testing::memoryStream(png, png.size() / 2));
    expectIoFailure([&] { loadAllRows(loader); }, kRowFailure);
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), OversizedHeadersAreRefusedInTheConstructor) {
    const Bytes png = noisyPng(4, 4);
    const struct {
        uint32_t width, height;
    } refused[] = {{65536, 1}, {1, 65536}, {65536, 65536}, {0x7FFFFFFF, 0x7FFFFFFF}, {100000, 100000}};
    // Any side of 65536 or more is refused, whatever the other side is.
    for (const auto& size : refused) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        expectIoFailure([&] { PngLoader loader(testing::memoryStream(testing::forgeSize(png, size.width, size.height))); },
                        kConstructorFailure);
    }
    // The largest size still accepted: the header is read, nothing is decoded yet.
    PngLoader widest(testing::memoryStream(testing::forgeSize(png, 65535, 2)));
    // From memory the loader cannot know how short the file is, so 65535 x 2 passes here; through
    // a file, the next test refuses it.
    EXPECT_EQ(widest.getWidth(), 65535);
    // Bgr24 at 3 bytes a pixel: 196,605 bytes.
    EXPECT_EQ(widest.getPitch(), 65535 * 3);
}

// A file of the test's own in its build folder, read as the application reads
// its pictures: through a file stream, whose length the loader can ask.
std::shared_ptr<ISequentialStreamReader> fileStream(const Bytes& bytes) {
    // The name carries the kernel set, so the Simd and Portable programs never share a file.
    const std::string path = std::string("png_loader_test_") + TAVRIN_SET_NAME + ".png";
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    // A file that cannot be created fails the test and leaves the caller a null stream.
    if (file == nullptr) return nullptr;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    auto stream = std::make_shared<FileStreamReader>(path.c_str());
    std::remove(path.c_str());  // the open stream keeps the bytes readable
    return stream;
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), HeadersPromisingMorePixelsThanTheFileCanHoldAreRefused) {
    // A hundred-byte file cannot inflate into 17 GB (or 390 kB) of pixels;
    // the caller would size its image from the header before any row fails.
    const Bytes png = noisyPng(4, 4);
    const struct {
        uint32_t width, height;
    } refused[] = {{65535, 65535}, {65535, 2}, {2, 65535}, {300, 300}};
    // Even 300 x 300 is refused: 270 kB of RGB pixels from a file of about a hundred bytes.
    for (const auto& size : refused) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        expectIoFailure([&] { PngLoader loader(fileStream(testing::forgeSize(png, size.width, size.height))); },
                        kConstructorFailure);
    }

    // A real picture that compresses about as far as deflate goes still loads.
    PngSpec flat;
    flat.width = 1500;
    flat.height = 1500;
    const Bytes compressed = testing::writePng(flat, std::vector<std::vector<uint16_t>>(1500, std::vector<uint16_t>(1500, 0)));
    // A grey 8-bit picture of 2.25 million black pixels. The assertion makes sure the file is more
    // than 500 times smaller than its pixels, so the refusal above must still allow a ratio that
    // deflate really reaches.
    ASSERT_GT(flat.width * flat.height / compressed.size(), 500u);
    const auto image = testing::decode(fileStream(compressed));
    EXPECT_EQ(image->getWidth(), 1500);
    EXPECT_EQ(image->getHeight(), 1500);
}

// Where the first image data chunk's data begins.
size_t imageDataStart(const Bytes& png) {
    const uint8_t idat[4] = {'I', 'D', 'A', 'T'};
    const auto at = std::search(png.begin(), png.end(), idat, idat + 4);
    EXPECT_NE(at, png.end());
    // The offset just past the first "IDAT", where that chunk's data begins.
    return static_cast<size_t>(at - png.begin()) + 4;
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), ACutFileFailsInTheCallThatFindsTheCut) {
    // Through a file the loader knows the bytes left before it decodes; a
    // memory stream without a length shows the cut only when a row reads it.
    // A 64 x 64 RGB picture stores 12 kB; 128 x 128, 48 kB, more than
    // twenty bytes of deflate data can ever give.
    const Bytes small = noisyPng(64, 64);
    const Bytes large = noisyPng(128, 128);
    const Bytes largeInterlaced = noisyPng(128, 128, true);
    const std::string& ctor = kConstructorFailure;
    const std::string& row = kRowFailure;
    const struct {
        const char* name;
        const Bytes& png;
        size_t cut;  // the bytes kept
        const std::string& fromMemory;
        const std::string& fromFile;
    } cases[] = {
        {"inside the signature", small, 5, ctor, ctor},
        {"inside the header chunk", small, 20, ctor, ctor},
        {"before the image data chunk", small, 33, ctor, ctor},
        {"at the image data", small, imageDataStart(small), row, ctor},
        {"20 bytes into the image data", small, imageDataStart(small) + 20, row, row},
        {"200 bytes into the image data", small, imageDataStart(small) + 200, row, row},
        {"20 bytes into a larger picture's data", large, imageDataStart(large) + 20, row, ctor},
        {"200 bytes into a larger picture's data", large, imageDataStart(large) + 200, row, row},
        {"20 bytes into interlaced data", largeInterlaced, imageDataStart(largeInterlaced) + 20, row, ctor},
        {"200 bytes into interlaced data", largeInterlaced, imageDataStart(largeInterlaced) + 200, row, row},
        {"half the file", large, large.size() / 2, row, row},
    };
    for (const auto& c : cases) {
        const Bytes cut(c.png.begin(), c.png.begin() + static_cast<std::ptrdiff_t>(c.cut));
        for (const bool throughFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throughFile ? ", through a file" : ", from memory"));
            // Each cut is tried from memory and through a file, and the case names the message
            // each must give. A cut right at the image data, for example, fails in the constructor
            // through a file, where no bytes are left, but only in a row call from memory.
            expectIoFailure(
                [&] {
                    PngLoader loader(throughFile ? fileStream(cut) : testing::memoryStream(cut));
                    loadAllRows(loader);
                },
                throughFile ? c.fromFile : c.fromMemory);
        }
    }
}

// The file with its palette chunk cut to the first entries.
Bytes withShortPalette(const Bytes& png, size_t entries) {
    const uint8_t plte[4] = {'P', 'L', 'T', 'E'};
    // The offset of the "PLTE" type bytes; its length field is the four bytes before them.
    const size_t type = static_cast<size_t>(std::search(png.begin(), png.end(), plte, plte + 4) - png.begin());
    EXPECT_LT(type, png.size());
    // The old length, read as the big-endian value in those four bytes.
    const size_t oldLength = size_t{png[type - 4]} << 24 | size_t{png[type - 3]} << 16 | size_t{png[type - 2]} << 8 |
                             size_t{png[type - 1]};
    const uint32_t length = static_cast<uint32_t>(entries * 3);
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(type - 4));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)));
    // Keeps everything up to the length field, writes entries × 3 as the new length, then copies
    // the type and the kept entries. For 3 entries that is a length of 9.
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(type),
               png.begin() + static_cast<std::ptrdiff_t>(type + 4 + length));
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), out.data() + type, static_cast<unsigned>(4 + length)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
    // Resumes after the old chunk's data and its CRC: the type's 4 bytes, oldLength, then 4 more.
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(type + 4 + oldLength + 4), png.end());
    return out;
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), PaletteIndicesPastThePaletteAreBlack) {
    // libpng keeps a palette of 256 entries, the unused ones zero; an index
    // past the file's palette reads one of those, and the alpha of an index
    // past the transparency list is opaque.
    PngSpec spec;
    spec.width = 16;
    spec.height = 1;
    spec.colorType = PNG_COLOR_TYPE_PALETTE;
    spec.bitDepth = 4;
    // The writer wants every index in the palette; the file loses all but
    // three entries afterwards.
    for (int i = 0; i < 16; ++i) {
        spec.palette.push_back(png_color{static_cast<png_byte>(200 - i), static_cast<png_byte>(100 + i),
                                         static_cast<png_byte>(50 + 3 * i)});
    }
    constexpr size_t kKept = 3;
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < 16; ++i) indices.push_back(i);
    for (const bool transparency : {false, true}) {
        SCOPED_TRACE(transparency ? "with transparency" : "opaque");
        // Two alpha entries: index 0 gets 7, index 1 gets 99, and all later indices are opaque.
        spec.paletteAlpha = transparency ? std::vector<uint8_t>{7, 99} : std::vector<uint8_t>{};
        const Bytes png = withShortPalette(testing::writePng(spec, {indices}), kKept);
        const auto image = testing::decode(testing::memoryStream(png));
        Bytes expected;
        for (size_t i = 0; i < indices.size(); ++i) {
            // Pixel i holds index i, so only pixels 0 to 2 find an entry from the file.
            const png_color colour = i < kKept ? spec.palette[i] : png_color{0, 0, 0};
            expected.insert(expected.end(), {colour.blue, colour.green, colour.red});
            if (transparency) expected.push_back(i < spec.paletteAlpha.size() ? spec.paletteAlpha[i] : 255);
        }
        EXPECT_EQ(image->getFormat(), transparency ? Bgra32 : Bgr24);
        EXPECT_EQ(testing::pixelBytes(*image), expected);
    }
}

// The picture with one more chunk right after the header.
Bytes withChunkAfterHeader(const Bytes& png, const char* type, uint32_t declaredLength, const Bytes& body) {
    // 33 bytes are the 8-byte signature and the 25-byte header chunk; the new chunk goes right
    // after them.
    Bytes out(png.begin(), png.begin() + 33);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(declaredLength >> (24 - 8 * i)));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    // If the body is shorter than the declared length, the file ends inside the chunk, with no CRC
    // and no rest of the picture, so the loader can stop only on the length it was told.
    if (body.size() == declaredLength) {
        const uint32_t crc = static_cast<uint32_t>(
            crc32(crc32(0, nullptr, 0), out.data() + 37, static_cast<unsigned>(4 + body.size())));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
        out.insert(out.end(), png.begin() + 33, png.end());
    }
    return out;
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), ChunksItDoesNotUseAreSkippedUnread) {
    const Bytes png = noisyPng(6, 5);
    const auto plain = testing::decode(testing::memoryStream(png));
    const Bytes text = {'T', 'i', 't', 'l', 'e', 0, 'x'};
    // Types the loader does not use; their lowercase first letter marks them ancillary, so a
    // decoder may skip them, and prVt's lowercase second letter marks it private.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "iCCP", "pCAL", "sCAL", "gAMA", "prVt"}) {
        SCOPED_TRACE(type);
        // A whole chunk changes nothing in the pixels.
        const auto decoded = testing::decode(testing::memoryStream(withChunkAfterHeader(png, type, 7, text)));
        EXPECT_EQ(testing::pixelBytes(*decoded), testing::pixelBytes(*plain));

        // A chunk declaring 7 MB in a file of a hundred bytes is refused
        // without a buffer of its declared size ever being made (seen in
        // the sanitizer build).
        const Bytes forged = withChunkAfterHeader(png, type, 7000000, text);
        test::LargestAllocation largest;
        expectIoFailure([&] { PngLoader loader(testing::memoryStream(forged)); }, kConstructorFailure);
        // The recorder must be installed, so that a build without it fails instead of passing the
        // size check unmeasured.
        EXPECT_TRUE(largest.installed());
        EXPECT_LT(largest.size(), 100000u);
    }
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), ShortRowBufferIsRefusedUntouched) {
    PngLoader loader(testing::memoryStream(noisyPng(10, 2)));
    // 10 pixels × 3 bytes of Bgr24.
    ASSERT_EQ(loader.getPitch(), 30);
    std::vector<unsigned char> buffer(64, 0xA5);
    // A buffer one byte short is refused before anything is written: all 64 bytes keep their 0xA5
    // fill.
    expectIoFailure([&] { loader.load(buffer.data(), 29); }, kRowFailure);
    EXPECT_EQ(buffer, std::vector<unsigned char>(64, 0xA5));
    // A null buffer is refused with the same message, even when the size is right.
    expectIoFailure([&] { loader.load(nullptr, 30); }, kRowFailure);
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), RowsPastTheLastAreRefused) {
    PngLoader loader(testing::memoryStream(noisyPng(10, 2)));
    std::vector<unsigned char> row(64, 0xA5);
    EXPECT_EQ(loader.load(row.data(), row.size()), 30u);  // a larger buffer is fine
    // Only pitch bytes are written, so byte 30 keeps its fill.
    EXPECT_EQ(row[30], 0xA5);
    EXPECT_EQ(loader.load(row.data(), 30), 30u);
    // The picture has two rows, so a third call is refused.
    expectIoFailure([&] { loader.load(row.data(), 30); }, kRowFailure);
}

TEST(TAVRIN_SET_SUITE(PngLoaderTest), SharesTheStreamForItsLifeOnly) {
    auto stream = testing::memoryStream(noisyPng(4, 4));
    {
        PngLoader loader(stream);
        // While alive, the loader holds one more reference to the stream.
        EXPECT_EQ(stream.use_count(), 2);
    }
    EXPECT_EQ(stream.use_count(), 1);

    auto bad = testing::memoryStream(Bytes(50, 0));
    EXPECT_THROW(PngLoader loader(bad), IoException);
    // A constructor that throws releases its reference as well.
    EXPECT_EQ(bad.use_count(), 1);
}

}  // namespace
}  // namespace tavrin

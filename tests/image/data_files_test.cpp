// The generated data files, read the way the programs read them.
#include <gtest/gtest.h>

#include "kernel_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "core/stream.h"
#include "image/png_loader.h"
#include "png_fixtures.h"

namespace tavrin {
namespace {

// TAVRIN_DATA_DIR names the folder of the generated files; each path is that folder, a slash, then
// the name.
std::string dataPath(const std::string& name) { return std::string(TAVRIN_DATA_DIR) + "/" + name; }

// Openability is the only test, so a file that exists but cannot be opened for reading counts as
// absent, which is what ends the mask count below.
bool exists(const std::string& name) { return std::ifstream(dataPath(name)).good(); }

std::shared_ptr<Image> loadData(const std::string& name) {
    // Reads through a file stream and the same row-by-row decode the PNG tests use, so the format
    // checked in these tests is the one the loader chooses.
    return testing::decode(std::make_shared<FileStreamReader>(dataPath(name).c_str()));
}

// Alpha of pixel (x, y) of a Bgra32 or GrayAlpha16 image.
int alphaAt(Image& image, int x, int y) {
    ImageConstLock lock(&image);
    const int bpp = bytesPerPixel(image.getFormat());
    // Alpha is the last byte of the pixel in both formats: byte 3 of Bgra32 and byte 1 of
    // GrayAlpha16. For example x = 2 in Bgra32 lands on byte 8 + 4 - 1 = 11 of the row.
    return lock.data[y * image.getPitch() + x * bpp + bpp - 1];
}

int brightestChannel(Image& image, int x, int y) {
    ImageConstLock lock(&image);
    const unsigned char* p = lock.data + y * image.getPitch() + x * bytesPerPixel(image.getFormat());
    // Takes the largest of the pixel's first three bytes, which are blue, green and red in Bgr24
    // and Bgra32.
    return std::max({p[0], p[1], p[2]});
}

TEST(TAVRIN_SET_SUITE(DataFilesTest), PictureCoversTheScreenWhenStretchedAndStaysSmallerThanIt) {
    auto picture = loadData("load.gra");
    EXPECT_EQ(picture->getFormat(), Bgr24);  // opaque RGB
    const int w = picture->getWidth(), h = picture->getHeight();
    // Here 1366 × 768 is the screen; the width bounds and the two strict limits below keep the
    // picture smaller than it in both directions.
    EXPECT_GE(w, 320);
    EXPECT_LE(w, 480);
    EXPECT_LT(w, 1366);
    // With w = 400 the height must be at least 225: 225 × 1366 ÷ 400 is 768 in integer division,
    // while 224 gives only 764.
    EXPECT_LT(h, 768);
    // Stretched to 1366 columns (height × 1366 ÷ width) it fills all 768 rows.
    EXPECT_GE(static_cast<uint32_t>(h) * 1366u / static_cast<uint32_t>(w), 768u);

    const testing::Bytes bytes = testing::pixelBytes(*picture);
    std::set<uint32_t> colours;
    // Each three-byte pixel becomes one 24-bit key. pixelBytes has dropped the pitch padding, so
    // every triple is a pixel, and the bound i + 2 < size stops at the last whole one.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) colours.insert(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16);
    EXPECT_GT(colours.size(), 2000u) << "a colourful picture";
}

TEST(TAVRIN_SET_SUITE(DataFilesTest), SnowflakesAreSoftDotsTheFarOnesSmallerAndDimmer) {
    auto near = loadData("snow.png");
    auto far = loadData("snow2.png");
    // The centre alpha of the near flake and of the far flake, compared after the loop.
    int peak[2] = {0, 0};
    int index = 0;
    for (auto* flake : {near.get(), far.get()}) {
        SCOPED_TRACE(index == 0 ? "snow.png" : "snow2.png");
        ASSERT_TRUE(flake->getFormat() == Bgra32 || flake->getFormat() == GrayAlpha16);
        const int size = flake->getWidth();
        EXPECT_EQ(flake->getHeight(), size);
        EXPECT_GE(size, index == 0 ? 8 : 4);
        EXPECT_LE(size, 16);
        // The centre pixel: for size 9, c = 4; for an even size such as 8 it is (4, 4), the lower
        // right of the middle four.
        const int c = size / 2;
        peak[index] = alphaAt(*flake, c, c);
        EXPECT_GT(peak[index], 100);
        EXPECT_GT(brightestChannel(*flake, c, c), 200);
        // Both opposite corners must be fully transparent, so the dot fades out before reaching
        // the edges.
        EXPECT_EQ(alphaAt(*flake, 0, 0), 0);
        EXPECT_EQ(alphaAt(*flake, size - 1, size - 1), 0);
        EXPECT_LT(alphaAt(*flake, 1, c), peak[index]);  // falls off towards the edge
        ++index;
    }
    EXPECT_LT(far->getWidth(), near->getWidth());
    EXPECT_LT(peak[1], peak[0]);
}

TEST(TAVRIN_SET_SUITE(DataFilesTest), ParticlesAreSameSizedGlowsInTwoTints) {
    auto first = loadData("particle.png");
    auto second = loadData("particle2.png");
    EXPECT_TRUE(first->getWidth() == 16 || first->getWidth() == 32);
    EXPECT_EQ(first->getHeight(), first->getWidth());
    EXPECT_EQ(second->getWidth(), first->getWidth());
    EXPECT_EQ(second->getHeight(), first->getHeight());
    int dominant[2];
    int index = 0;
    for (auto* glow : {first.get(), second.get()}) {
        const int size = glow->getWidth(), c = size / 2;
        EXPECT_EQ(brightestChannel(*glow, 0, 0), 0);  // on black
        EXPECT_EQ(brightestChannel(*glow, size - 1, 0), 0);
        EXPECT_GT(brightestChannel(*glow, c, c), 200);
        // The tint: the strongest channel halfway out from the centre.
        ImageConstLock lock(glow);
        // Samples (c + size/6, c); for size 16 that is x = 8 + 2 = 10. max_element over the first
        // three bytes gives 0 for blue, 1 for green and 2 for red, and on ties it picks the first.
        const unsigned char* p = lock.data + c * glow->getPitch() + (c + size / 6) * bytesPerPixel(glow->getFormat());
        dominant[index++] = static_cast<int>(std::max_element(p, p + 3) - p);
    }
    EXPECT_NE(dominant[0], dominant[1]);
}

TEST(TAVRIN_SET_SUITE(DataFilesTest), TransitionMasksAreSmoothFullScreenGreyWipes) {
    int count = 0;
    // Counts trans0.png, trans1.png and so on up to the first missing number, so a gap in the
    // numbering ends the count.
    for (; exists("trans" + std::to_string(count) + ".png"); ++count) {
        const std::string name = "trans" + std::to_string(count) + ".png";
        SCOPED_TRACE(name);
        auto mask = loadData(name);
        ASSERT_EQ(mask->getFormat(), Gray8);
        ASSERT_EQ(mask->getWidth(), 1366);
        ASSERT_EQ(mask->getHeight(), 768);
        const testing::Bytes levels = testing::pixelBytes(*mask);
        const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
        EXPECT_LE(*lo, 8);  // the whole wipe happens on the way from 0 to 255
        EXPECT_GE(*hi, 247);
        size_t pairs = 0, smooth = 0;
        for (int y = 0; y + 1 < 768; ++y) {
            for (int x = 0; x + 1 < 1366; ++x) {
                // Each pixel is compared with its right and its lower neighbour, so the last
                // column and last row only ever appear as neighbours; a step of at most 8 levels
                // counts as smooth.
                const int v = levels[y * 1366 + x];
                smooth += std::abs(v - levels[y * 1366 + x + 1]) <= 8;
                smooth += std::abs(v - levels[(y + 1) * 1366 + x]) <= 8;
                pairs += 2;
            }
        }
        // There are 1365 × 767 × 2 = 2,093,910 pairs, and more than 95 % of them must be smooth.
        EXPECT_GT(smooth, pairs * 95 / 100);
    }
    EXPECT_GE(count, 4);
}

// Reads little-endian values. The top byte is widened to uint32_t before the shift by 24, because
// a byte of 128 or more shifted as an int would run into the sign bit.
uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(TAVRIN_SET_SUITE(DataFilesTest), ClickIsAShortPcmMonoSound) {
    std::ifstream in(dataPath("click.wav"), std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 44 bytes is the header exactly as checked below: RIFF, a 16-byte fmt chunk, then the data
    // chunk header. Any extra chunk in between fails the test.
    ASSERT_GE(file.size(), 44u);
    const unsigned char* p = file.data();
    EXPECT_EQ(std::memcmp(p, "RIFF", 4), 0);
    // The RIFF size counts everything after its own eight bytes.
    EXPECT_EQ(le32(p + 4), file.size() - 8);
    EXPECT_EQ(std::memcmp(p + 8, "WAVE", 4), 0);
    EXPECT_EQ(std::memcmp(p + 12, "fmt ", 4), 0);
    EXPECT_EQ(le32(p + 16), 16u);
    EXPECT_EQ(le16(p + 20), 1);       // PCM
    EXPECT_EQ(le16(p + 22), 1);       // mono
    EXPECT_EQ(le32(p + 24), 44100u);  // samples per second
    EXPECT_EQ(le32(p + 28), 88200u);  // bytes per second
    EXPECT_EQ(le16(p + 32), 2);       // block alignment
    EXPECT_EQ(le16(p + 34), 16);      // bits per sample
    EXPECT_EQ(std::memcmp(p + 36, "data", 4), 0);
    const uint32_t dataSize = le32(p + 40);
    ASSERT_EQ(dataSize, file.size() - 44);
    EXPECT_EQ(dataSize % 2, 0u);
    // Each mono sample is 2 bytes and there are 44.1 samples per millisecond; for example 4410
    // bytes are 2205 samples, which is 50 ms.
    const double milliseconds = dataSize / 2 / 44.1;
    EXPECT_GE(milliseconds, 30.0);
    EXPECT_LE(milliseconds, 100.0);
    int loudest = 0;
    // Each sample is a signed 16-bit little-endian value, and loudest keeps the largest magnitude.
    for (uint32_t i = 0; i < dataSize; i += 2) loudest = std::max(loudest, std::abs(static_cast<int16_t>(le16(p + 44 + i))));
    EXPECT_GT(loudest, 8000) << "audible";
}

}  // namespace
}  // namespace tavrin

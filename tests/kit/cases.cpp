/*
 * Builds random kernel test cases from one seeded mt19937, so a seed reproduces its cases only if
 * the calls come in the same order. destination makes a randomly filled Bgrx32 guarded image and a
 * rectangle that may overhang its edges. sourceFor then sizes a source image to the part of that
 * rectangle inside the destination, and returns the source point that lines the two up. The other
 * members draw single values from the kit's tables or ranges.
 */
#include <algorithm>

#include "kit/kit.h"

namespace tavrin::kit {
namespace {

template <class T, size_t N>
T pickFrom(std::mt19937& rng, const T (&values)[N]) {
    // The distribution is inclusive at both ends, so the index runs from 0 to N - 1.
    return values[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

}  // namespace

int CaseGenerator::uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator); }

// Draws 0..99, so percent 0 is never true and 100 is always true.
bool CaseGenerator::chance(int percent) { return uniform(0, 99) < percent; }

int CaseGenerator::width() { return pickFrom(generator, kWidths); }

uint8_t CaseGenerator::opacity() { return pickFrom(generator, kOpacities); }

uint8_t CaseGenerator::weightByte() {
    return chance(50) ? pickFrom(generator, kWeightBytes) : static_cast<uint8_t>(uniform(0, 255));
}

int CaseGenerator::alignment() { return pickFrom(generator, kAlignments); }

// Casts 0..4 to the enum, so only its first five enumerator values are ever produced.
BlendMode CaseGenerator::mode() { return static_cast<BlendMode>(uniform(0, 4)); }

PixelFormat CaseGenerator::format() { return static_cast<PixelFormat>(uniform(0, 4)); }

DestinationCase CaseGenerator::destination() { return destination(width(), uniform(1, 3)); }

DestinationCase CaseGenerator::destination(int rectWidth, int rectHeight) {
    // Pixel counts per row that are not multiples of 4, so successive rows
    // start at different offsets from a 16-byte boundary.
    static constexpr int kRowPixels[] = {1366, 13, 21, 42, 45, 51, 63};
    int rowPixels = pickFrom(generator, kRowPixels);
    while (rowPixels < rectWidth + 6) rowPixels += 17;
    // Adds 0..3 rows below the rectangle's height.
    const int height = rectHeight + uniform(0, 3);
    GuardedLayout layout;
    layout.alignment = alignment();
    // Sometimes the image is narrower than its pitch, like a view of a wider buffer.
    const int imageWidth = chance(25) ? std::max(rectWidth, rowPixels - uniform(0, 5)) : rowPixels;
    layout.pitch = rowPixels * 4;
    DestinationCase result;
    result.image = std::make_unique<GuardedImage>(imageWidth, height, Bgrx32, layout);
    result.image->fillRandom(generator);
    // Both ranges are non-negative, because imageWidth >= rectWidth and height >= rectHeight.
    int left = uniform(0, imageWidth - rectWidth);
    int top = uniform(0, height - rectHeight);
    if (chance(20)) left = uniform(-3, 0);                              // overhangs the left edge
    // Checked after the left overhang, so when both chances hit, the right overhang wins.
    if (chance(20)) left = imageWidth - rectWidth + uniform(0, 3);      // overhangs the right edge
    // A top of -1 or -2 puts the rectangle's first rows above the image.
    if (chance(10)) top = -uniform(1, 2);                               // overhangs the top
    result.rect = Rect{left, top, left + rectWidth, top + rectHeight};
    return result;
}

// Sizes the source to the rect clipped to dest, plus 0..5 spare columns on the left and 0..2 rows
// on top. When lastAtEnd holds, it adds nothing on the right or bottom and keeps the pitch packed,
// so the last used pixel ends right before the spare bytes.
SourceCase CaseGenerator::sourceFor(const Rect& rect, const IImage& dest, PixelFormat format, size_t spare) {
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int usedWidth = std::max(0, std::min(rect.right, dest.getWidth()) - left);
    const int usedHeight = std::max(0, std::min(rect.bottom, dest.getHeight()) - top);
    const bool lastAtEnd = chance(50);
    const int extraLeft = uniform(0, 5);
    const int extraTop = uniform(0, 2);
    const int width = usedWidth + extraLeft + (lastAtEnd ? 0 : uniform(0, 5));
    const int height = usedHeight + extraTop + (lastAtEnd ? 0 : uniform(0, 2));
    GuardedLayout layout;
    layout.spare = spare;
    // Pads each row by 1..7 bytes. This only happens when the last used pixel need not touch the
    // end.
    if (!lastAtEnd && chance(30)) layout.pitch = width * bytesPerPixel(format) + uniform(1, 7);
    SourceCase result;
    result.image = std::make_unique<GuardedImage>(width, height, format, layout);
    result.image->fillRandom(generator);
    // Subtracts the clipped amount so that the first drawn pixel reads source column extraLeft.
    // For example, rect.left = -3 and extraLeft = 2 give point.x = -1, so dest x 0 (rect offset 3)
    // reads source x 2.
    result.point = Point{extraLeft - (left - rect.left), extraTop - (top - rect.top)};
    return result;
}

}  // namespace tavrin::kit

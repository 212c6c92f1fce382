// The kernel test kit: what every kernel test uses to prove its pixels exact.
//
//  - GuardedImage: an IImage whose buffer ends exactly at its promised readable
//    bytes, followed by an inaccessible page, so any over-read (or over-write)
//    faults. The pixel start can be placed at a chosen offset from a 16-byte
//    boundary to steer the head / body / tail split of the SIMD frame.
//  - RecordingImage: wraps an image and records lock / unlock calls into an
//    AccessLog (shared between images, so the order across images shows); it
//    can throw from any access call or report another pixel format.
//  - The reference: the pixel arithmetic written per channel in plain C++
//    (never calling kernels/), and expectDraw, which predicts every
//    destination pixel of a draw: scalar forms for head, tail and narrow rows,
//    vector forms for body columns, found from the destination's addresses
//    (the portable set uses the scalar forms everywhere).
//  - CaseGenerator: random cases over destination alignments and pitches,
//    the widths, opacities, alphas and coverages that matter, and sources
//    whose last used pixel is the image's last byte.
//
// Colour bytes (B, G, R) are exact in every form; the fourth byte of a pixel a
// kernel computes is free, so comparisons mask it by default (kColorBytes).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "image/image.h"
#include "kernels/records.h"

namespace tavrin::kit {

// ---------------------------------------------------------------- guarded images

// Readable bytes past the last row that the kernels of each kind may read.
inline constexpr size_t kSimdSourceSpare = 15;
inline constexpr size_t kGlyphCoverageSpare = 12;
inline constexpr size_t kPortableSourceSpare = 0;
#if TAVRIN_SIMD
inline constexpr size_t kSourceSpare = kSimdSourceSpare;
#else
inline constexpr size_t kSourceSpare = kPortableSourceSpare;
#endif

struct GuardedLayout {
    int pitch = 0;        // bytes per row; 0: packed (width × bytes per pixel)
    size_t spare = 0;     // readable bytes after the last row
    int alignment = -1;   // -1: buffer ends exactly at the guard page; 0..15: the
                          // pixel start lies this many bytes past a 16-byte
                          // boundary, with up to 15 more readable bytes before
                          // the guard
};

class GuardedImage : public IImage {
public:
    GuardedImage(int width, int height, PixelFormat format, GuardedLayout layout = {});
    ~GuardedImage() override;
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;

    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    PixelFormat getFormat() const override { return format; }
    int getPitch() const override { return pitch; }
    unsigned char* lock() override { return pixels; }
    const unsigned char* lockConst() override { return pixels; }
    void unlock() override {}
    void unlockConst() override {}

    unsigned char* data() { return pixels; }
    const unsigned char* data() const { return pixels; }
    unsigned char* row(int y) { return pixels + static_cast<ptrdiff_t>(y) * pitch; }
    const unsigned char* row(int y) const { return pixels + static_cast<ptrdiff_t>(y) * pitch; }
    unsigned char* at(int x, int y) { return row(y) + x * bytesPerPixel(format); }
    const unsigned char* at(int x, int y) const { return row(y) + x * bytesPerPixel(format); }
    // 32-bit images only.
    uint32_t pixel32(int x, int y) const;
    void setPixel32(int x, int y, uint32_t value);
    // pitch × height + spare: every byte that may be read.
    size_t readableSize() const { return readable; }

    // Random bytes everywhere (pixels, padding, spare), with the values that
    // matter to weights (0, 1, 2, 127, 128, 129, 254, 255) often.
    void fillRandom(std::mt19937& rng);
    std::vector<unsigned char> bytes() const { return std::vector<unsigned char>(pixels, pixels + readable); }

private:
    int width;
    int height;
    PixelFormat format;
    int pitch;
    size_t readable;
    unsigned char* mapping;
    size_t mappingSize;
    unsigned char* pixels;
};

// ---------------------------------------------------------------- recording image

enum class Access { Lock, LockConst, Unlock, UnlockConst, GetPitch };

struct AccessEvent {
    const IImage* image;
    Access access;
    bool operator==(const AccessEvent& other) const { return image == other.image && access == other.access; }
};

// Lock and unlock calls (not getPitch) of every image sharing the log, in order.
class AccessLog {
public:
    std::vector<AccessEvent> events;
    void clear() { events.clear(); }
    bool empty() const { return events.empty(); }
};

class RecordingImage : public IImage {
public:
    RecordingImage(IImage* inner, AccessLog* log) : inner(inner), log(log) {}

    // The named access call throws std::runtime_error (and records nothing).
    void throwOn(Access access) { throwing = access; throws = true; }
    // getFormat reports this value instead of the inner image's.
    void reportFormat(PixelFormat value) { format = value; formatSet = true; }

    int getWidth() const override { return inner->getWidth(); }
    int getHeight() const override { return inner->getHeight(); }
    PixelFormat getFormat() const override { return formatSet ? format : inner->getFormat(); }
    int getPitch() const override;
    unsigned char* lock() override;
    const unsigned char* lockConst() override;
    void unlock() override;
    void unlockConst() override;

private:
    void enter(Access access) const;

    IImage* inner;
    AccessLog* log;
    Access throwing = Access::Lock;
    bool throws = false;
    PixelFormat format = Gray8;
    bool formatSet = false;
};

// ---------------------------------------------------------------- reference

inline constexpr uint32_t kColorBytes = 0x00FFFFFF;

// The per-channel formulas, each on one byte value.
namespace ref {
uint32_t weight256(uint32_t x);
uint32_t combinedWeightScalar(uint32_t a, uint32_t alpha256);
uint32_t combinedWeightVector(uint32_t a, uint32_t alpha256);
uint32_t lerpScalar(uint32_t d, uint32_t s, uint32_t w);     // (d(256-w) + s w) >> 8
uint32_t lerpVector(uint32_t d, uint32_t s, uint32_t w);     // (s w >> 8) + (d(256-w) >> 8)
uint32_t lerpEven(uint32_t d, uint32_t s, uint32_t alpha256);
uint32_t lerpOdd(uint32_t d, uint32_t s, uint32_t alpha256);
uint32_t blend(BlendMode mode, uint32_t s, uint32_t d);      // r of one channel
}  // namespace ref

// A source pixel expanded to B, G, R (fourth byte: alpha of GrayAlpha16 and
// Bgra32, the stored byte of Bgrx32, 0 otherwise), reading exactly its bytes.
uint32_t expandSource(PixelFormat format, const unsigned char* pixel);

// Which arithmetic a pixel gets.
enum class Form { Scalar, Vector };

// How body pixels without a weight of their own are interpolated: lerpVector,
// or the weight pairs of the SSSE3 image kernels of translucent sources
// without alpha (Even or Odd by the parity of alpha256).
enum class BodyLerp { Vector, Pairs };

struct PixelRule {
    BlendMode mode;
    int alpha256;                   // 256: Opaque, 1..255: translucent
    bool perPixelWeight;            // the sample's a weighs the pixel (alpha, coverage, colour alpha, ramp)
    BodyLerp bodyLerp = BodyLerp::Vector;
};

// The weight a pixel of the rule gets for its own byte a in the given form;
// -1 when the rule stores r unweighted (Opaque without a per-pixel weight).
int referenceWeight(const PixelRule& rule, uint8_t a, Form form);

// The new destination pixel; colour bytes exact, fourth byte unspecified.
uint32_t referencePixel(const PixelRule& rule, uint32_t d, uint32_t s, uint8_t a, Form form);

// The column split of a SIMD kernel row drawn from left to right over a row
// of 32-bit pixels starting at rowStart: head [left, alignedX), body
// [alignedX, bodyEnd), tail [bodyEnd, right).
struct ColumnForms {
    int alignedX;
    int bodyEnd;
    Form at(int x) const { return x >= alignedX && x < bodyEnd ? Form::Vector : Form::Scalar; }
};
ColumnForms columnForms(const void* rowStart, int left, int right);

enum class KernelSet { Simd, Portable };
#if TAVRIN_SIMD
inline constexpr KernelSet kThisSet = KernelSet::Simd;
#else
inline constexpr KernelSet kThisSet = KernelSet::Portable;
#endif

// The 32-bit pixels of an image, row by row.
struct PixelGrid {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
PixelGrid capture(const GuardedImage& image);

// The source sample for destination pixel (x, y): the expanded source pixel
// (or colour) and its weight byte a (ignored unless the rule has one).
struct Sample {
    uint32_t s;
    uint8_t a;
};
using SampleAt = std::function<Sample(int x, int y)>;

// The destination after a kernel of the given set draws rect with rule, from
// its pixels now (call before the draw). rect is clipped to the destination
// here; column forms come from the destination's row addresses.
PixelGrid expectDraw(const GuardedImage& dest, const Rect& rect, const PixelRule& rule, const SampleAt& sample,
                     KernelSet set = kThisSet);

// Every pixel of dest equals expected under mask; names the first few mismatches.
::testing::AssertionResult matches(const GuardedImage& dest, const PixelGrid& expected, uint32_t mask = kColorBytes);

// ---------------------------------------------------------------- random cases

inline constexpr int kWidths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40};
inline constexpr uint8_t kOpacities[] = {0, 1, 2, 127, 128, 129, 254, 255};
// Source alphas and glyph coverages worth trying.
inline constexpr uint8_t kWeightBytes[] = {0, 1, 2, 127, 128, 129, 254, 255};
inline constexpr int kAlignments[] = {0, 4, 8, 12};

struct DestinationCase {
    std::unique_ptr<GuardedImage> image;   // 32-bit, random contents
    Rect rect;                             // a kit width wide, may overhang any edge
};

struct SourceCase {
    std::unique_ptr<GuardedImage> image;   // ends exactly at `spare` readable bytes
    Point point;                           // the source pixel under rect's top-left corner
};

class CaseGenerator {
public:
    explicit CaseGenerator(uint32_t seed) : generator(seed) {}

    std::mt19937& rng() { return generator; }
    int uniform(int low, int high);   // inclusive
    bool chance(int percent);

    int width();                      // from kWidths
    uint8_t opacity();                // from kOpacities
    uint8_t weightByte();             // from kWeightBytes, or any byte
    int alignment();                  // from kAlignments
    BlendMode mode();                 // 0..4
    PixelFormat format();             // 0..4

    // A Bgrx32 destination whose rows start at the chosen alignments: pitches of
    // pixel counts that are not multiples of 4 (1366 among them), so rows
    // below the first start at other offsets from a 16-byte boundary.
    DestinationCase destination();
    DestinationCase destination(int rectWidth, int rectHeight);

    // A source of the given format covering the part of rect that lies inside
    // dest, positioned so that often the last pixel the draw uses is the
    // image's last pixel, right before its spare bytes and the guard.
    SourceCase sourceFor(const Rect& rect, const IImage& dest, PixelFormat format, size_t spare = kSourceSpare);

private:
    std::mt19937 generator;
};

}  // namespace tavrin::kit

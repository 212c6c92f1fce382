/*
 * Predicts, byte by byte, what the SSE2 stretch kernels write, and calls each kernel instantiation
 * for a given draw. drawSse2 turns the runtime mode, opacity and format into one entry of the
 * function-pointer tables. forEachDrawnPixel walks the clipped rectangle in 16.16 fixed point. For
 * each destination pixel it picks the source column and row, the 6-bit fractions, a sampling path,
 * and scalar or vector form. expectStretch samples each visit through the matching helper,
 * composes it into a captured grid, and leaves unvisited pixels as captured. randomStretchCase
 * builds draws with guarded images to drive both.
 */
#include "stretch_kernels_sse2/stretch_reference.h"

#include <algorithm>
#include <sstream>
#include <type_traits>

#include "kernels/arithmetic.h"
#include "kernels/stretch.h"

namespace tavrin::stretch_test {
namespace {

using kit::Form;

// ---------------------------------------------------------------- calls

using Call = void (*)(const Draw&, IImage*, IImage*);

// The kernel's opacity parameter is either an OpacityWeights record, built even or odd by the
// parity of alpha256, or a plain weight. Opaque members always get 256.
template <BlendMode M, OpacityClass C, PixelFormat F>
void callMember(const Draw& draw, IImage* dest, IImage* source) {
    const int32_t weight = static_cast<int32_t>(alpha256(draw.opacity));
    if constexpr (std::is_same_v<StretchOpacity<C, F>, OpacityWeights>) {
        const OpacityWeights weights =
            weight % 2 == 0 ? makeEvenOpacityWeights(draw.opacity) : makeOddOpacityWeights(draw.opacity);
        stretchKernelSse2<M, C, F>(draw.dst, draw.src, dest, draw.clipped, source, draw.smooth, weights);
    } else {
        stretchKernelSse2<M, C, F>(draw.dst, draw.src, dest, draw.clipped, source, draw.smooth,
                                   C == Opaque ? 256 : weight);
    }
}

// Indexed directly by the format's enum value in callOf, so the entry order must follow the
// PixelFormat order.
template <BlendMode M, OpacityClass C>
constexpr Call kFormats[5] = {&callMember<M, C, Gray8>, &callMember<M, C, Bgr24>, &callMember<M, C, GrayAlpha16>,
                              &callMember<M, C, Bgra32>, &callMember<M, C, Bgrx32>};

template <BlendMode M>
Call callOf(bool opaque, PixelFormat format) {
    return opaque ? kFormats<M, Opaque>[format] : kFormats<M, Translucent>[format];
}

// ---------------------------------------------------------------- reference

uint32_t byteOf(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFF; }

bool wellOrdered(const Rect& r) { return r.left < r.right && r.top < r.bottom; }

bool hasAlpha(PixelFormat format) { return format == GrayAlpha16 || format == Bgra32; }

// The pixel as a vector body expands it: Gray8 carries its grey value as the
// fourth byte in bilinear bodies (0 in nearest bodies), Bgr24 the next byte of
// the row (the following pixel's blue).
uint32_t expandVectorForm(PixelFormat format, const unsigned char* p, bool smooth) {
    // For grey 0x10 this gives 0x10101010 when smooth and 0x00101010 when nearest.
    if (format == Gray8) return p[0] * (smooth ? 0x01010101u : 0x010101u);
    // The fourth byte is whatever byte follows the pixel in memory, so reading it relies on the
    // source's readable spare bytes.
    if (format == Bgr24) return kit::expandSource(format, p) | uint32_t{p[3]} << 24;
    return kit::expandSource(format, p);
}

// Per byte (p × (64 - f) + q × f) / 64.
uint32_t lerp6(uint32_t p, uint32_t q, uint32_t f) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= (byteOf(p, k) * (64 - f) + byteOf(q, k) * f) / 64 << (8 * k);
    return out;
}

// Per byte: the exact horizontal sums in 1/256, then two truncated products.
uint32_t bilinearVector(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t top = byteOf(p00, k) * (256 - 4 * fx) + byteOf(p01, k) * 4 * fx;
        const uint32_t bottom = byteOf(p10, k) * (256 - 4 * fx) + byteOf(p11, k) * 4 * fx;
        out |= (top * (256 - 4 * fy) / 65536 + bottom * 4 * fy / 65536) << (8 * k);
    }
    return out;
}

// Gives the same bytes as lerp6 with the same fraction, since every term and the divisor are both
// four times lerp6's.
uint32_t horizontalVector(uint32_t p0, uint32_t p1, uint32_t fx) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= (byteOf(p0, k) * (256 - 4 * fx) + byteOf(p1, k) * 4 * fx) / 256 << (8 * k);
    return out;
}

// The mode's result, all four bytes: the fourth byte saturates in vector form
// and wraps in scalar form for Add and Subtract, and is 0 for the products.
uint32_t modeResult(BlendMode mode, uint32_t s, uint32_t d, Form form) {
    uint32_t r = 0;
    for (int k = 0; k < 3; ++k) r |= kit::ref::blend(mode, byteOf(s, k), byteOf(d, k)) << (8 * k);
    const uint32_t s4 = byteOf(s, 3);
    const uint32_t d4 = byteOf(d, 3);
    uint32_t r4 = 0;
    switch (mode) {
        case Normal: r4 = s4; break;
        case Add: r4 = form == Form::Vector ? std::min(255u, d4 + s4) : (d4 + s4) & 0xFF; break;
        case Subtract: r4 = form == Form::Vector ? (d4 > s4 ? d4 - s4 : 0) : (d4 - s4) & 0xFF; break;
        case Multiply:
        case InverseMultiply: r4 = 0; break;
    }
    return r | r4 << 24;
}

// The weight comes from the mode, the alpha256 opacity, whether the format carries alpha, and the
// sample's fourth byte.
uint32_t compose(const Draw& draw, uint32_t d, uint32_t s, Form form) {
    const uint32_t r = modeResult(draw.mode, s, d, form);
    const kit::PixelRule rule{draw.mode, static_cast<int>(alpha256(draw.opacity)), hasAlpha(draw.format)};
    const int w = kit::referenceWeight(rule, static_cast<uint8_t>(s >> 24), form);
    // A negative weight stores the mode result as is, fourth byte included.
    if (w < 0) return r;
    uint32_t out = 0;
    if (form == Form::Vector) {
        for (int k = 0; k < 4; ++k) out |= kit::ref::lerpVector(byteOf(d, k), byteOf(r, k), w) << (8 * k);
    } else {
        // Only three bytes are lerped, so a scalar pixel always ends with a fourth byte of 0.
        for (int k = 0; k < 3; ++k) out |= kit::ref::lerpScalar(byteOf(d, k), byteOf(r, k), w) << (8 * k);
    }
    return out;
}

}  // namespace

// One line with every Draw field, appended to failing assertions.
std::string describe(const Draw& draw) {
    std::ostringstream out;
    out << "mode " << draw.mode << " format " << draw.format << " opacity " << int{draw.opacity} << " smooth "
        << draw.smooth << " dst {" << draw.dst.left << ", " << draw.dst.top << ", " << draw.dst.right << ", "
        << draw.dst.bottom << "} clipped {" << draw.clipped.left << ", " << draw.clipped.top << ", "
        << draw.clipped.right << ", " << draw.clipped.bottom << "} src {" << draw.src.left << ", " << draw.src.top
        << ", " << draw.src.right << ", " << draw.src.bottom << "}";
    return out.str();
}

StretchCaseImages randomStretchCase(kit::CaseGenerator& gen, std::optional<PixelFormat> format, size_t spare) {
    static constexpr int kSourceWidths[] = {1, 2, 3, 4, 5, 7, 10, 13, 20, 33};
    static constexpr int kSourceHeights[] = {1, 2, 3, 5, 8};
    StretchCaseImages result;
    Draw& draw = result.draw;
    draw.mode = gen.mode();
    draw.format = format ? *format : gen.format();
    // About 35% of draws are opaque. The rest take either a uniform byte or the generator's own
    // opacity pick.
    draw.opacity = gen.chance(35) ? 255 : static_cast<uint8_t>(gen.chance(50) ? gen.uniform(1, 255) : gen.opacity());
    // Draw's opacity range is 1..255, so a picked 0 becomes 1.
    if (draw.opacity == 0) draw.opacity = 1;
    // Half the draws are nearest. The remainder is mostly 1, else a value from -5..9 with bit 1
    // set, which is never 0 and so always bilinear.
    draw.smooth = gen.chance(50) ? 0 : (gen.chance(80) ? 1 : gen.uniform(-5, 9) | 2);

    const int srcWidth = kSourceWidths[gen.uniform(0, 9)];
    const int srcHeight = kSourceHeights[gen.uniform(0, 4)];
    const int dstWidth = gen.chance(70) ? gen.uniform(1, 48) : gen.width() + 1;
    const int dstHeight = gen.uniform(1, 7);
    kit::DestinationCase destination = gen.destination(dstWidth, dstHeight);
    result.dest = std::move(destination.image);
    draw.dst = destination.rect;
    draw.clipped = draw.dst;
    // A random band inside dst. Each lower bound is drawn below its upper bound, so the clip is
    // never empty.
    if (gen.chance(30)) {
        draw.clipped.left = gen.uniform(draw.dst.left, draw.dst.right - 1);
        draw.clipped.right = gen.uniform(draw.clipped.left + 1, draw.dst.right);
        draw.clipped.top = gen.uniform(draw.dst.top, draw.dst.bottom - 1);
        draw.clipped.bottom = gen.uniform(draw.clipped.top + 1, draw.dst.bottom);
    }

    // With lastAtEnd the source rectangle ends at the image's last column and row, so reads past
    // it reach only the spare bytes.
    const bool lastAtEnd = gen.chance(60);
    const int left = gen.uniform(0, 3);
    const int top = gen.uniform(0, 2);
    kit::GuardedLayout layout;
    layout.spare = spare;
    const int imageWidth = left + srcWidth + (lastAtEnd ? 0 : gen.uniform(0, 3));
    const int imageHeight = top + srcHeight + (lastAtEnd ? 0 : gen.uniform(0, 2));
    // A quarter of sources get 1..5 padding bytes per row.
    if (gen.chance(25)) layout.pitch = imageWidth * bytesPerPixel(draw.format) + gen.uniform(1, 5);
    result.source = std::make_unique<kit::GuardedImage>(imageWidth, imageHeight, draw.format, layout);
    result.source->fillRandom(gen.rng());
    draw.src = Rect{left, top, left + srcWidth, top + srcHeight};
    return result;
}

void drawSse2(const Draw& draw, IImage* dest, IImage* source) {
    // Only opacity 255 takes the Opaque member.
    const bool opaque = draw.opacity == 255;
    Call call = nullptr;
    switch (draw.mode) {
        case Normal: call = callOf<Normal>(opaque, draw.format); break;
        case Add: call = callOf<Add>(opaque, draw.format); break;
        case Subtract: call = callOf<Subtract>(opaque, draw.format); break;
        case Multiply: call = callOf<Multiply>(opaque, draw.format); break;
        case InverseMultiply: call = callOf<InverseMultiply>(opaque, draw.format); break;
    }
    call(draw, dest, source);
}

void forEachDrawnPixel(const Draw& draw, const kit::GuardedImage& dest,
                       const std::function<void(const PixelVisit&)>& visit) {
    const Rect& dst = draw.dst;
    const Rect& src = draw.src;
    // r is the clip cut to the destination image. Any empty or reversed rectangle means nothing is
    // drawn.
    const Rect r{std::max(draw.clipped.left, 0), std::max(draw.clipped.top, 0),
                 std::min(draw.clipped.right, dest.getWidth()), std::min(draw.clipped.bottom, dest.getHeight())};
    if (!wellOrdered(r) || !wellOrdered(draw.clipped) || !wellOrdered(dst) || !wellOrdered(src)) return;

    const int64_t srcWidth = int64_t{src.right} - src.left;
    // 16.16 step. Example: 2 source columns onto 4 gives 32768.
    const uint32_t stepX = static_cast<uint32_t>((srcWidth << 16) / (int64_t{dst.right} - dst.left));
    const uint32_t stepY =
        static_cast<uint32_t>(((int64_t{src.bottom} - src.top) << 16) / (int64_t{dst.bottom} - dst.top));
    // Worked in 64 bits and cut to 32, so positions wrap modulo 2^32 like unsigned arithmetic.
    // origin becomes the integer part.
    const auto position = [](int x, int first, uint32_t step, int origin) {
        return static_cast<uint32_t>(static_cast<uint64_t>(int64_t{x} - first) * step +
                                     (static_cast<uint64_t>(static_cast<uint32_t>(origin)) << 16));
    };
    // The first column of r that samples the last column of src.
    int interpEnd = r.right;
    // Measured from src.left (origin 0). Example 2 onto 4: x = 2 has position 65536, 1 + 1 ≥ 2, so
    // interpEnd is 2. If r starts past that column, interpEnd is r.left.
    for (int x = r.left; x < r.right; ++x) {
        if ((position(x, dst.left, stepX, 0) >> 16) + 1 >= srcWidth) {
            interpEnd = x;
            break;
        }
    }
    const bool smooth = draw.smooth != 0;
    // Nearest draws use the column forms across the whole row, bilinear ones only up to interpEnd.
    // The columns after that are scalar.
    const int end = smooth ? interpEnd : r.right;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t posY = position(y, dst.top, stepY, src.top);
        const int row = static_cast<int>(posY >> 16);
        // On the last source row there is no row below to blend with.
        const bool lastRow = int64_t{row} + 1 == src.bottom;
        const kit::ColumnForms forms = kit::columnForms(dest.row(y), r.left, end);
        // Only rows longer than 7 columns are split into head and aligned body.
        const bool split = end - r.left > 7;
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t posX = position(x, dst.left, stepX, src.left);
            // fx and fy are the top six bits of the 16-bit fraction. Example: 16384 gives 16.
            PixelVisit pixel{x, y, Path::Nearest, x < end ? forms.at(x) : Form::Scalar, static_cast<int>(posX >> 16),
                             row, (posX >> 10) & 63, (posY >> 10) & 63};
            if (!smooth) {
                pixel.path = Path::Nearest;
            } else if (x >= interpEnd) {
                pixel.path = lastRow ? Path::Nearest : Path::Vertical;
            } else if (!lastRow) {
                pixel.path = Path::Full;
            } else {
                // Example: a 10-column row drawn 40 wide gives 200 rather than 175 at head column
                // 1.
                pixel.path = split && x < forms.alignedX ? Path::LastRowHead : Path::Horizontal;
            }
            visit(pixel);
        }
    }
}

kit::PixelGrid expectStretch(const Draw& draw, const kit::GuardedImage& dest, const kit::GuardedImage& source) {
    kit::PixelGrid grid = kit::capture(dest);
    forEachDrawnPixel(draw, dest, [&](const PixelVisit& at) {
        const bool vector = at.form == Form::Vector;
        const auto pixel = [&](int column, int sourceRow) {
            const unsigned char* p = source.at(column, sourceRow);
            // Vector-form pixels use the expanded fourth byte that vector bodies see, so the Add
            // and Subtract fourth byte is predicted too.
            return vector ? expandVectorForm(draw.format, p, draw.smooth != 0) : kit::expandSource(draw.format, p);
        };
        const int c = at.column;
        const int row = at.row;
        uint32_t s = 0;
        switch (at.path) {
            case Path::Nearest:
            case Path::LastRowHead: s = pixel(c, row); break;
            case Path::Vertical: s = lerp6(pixel(c, row), pixel(c, row + 1), at.fy); break;
            case Path::Horizontal:
                s = vector ? horizontalVector(pixel(c, row), pixel(c + 1, row), at.fx)
                           : lerp6(pixel(c, row), pixel(c + 1, row), at.fx);
                break;
            case Path::Full:
                if (vector) {
                    s = bilinearVector(pixel(c, row), pixel(c + 1, row), pixel(c, row + 1), pixel(c + 1, row + 1),
                                       at.fx, at.fy);
                } else {
                    // Horizontal on both rows, then vertical, truncating after each pass.
                    s = lerp6(lerp6(pixel(c, row), pixel(c + 1, row), at.fx),
                              lerp6(pixel(c, row + 1), pixel(c + 1, row + 1), at.fx), at.fy);
                }
                break;
        }
        grid.at(at.x, at.y) = compose(draw, grid.at(at.x, at.y), s, at.form);
    });
    return grid;
}

}  // namespace tavrin::stretch_test

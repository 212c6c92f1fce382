// The frame every SIMD kernel instance runs in: clip to the destination, take
// scoped access to the destination and then to each source, walk the rows and
// split each row into scalar head pixels, an aligned body of 8-pixel steps and
// scalar tail pixels, and release the access in reverse order on every way out.
//
// A kernel supplies what it computes per pixel as a "pixels" object:
//   void scalar(uint32_t* destination, const SourceCursors<N>& sources);   one pixel
//   void body(uint32_t* destination, const SourceCursors<N>& sources);     8 pixels;
//        destination is 16-byte aligned, sources point at the step's first pixel
// Source cursors advance by each source's bytes per pixel, rows by the pitches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "image/image.h"
#include "kernels/isa.h"
#include "kernels/records.h"

namespace tavrin {

// A source of a kernel: the image, the source pixel under the rectangle's
// top-left corner, and how far one destination pixel moves in it.
struct FrameSource {
    IImage* image;
    Point position;
    int32_t bytesPerPixel;
};

template <size_t N>
struct FrameRequest {
    IImage* dest;
    Rect rect;
    std::array<FrameSource, N> sources;
};

template <size_t N>
using SourceCursors = std::array<const unsigned char*, N>;

// Pixel starts and pitches of the locked images.
template <size_t N>
struct LockedFrame {
    unsigned char* dest;
    ptrdiff_t destPitch;
    SourceCursors<N> sources;
    std::array<ptrdiff_t, N> sourcePitches;
};

// Columns of one row: head [left, alignedX), body [alignedX, bodyEnd) of a
// multiple of 8 pixels, tail [bodyEnd, right).
struct RowSplit {
    int32_t alignedX;
    int32_t bodyEnd;
};

inline namespace TAVRIN_ISA {

// The split of columns left..right of a 32-bit row starting at row: rows of 7
// pixels or fewer are all head; otherwise the body starts at the first column
// whose address is a multiple of 16.
inline RowSplit splitRow(const unsigned char* row, int32_t left, int32_t right) {
    if (right - left <= 7) return RowSplit{right, right};
    const uintptr_t start = reinterpret_cast<uintptr_t>(row);
    const uintptr_t first = start + 4u * static_cast<uintptr_t>(static_cast<intptr_t>(left));
    const int32_t alignedX = static_cast<int32_t>(static_cast<intptr_t>(((first + 15u) & ~uintptr_t{15}) - start) / 4);
    return RowSplit{alignedX, alignedX + ((right - alignedX) & ~7)};
}

// Clips the request's rectangle to the destination and moves every source
// position by what the clip cut off at the left and top. False when nothing is
// left to draw (then nothing has been locked).
template <size_t N>
bool clipFrame(FrameRequest<N>& request) {
    const Rect bounds{0, 0, request.dest->getWidth(), request.dest->getHeight()};
    const Rect clipped = intersectRect(bounds, request.rect);
    // Only the equality test is needed for well-formed rectangles; the ordering
    // test also keeps a reversed rectangle from drawing.
    if (!(clipped.left < clipped.right && clipped.top < clipped.bottom)) return false;
    for (FrameSource& source : request.sources) {
        source.position.x += clipped.left - request.rect.left;
        source.position.y += clipped.top - request.rect.top;
    }
    request.rect = clipped;
    return true;
}

// Whether rows of this pitch hold the destination's 32-bit pixels. Shorter
// rows (or a negative pitch) would put the last rows past the buffer: such a
// destination is not drawn.
inline bool hasPixelRows(const IImage* dest, ptrdiff_t pitch) {
    return pitch >= 4 * static_cast<ptrdiff_t>(dest->getWidth());
}

namespace frame_detail {

template <size_t I, size_t N, class Body>
void lockSources(const FrameRequest<N>& request, LockedFrame<N>& locked, Body& body) {
    if constexpr (I == N) {
        locked.destPitch = request.dest->getPitch();
        if (!hasPixelRows(request.dest, locked.destPitch)) return;
        body(static_cast<const LockedFrame<N>&>(locked));
    } else {
        ImageConstLock lock(request.sources[I].image);
        locked.sources[I] = lock.data;
        locked.sourcePitches[I] = request.sources[I].image->getPitch();
        lockSources<I + 1>(request, locked, body);
    }
}

}  // namespace frame_detail

// Locks the destination, then each source in turn (reading each pitch after
// its lock, the destination's last), runs body(const LockedFrame<N>&), and
// releases in reverse order, also when an exception passes.
template <size_t N, class Body>
void lockFrame(const FrameRequest<N>& request, Body&& body) {
    ImageLock destLock(request.dest);
    LockedFrame<N> locked{};
    locked.dest = destLock.data;
    frame_detail::lockSources<0>(request, locked, body);
}

namespace frame_detail {

// How the walk holds a pixels object: a pixels object whose calls are const is
// copied into the walk, since the vector stores may alias anything and members
// read through a reference would be read from memory again after every store;
// any other is used in place.
template <size_t N, class Pixels, class = void>
struct WalkPixels {
    using type = Pixels&;
};

template <size_t N, class Pixels>
using ConstCalls = std::void_t<decltype(std::declval<const Pixels&>().body(nullptr, SourceCursors<N>{})),
                               decltype(std::declval<const Pixels&>().scalar(nullptr, SourceCursors<N>{}))>;

template <size_t N, class Pixels>
struct WalkPixels<N, Pixels, ConstCalls<N, Pixels>> {
    using type = const Pixels;
};

}  // namespace frame_detail

// Walks the rows of an already clipped request under its locks. The source
// steps are held in locals for the reason given at WalkPixels.
template <size_t N, class Pixels>
void walkFrame(const FrameRequest<N>& request, Pixels& pixelsIn) {
    lockFrame(request, [&](const LockedFrame<N>& locked) {
        typename frame_detail::WalkPixels<N, Pixels>::type pixels = pixelsIn;
        std::array<ptrdiff_t, N> steps;
        for (size_t i = 0; i != N; ++i) steps[i] = request.sources[i].bytesPerPixel;
        const Rect rect = request.rect;
        unsigned char* destRow = locked.dest + rect.top * locked.destPitch;
        SourceCursors<N> sourceRows;
        for (size_t i = 0; i != N; ++i) {
            const FrameSource& source = request.sources[i];
            sourceRows[i] = locked.sources[i] + source.position.y * locked.sourcePitches[i] +
                            static_cast<ptrdiff_t>(source.position.x) * source.bytesPerPixel;
        }
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            const RowSplit split = splitRow(destRow, rect.left, rect.right);
            uint32_t* destination = reinterpret_cast<uint32_t*>(destRow) + rect.left;
            SourceCursors<N> cursors = sourceRows;
            const auto advance = [&](int32_t pixelCount) {
                destination += pixelCount;
                for (size_t i = 0; i != N; ++i) cursors[i] += pixelCount * steps[i];
            };
            int32_t x = rect.left;
            for (; x < split.alignedX; ++x, advance(1)) pixels.scalar(destination, cursors);
            for (; x < split.bodyEnd; x += 8, advance(8)) pixels.body(destination, cursors);
            for (; x < rect.right; ++x, advance(1)) pixels.scalar(destination, cursors);
            destRow += locked.destPitch;
            for (size_t i = 0; i != N; ++i) sourceRows[i] += locked.sourcePitches[i];
        }
    });
}

// The whole frame: clip, then walk. Kernels that build per-call tables after
// the clip and before the locks call clipFrame and walkFrame themselves.
template <size_t N, class Pixels>
void runFrame(FrameRequest<N> request, Pixels& pixels) {
    if (clipFrame(request)) walkFrame(request, pixels);
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin

// Every same-size image kernel member as a row of a table, callable with the
// opacity byte of a draw: the row builds the member's opacity argument as the
// dispatchers do.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "image/image.h"
#include "kernels/records.h"

namespace tavrin::blit_test {

enum class Family { BlitKernel, BlitKernelSse2 };

using DrawMember = void (*)(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source, uint8_t opacity);

struct Member {
    Family family;
    BlendMode mode;
    OpacityClass opacityClass;
    PixelFormat format;
    bool shared;   // a blitKernel member that blitImageSse2 calls too
    DrawMember draw;

    // Needs SSSE3 to run: every blitKernel member but the shared ones.
    bool needsSsse3() const { return family == Family::BlitKernel && !shared; }
    // The set whose arithmetic the member follows: the shared members are of
    // both, and compute alike in both.
    bool ssse3Set() const { return family == Family::BlitKernel; }
    std::string name() const;
};

// Names the member in test output.
inline void PrintTo(const Member& member, std::ostream* out) { *out << member.name(); }

// The 65 blitKernel members, then the 40 blitKernelSse2 members.
const std::vector<Member>& allMembers();

// The member of the family with these axes, or null.
const Member* findMember(Family family, BlendMode mode, OpacityClass opacityClass, PixelFormat format);

// The leaf blitImageSse2 calls for these axes: its own member or the shared one.
const Member& sse2Leaf(BlendMode mode, OpacityClass opacityClass, PixelFormat format);

const char* modeName(BlendMode mode);
const char* className(OpacityClass opacityClass);
const char* formatName(PixelFormat format);

}  // namespace tavrin::blit_test

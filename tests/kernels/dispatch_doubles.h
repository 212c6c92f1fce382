// Doubles of the dispatchers behind the draw entries, for the entry tests
// only: each records its call and draws nothing.
#pragma once

#include <string>
#include <vector>

#include "kernels/dispatch.h"

namespace tavrin::doubles {

struct Call {
    std::string name;
    IImage* dest = nullptr;
    const DrawBand* band = nullptr;
    int mode = 0;
    Rect rect{};
    Rect src{};
    Point point{};
    Point maskPoint{};
    IImage* source = nullptr;
    IImage* mask = nullptr;
    int opacity = 0;
    int smooth = 0;
    int softness = 0;
    int colorClass = 0;
    uint32_t pixel = 0;
    int colorAlpha = 0;
    int alpha256 = 0;
    const GlyphData* glyphs = nullptr;
    uint32_t count = 0;
};

extern std::vector<Call> calls;

}  // namespace tavrin::doubles

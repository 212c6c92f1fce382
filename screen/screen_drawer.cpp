/*
 * Tracks which parts of a plane need redrawing, in horizontal bands of bandHeight rows each
 * holding one column span, and replays the plane's commands into one band at a time. Marks and
 * built commands gather in current; beginFrame swaps current with the cleared inFlightSet, which
 * workers then read through drawBand, and endFrame clears it again once they are done.
 */
#include "screen/screen_drawer.h"

#include <algorithm>

#include "screen/sprite_manager.h"

namespace tavrin {
namespace {

// A span with equal ends, such as {0,0}, marks a clean band.
bool isClean(const Span& s) { return s.x0 == s.x1; }

Span spanUnion(const Span& a, const Span& b) {
    if (isClean(a)) return b;
    if (isClean(b)) return a;
    return Span{std::min(a.x0, b.x0), std::max(a.x1, b.x1)};
}

void resetSet(DirtySet& set, uint32_t bandCount) {
    set.spans.assign(bandCount, Span{0, 0});
    set.dirty = false;
    set.commands.clear();
    set.refs.clear();
    set.markedSinceBuild = false;
}

}  // namespace

// bandCount rounds up so the last band may be short: height 480 with 38 rows gives 13 bands.
ScreenDrawer::ScreenDrawer(int32_t planeWidth, int32_t planeHeight, uint32_t bandHint,
                           std::weak_ptr<SpriteManager> spriteManager)
    : manager(std::move(spriteManager)),
      width(planeWidth),
      height(planeHeight),
      bandHeight(std::min(bandHint, static_cast<uint32_t>(planeHeight))),
      bandCount((static_cast<uint32_t>(planeHeight) + bandHeight - 1) / bandHeight) {
    resetSet(current, bandCount);
    resetSet(inFlightSet, bandCount);
}

void ScreenDrawer::invalidate(const Rect& r) {
    if (r.left > r.right || r.top > r.bottom) return;
    const Rect c = intersectRect(r, Rect{0, 0, width, height});
    if (isEmpty(c)) return;
    const uint32_t first = static_cast<uint32_t>(c.top) / bandHeight;
    // Rows c.top to c.bottom cover bands from top / bandHeight up to the one holding row bottom -
    // 1, e.g. rows 40 to 80 with 38 rows mark bands 1 and 2.
    const uint32_t end = std::min(bandCount, (static_cast<uint32_t>(c.bottom) + bandHeight - 1) / bandHeight);
    // Each band keeps one span, the union of its marks, so two marks far apart redraw all columns
    // between them.
    for (uint32_t i = first; i < end; ++i) current.spans[i] = spanUnion(current.spans[i], Span{c.left, c.right});
    current.dirty = true;
    current.markedSinceBuild = true;
}

void ScreenDrawer::buildCommands() {
    const std::shared_ptr<SpriteManager> sprites = manager.lock();
    if (!sprites || !current.dirty) return;
    // Sorted first so the commands follow the manager's sorted order, with refs at the same index
    // keeping each command's image or glyphs alive.
    sprites->sort();
    current.commands.clear();
    current.refs.clear();
    current.commands.reserve(sprites->entries.size());
    current.refs.reserve(sprites->entries.size());
    for (const SpriteEntry& entry : sprites->entries) {
        if (!entry.sprite->isDrawable()) continue;
        ResourceRefs refs;
        const DrawCommand command = entry.sprite->makeDrawCommand(refs);
        current.commands.push_back(command);
        current.refs.push_back(std::move(refs));
    }
    // dirty stays set: the render thread starts a frame for it.
    current.markedSinceBuild = false;
}

void ScreenDrawer::mergeSpans(ScreenDrawer& a, ScreenDrawer& b) {
    bool changed = false;
    // Both drawers must have the same bandCount; the screen builds its two from the same size and
    // hint.
    for (uint32_t i = 0; i < a.bandCount; ++i) {
        const Span u = spanUnion(a.current.spans[i], b.current.spans[i]);
        if (isClean(u)) continue;
        // A widened span is a mark like any other: its commands may predate it.
        for (ScreenDrawer* drawer : {&a, &b}) {
            Span& span = drawer->current.spans[i];
            if (span.x0 != u.x0 || span.x1 != u.x1) drawer->current.markedSinceBuild = true;
            span = u;
        }
        changed = true;
    }
    if (changed) {
        a.current.dirty = true;
        b.current.dirty = true;
    }
}

void ScreenDrawer::beginFrame() {
    inFlight = true;
    std::swap(current, inFlightSet);
}

void ScreenDrawer::endFrame() {
    std::fill(inFlightSet.spans.begin(), inFlightSet.spans.end(), Span{0, 0});
    inFlightSet.dirty = false;
    inFlightSet.commands.clear();
    inFlightSet.refs.clear();
    inFlightSet.markedSinceBuild = false;
    inFlight = false;
}

Rect ScreenDrawer::drawBand(IImage* bandImage, uint32_t index) {
    const uint32_t top = index * bandHeight;
    const uint32_t bottom = std::min(static_cast<uint32_t>(height), (index + 1) * bandHeight);
    const Span s = inFlightSet.spans[index];
    const Rect result{s.x0, static_cast<int32_t>(top), s.x1, static_cast<int32_t>(bottom)};
    if (isClean(s) || top == bottom) return result;
    const DrawBand band{Rect{s.x0, 0, s.x1, static_cast<int32_t>(bottom - top)}, 0, -static_cast<int32_t>(top)};
    for (const DrawCommand& command : inFlightSet.commands) {
        // Only commands whose destRect overlaps the band's rows are replayed.
        if (command.destRect.bottom > result.top && command.destRect.top < result.bottom) {
            executeDrawCommand(command, bandImage, &band);
        }
    }
    return result;
}

}  // namespace tavrin

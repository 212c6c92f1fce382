// One plane's drawer: collects dirty columns per horizontal band, rebuilds the
// plane's draw commands, hands them to a frame and draws them band by band.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"
#include "kernels/records.h"
#include "screen/draw_command.h"

namespace tavrin {

class SpriteManager;

// The dirty columns [x0, x1) of one band; x0 == x1 is clean.
struct Span {
    int32_t x0;
    int32_t x1;
};

struct DirtySet {
    std::vector<Span> spans;  // one per band
    bool dirty = false;       // some span was widened since the set was cleared
    std::vector<DrawCommand> commands;
    std::vector<ResourceRefs> refs;  // parallel to commands
    // Marked since the command lists were last built. A set that was clean
    // when its period's build ran holds no commands, so a later mark (a
    // repaint) must be followed by a build before the set goes into flight.
    bool markedSinceBuild = false;
};

class ScreenDrawer {
public:
    // bandHint: the most rows per band. width and height must give at least one band row.
    ScreenDrawer(int32_t width, int32_t height, uint32_t bandHint, std::weak_ptr<SpriteManager> manager);
    virtual ~ScreenDrawer() = default;

    // Marks r (plane coordinates) dirty in the collecting set. Reversed
    // rectangles (left > right or top > bottom) mark nothing.
    void invalidate(const Rect& r);
    // Rebuilds the collecting set's commands from the drawable sprites, in
    // depth order, when the set is dirty.
    void buildCommands();
    // Whether the collecting set was marked after its last build.
    bool needsBuild() const { return current.markedSinceBuild; }
    // Makes the collecting spans of two drawers of one size identical. A span
    // it widens counts as a mark: that drawer needs a build before it flies.
    static void mergeSpans(ScreenDrawer& a, ScreenDrawer& b);
    // Puts the collecting set in flight; endFrame must have cleared the old one.
    void beginFrame();
    // Clears the in-flight set, releasing the resources its commands held.
    void endFrame();
    // Draws band index of the in-flight set into bandImage (row 0 = the band's
    // first row) over the band's dirty columns; returns that area in plane
    // coordinates (empty when the band is clean).
    Rect drawBand(IImage* bandImage, uint32_t index);

    std::weak_ptr<SpriteManager> manager;
    int32_t width;
    int32_t height;
    uint32_t bandHeight;
    uint32_t bandCount;
    bool inFlight = false;
    DirtySet current;
    DirtySet inFlightSet;
};

}  // namespace tavrin

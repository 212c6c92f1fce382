// The sprites of one plane, in drawing order once sorted.
#pragma once

#include <memory>
#include <vector>

#include "screen/sprite.h"

namespace tavrin {

struct SpriteEntry {
    int id;  // the sprite's getId when it was added
    std::shared_ptr<ISprite> sprite;
};

class SpriteManager {
public:
    virtual ~SpriteManager() = default;

    // Appends the sprite and asks for a sort before the next command build.
    void add(std::shared_ptr<ISprite> sprite);
    // The first entry of that id in the current order, or an empty pointer.
    std::shared_ptr<ISprite> find(int id) const;
    // Drops every entry of that id, hiding visible ones first so their last
    // area is redrawn without them. The others keep their order.
    void remove(int id);
    // Ascending depth when a sort was asked for. Stable: equal depths keep
    // their order, so overlapping translucent sprites never swap between frames.
    void sort();

    bool needsSort = false;
    // Open for reading and for removal; whoever drops an entry hides it first.
    std::vector<SpriteEntry> entries;
};

}  // namespace tavrin

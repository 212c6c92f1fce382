/*
 * Keeps a plane's sprites as id and owner pairs. add and requestSort only set needsSort, remove
 * compacts the vector in place, and sort reorders by depth only when that flag is set.
 */
#include "screen/sprite_manager.h"

#include <algorithm>

namespace tavrin {

void SpriteManager::add(std::shared_ptr<ISprite> sprite) {
    const int id = sprite->getId();
    entries.push_back(SpriteEntry{id, std::move(sprite)});
    needsSort = true;
}

std::shared_ptr<ISprite> SpriteManager::find(int id) const {
    for (const SpriteEntry& entry : entries) {
        if (entry.id == id) return entry.sprite;
    }
    return nullptr;
}

void SpriteManager::remove(int id) {
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id == id) {
            // Hiding marks the sprite's last area, so the next build redraws those columns without
            // it.
            if (entries[i].sprite->isVisible()) entries[i].sprite->hide();
            entries[i].sprite.reset();
        } else {
            // Survivors move down over the dropped slots, so their relative order is kept.
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
    }
    entries.resize(kept);
}

void SpriteManager::sort() {
    if (!needsSort) return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SpriteEntry& a, const SpriteEntry& b) { return a.sprite->getZ() < b.sprite->getZ(); });
    needsSort = false;
}

}  // namespace tavrin

#include "zm_ui/draw/layer_cache.h"

namespace zm_ui::draw {

namespace {

// Keys painted once and not kept: enough for every element of a frame.
constexpr std::size_t kSeenLimit = 256;

}  // namespace

bool LayerCache::seen_before(const Key& key) {
    if (seen_.erase(key) > 0) return true;
    if (seen_.size() >= kSeenLimit) seen_.clear();
    seen_.insert(key);
    return false;
}

}  // namespace zm_ui::draw

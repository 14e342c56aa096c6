/*
 * Generates the asset objects of a build as an ordered list in which an entry's index decides its
 * name, its bytes and whether revision 2 changes it. Each ordinary entry draws from a stream of
 * its own, labelled by index, so a longer list leaves the earlier entries as they were.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "catalog.h"

namespace zm_test::demo {

namespace {

// Entry kSharedAsset repeats the bytes of entry kSharedWith; entry kEmpty is an
// empty object.
constexpr std::size_t kSharedWith = 100;
constexpr std::size_t kEmpty = 7;
// The entries revision 2 gives new bytes.
constexpr std::array<std::size_t, 5> kRevisedAssets = {11, 53, 149, 222, 298};

constexpr std::array<std::string_view, 12> kGroups = {
    "ambient/cave", "block/stone", "block/wood", "dig",    "entity/cow", "entity/zombie",
    "item/armor",   "mob/chicken", "music/game", "random", "step",       "weather"};
constexpr std::array<std::string_view, 10> kWords = {"break", "hit", "place",   "step", "idle",
                                                     "hurt",  "say", "ambient", "rain", "click"};

// Reads the index as mixed-radix digits, so no two indexes share a name; the number rises every 12
// * 10 = 120 entries. Index 149 gives group 5, word 2 and number 2:
// "minecraft/sounds/entity/zombie/place2.ogg".
std::string asset_name(std::size_t i) {
    const std::size_t group = i % kGroups.size();
    const std::size_t word = (i / kGroups.size()) % kWords.size();
    const std::size_t number = i / (kGroups.size() * kWords.size()) + 1;
    return fmt::format("minecraft/sounds/{}/{}{}.ogg", kGroups[group], kWords[word], number);
}

}  // namespace

std::vector<AssetItem> make_assets(const BuildOptions& options) {
    std::vector<AssetItem> items;
    items.reserve(options.asset_entries);
    for (std::size_t i = 0; i < options.asset_entries; ++i) {
        // Revised indexes past the end of the list have no effect: with 100 entries only 11 and 53
        // change.
        const bool revised =
            options.revision == 2 &&
            std::find(kRevisedAssets.begin(), kRevisedAssets.end(), i) != kRevisedAssets.end();
        AssetItem item{asset_name(i), {}};
        // Copies from the list built so far, so the shared source must have the lower index.
        if (i == kSharedAsset) {
            item.content = items[kSharedWith].content;
        } else if (i == kEmpty) {
            item.content = make_content({}, false);
        } else {
            Stream stream(options.seed, revised_label(fmt::format("asset:{}", i), revised));
            // The stream yields the size first and then that many bytes.
            item.content = make_content(stream.bytes(stream.spread(1024, 64 * 1024)), false);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace zm_test::demo

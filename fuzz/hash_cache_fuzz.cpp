// The hash-cache file: any text loads without a crash, and what loads saves to
// a text that loads back to the same entries and saves to the same text.
#include <cmath>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "zm_hash/cache_file.h"

namespace {

namespace cache = zm_hash::cache;

// --- The library calls ---------------------------------------------------------

cache::CacheEntries load(std::string_view text) {
    return cache::parse_cache_file(text);
}
std::string save(const cache::CacheEntries& entries) {
    return cache::format_cache_file(entries);
}

// -------------------------------------------------------------------------------

bool same_entry(const cache::CacheEntry& a, const cache::CacheEntry& b) {
    // -0 is written as 0; == treats them as equal, as the lookup does.
    return a.size == b.size && a.mtime_ms == b.mtime_ms && a.digests == b.digests;
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const auto loaded = load(zm_fuzz::as_text(data, size));
    for (const auto& [key, entry] : loaded.items()) {
        // The reader refuses numbers it cannot hold, so no time is lost to "null".
        ZM_FUZZ_CHECK(std::isfinite(entry.mtime_ms), "a loaded time is not finite");
        ZM_FUZZ_CHECK(entry.digests.size() <= 2, "more than two digests");
    }
    const std::string saved = save(loaded);
    const auto reloaded = load(saved);
    ZM_FUZZ_CHECK(reloaded.items().size() == loaded.items().size(), "entries lost on reload");
    for (std::size_t i = 0; i < loaded.items().size(); ++i) {
        const auto& [key, entry] = loaded.items()[i];
        const auto& [key2, entry2] = reloaded.items()[i];
        ZM_FUZZ_CHECK(key == key2, "a key changed on reload");
        ZM_FUZZ_CHECK(same_entry(entry, entry2), "an entry changed on reload");
    }
    ZM_FUZZ_CHECK(save(reloaded) == saved, "the saved text is not a fixed point");
    return 0;
}

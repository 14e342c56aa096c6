#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zm_hash::cache {

// One file's remembered digests, valid for this size and modification time.
struct CacheEntry {
    std::uint64_t size = 0;
    double mtime_ms = 0.0;
    // ("sha1" | "sha256", hex digest) in the order they were stored.
    std::vector<std::pair<std::string, std::string>> digests;
};

// Entries in insertion order with lookup by key.
class CacheEntries {
  public:
    CacheEntry* find(const std::string& key);
    // Appends a new entry, or returns the existing one for the key.
    CacheEntry& get_or_append(const std::string& key);
    const std::vector<std::pair<std::string, CacheEntry>>& items() const { return items_; }
    void clear();
    void reserve(std::size_t count);

  private:
    std::vector<std::pair<std::string, CacheEntry>> items_;
    std::unordered_map<std::string, std::size_t> index_;  // key -> position in items_
};

// Reads the ".hash_cache.json" text; anything unreadable gives no entries.
CacheEntries parse_cache_file(std::string_view text);

// The cache file text: one JSON object without any whitespace.
std::string format_cache_file(const CacheEntries& entries);

// The modification time as the cache file writes it: "null" when not finite, the
// integer digits when whole (below 1e21), else the shortest round-trip decimal
// without an exponent.
std::string format_mtime(double mtime_ms);

}  // namespace zm_hash::cache

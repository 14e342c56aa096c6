#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zm_hash/cache_file.h"
#include "zm_hash/digest.h"

namespace zm_hash::cache {

// The cache key of a path: absolute and normalised without touching the file
// system (links are not resolved), against the current directory.
std::string cache_key(const std::filesystem::path& path);

// `path` made absolute against `cwd` and normalised.
std::string absolutize(std::string_view path, std::string_view cwd);

// Digests remembered across runs, keyed by absolute path and valid while the
// file keeps its size and modification time. Shared by every core task; loaded
// on first use, written by save() only when something changed.
class HashCache {
  public:
    explicit HashCache(std::filesystem::path file);

    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;

    // The digest stored for this size and modification time, if any.
    std::optional<std::string> lookup(const std::string& key, std::uint64_t size, double mtime_ms,
                                      HashKind kind);

    void insert(const std::string& key, std::uint64_t size, HashKind kind, std::string digest,
                double mtime_ms);

    // Remembers a digest known to be right for the file as it is now (after a
    // verified download). Does nothing when the file cannot be inspected.
    void record_file(const std::filesystem::path& path, HashKind kind, std::string_view digest);

    // Writes the cache file when the cache changed; failures are logged and retried
    // by the next save.
    void save();

    const std::filesystem::path& file() const { return file_; }

  private:
    void load_locked();

    const std::filesystem::path file_;
    std::mutex save_mutex_;   // serialises saves; taken before state_mutex_
    std::mutex state_mutex_;  // guards the fields below
    CacheEntries entries_;
    bool loaded_ = false;
    bool dirty_ = false;
};

// The file's digest as it is now: from the cache on a hit (one progress report of
// 100 %), else computed with digest::digest_file and remembered.
zm_rt::Awaitable<std::expected<std::string, zm_paths::SysError>> digest_cached(
    std::shared_ptr<HashCache> cache, std::filesystem::path path, HashKind kind,
    ProgressCallback progress = {});

// The name under which the add-on code reaches digest_cached.
inline zm_rt::Awaitable<std::expected<std::string, zm_paths::SysError>> digest_cached_b(
    std::shared_ptr<HashCache> cache, std::filesystem::path path, HashKind kind,
    ProgressCallback progress = {}) {
    return digest_cached(std::move(cache), std::move(path), kind, std::move(progress));
}

}  // namespace zm_hash::cache

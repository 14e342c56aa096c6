#pragma once

#include <atomic>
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
#include "zm_paths/stat.h"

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
    // The same for a file whose status the caller has just read.
    void record_file(const std::filesystem::path& path, const zm_paths::FileStat& status,
                     HashKind kind, std::string_view digest);

    // Reads the cache file now unless it has been read already. Blocking; the
    // first lookup or insert does it otherwise.
    void load();
    bool loaded() const { return loaded_flag_.load(std::memory_order_acquire); }

    // Writes the cache file when the cache changed; failures are logged and retried
    // by the next save. Blocking.
    void save();
    bool dirty() const;

    const std::filesystem::path& file() const { return file_; }

  private:
    void load_locked();

    const std::filesystem::path file_;
    std::mutex save_mutex_;           // serialises saves; taken before state_mutex_
    mutable std::mutex state_mutex_;  // guards the fields below
    CacheEntries entries_;
    bool loaded_ = false;
    bool dirty_ = false;
    std::atomic<bool> loaded_flag_{false};  // loaded_, readable without the lock
};

// The cache's file work off the runtime's network workers, which the HTTP engine
// shares: the lazy load and the save run on the blocking pool, and only when
// there is something to do.
zm_rt::Awaitable<void> load_async(std::shared_ptr<HashCache> cache);
zm_rt::Awaitable<void> save_async(std::shared_ptr<HashCache> cache);

// The file's digest as it is now: from the cache on a hit (one progress report of
// 100 %), else computed with digest::digest_file and remembered.
zm_rt::Awaitable<std::expected<std::string, zm_paths::SysError>> digest_cached(
    std::shared_ptr<HashCache> cache, std::filesystem::path path, HashKind kind,
    ProgressCallback progress = {});

}  // namespace zm_hash::cache

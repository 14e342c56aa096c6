/*
 * Keeps file digests between runs so that an unchanged file need not be hashed again.
 * digest_cached is the main path: it makes sure the cache is loaded, reads the file's status,
 * looks the digest up, and on a miss computes and inserts it. Entries, the loaded flag and the
 * dirty flag share one mutex, while a second mutex orders whole saves. An insert only changes
 * memory and marks the cache dirty, so nothing reaches the disk until save runs. The coroutine
 * wrappers move the blocking load and save to the blocking pool.
 */
#include "zm_hash/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "zm_log/logger.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/node.h"
#include "zm_paths/read.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"

namespace zm_hash::cache {

std::string absolutize(std::string_view path, std::string_view cwd) {
    return zm_paths::node::resolve(path, cwd);
}

namespace {

// An absolute path with no empty, "." or ".." part and no trailing "/": what
// resolving would give back unchanged.
bool already_normal(std::string_view text) {
    // The bare root "/" is refused here too and takes the slower route through resolve.
    if (!text.starts_with('/') || text.size() < 2 || text.ends_with('/')) return false;
    if (text.find("//") != std::string_view::npos) return false;
    // Each "/." is judged by what follows it: in "/a/../b" the rest is "./b", which is refused,
    // while "/a/.b" leaves "b", an ordinary hidden name, and passes.
    for (std::size_t at = text.find("/."); at != std::string_view::npos;
         at = text.find("/.", at + 1)) {
        const std::string_view rest = text.substr(at + 2);
        if (rest.empty() || rest.starts_with('/') || rest == "." || rest.starts_with("./"))
            return false;
    }
    return true;
}

}  // namespace

std::string cache_key(const std::filesystem::path& path) {
    std::string text = zm_paths::path_display(path);
    if (already_normal(text)) return text;  // the common case: one allocation, no parsing
    // An absolute path does not depend on the current directory, so that is not queried.
    if (text.starts_with('/')) return absolutize(text, "/");
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    // If the current directory cannot be read, a relative path is resolved against the root
    // instead of failing.
    return absolutize(text, ec ? std::string("/") : zm_paths::path_display(cwd));
}

namespace {

// The file in one read into a buffer of its size: growing a buffer chunk by
// chunk costs page faults that dominate the read of a large cache.
std::expected<std::string, zm_paths::SysError> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(zm_paths::SysError::last());
    struct stat st {};
    std::string out;
    // The size is only a hint for the allocation; the end of the file is decided by a read that
    // returns 0, so a file that grows or shrinks meanwhile is still read to its end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t room = out.capacity() - out.size();
        // While the string has spare capacity the bytes go straight into it. Once it is full the
        // stack buffer is used, so the last read, which only finds the end, does not make the
        // string grow.
        const bool direct = room > 0;
        const std::size_t old_size = out.size();
        if (direct) out.resize(out.capacity());
        const ssize_t n =
            direct ? ::read(fd, out.data() + old_size, room) : ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // The string was stretched to its capacity before the read, so the unread tail has to
            // be cut off before a retry.
            if (direct) out.resize(old_size);
            if (errno == EINTR) continue;
            // The error is taken before close, which may overwrite errno.
            const auto error = zm_paths::SysError::last();
            ::close(fd);
            return std::unexpected(error);
        }
        if (direct) {
            // Trims the string to the bytes that arrived; at the end of the file this restores the
            // old length.
            out.resize(old_size + static_cast<std::size_t>(n));
        } else {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        if (n == 0) break;
    }
    ::close(fd);
    return out;
}

}  // namespace

HashCache::HashCache(std::filesystem::path file) : file_(std::move(file)) {}

void HashCache::load_locked() {
    if (loaded_) return;
    loaded_ = true;  // never read again in this process, whatever happens below
    auto bytes = read_whole_file(file_);
    if (!bytes) {
        // A missing file is normal on a first run and gives an empty cache without a warning.
        if (bytes.error().kind() != zm_paths::ErrorKind::NotFound) {
            zm_log::warn("[HashCache] Failed to read cache: {}", bytes.error().text());
        }
    } else {
        entries_ = parse_cache_file(*bytes);
    }
    // Only now: a task that finds the flag clear loads (and so waits) on the
    // blocking pool, never on a network worker.
    loaded_flag_.store(true, std::memory_order_release);
}

std::optional<std::string> HashCache::lookup(const std::string& key, std::uint64_t size,
                                             double mtime_ms, HashKind kind) {
    std::lock_guard lock(state_mutex_);
    load_locked();
    const CacheEntry* entry = entries_.find(key);
    // A NaN time never equals anything, so it never matches.
    if (entry == nullptr || entry->size != size || entry->mtime_ms != mtime_ms) return std::nullopt;
    const std::string_view name = hash_kind_name(kind);
    for (const auto& [stored_name, digest] : entry->digests) {
        // An empty stored digest counts as a miss, so the caller computes it anew.
        if (stored_name == name && !digest.empty()) return digest;
    }
    return std::nullopt;
}

void HashCache::insert(const std::string& key, std::uint64_t size, HashKind kind,
                       std::string digest, double mtime_ms) {
    std::lock_guard lock(state_mutex_);
    load_locked();
    dirty_ = true;
    CacheEntry* existing = entries_.find(key);
    if (existing == nullptr) {
        // A new key goes to the end, which keeps the order of the saved file stable.
        CacheEntry& fresh = entries_.get_or_append(key);
        fresh.size = size;
        fresh.mtime_ms = mtime_ms;
        fresh.digests.emplace_back(std::string(hash_kind_name(kind)), std::move(digest));
        return;
    }
    CacheEntry& entry = *existing;
    // A changed file keeps its place in the map but loses its other digests.
    if (entry.size != size || entry.mtime_ms != mtime_ms) {
        // The old digests describe other contents. If sha1 was stored at size 10 and sha256 now
        // arrives for size 12, only the sha256 remains.
        entry.digests.clear();
        entry.size = size;
        entry.mtime_ms = mtime_ms;
    }
    const std::string name(hash_kind_name(kind));
    // There is at most one digest per kind: a second one replaces the first in place.
    auto it = std::find_if(entry.digests.begin(), entry.digests.end(),
                           [&](const auto& d) { return d.first == name; });
    if (it != entry.digests.end()) {
        it->second = std::move(digest);
    } else {
        entry.digests.emplace_back(name, std::move(digest));
    }
}

void HashCache::record_file(const std::filesystem::path& path, HashKind kind,
                            std::string_view digest) {
    auto st = zm_paths::stat_file(path);
    if (!st) return;
    record_file(path, *st, kind, digest);
}

void HashCache::record_file(const std::filesystem::path& path, const zm_paths::FileStat& status,
                            HashKind kind, std::string_view digest) {
    // Lower case matches the form digest_file returns, so a digest supplied in capitals compares
    // equal to a computed one later.
    insert(cache_key(path), status.size, kind, zm_paths::ascii_lower(digest), status.mtime_ms);
}

void HashCache::load() {
    std::lock_guard lock(state_mutex_);
    load_locked();
}

bool HashCache::dirty() const {
    std::lock_guard lock(state_mutex_);
    return dirty_;
}

void HashCache::save() {
    // Held through the write as well, so that an older snapshot cannot land on disk after a newer
    // one.
    std::lock_guard save_lock(save_mutex_);
    std::string text;
    {
        std::lock_guard lock(state_mutex_);
        if (!dirty_) return;
        // Cleared under the same lock that takes the snapshot: an insert during the write sets it
        // again and is picked up by the next save.
        dirty_ = false;
        text = format_cache_file(entries_);
    }
    std::error_code ec;
    // The error code is not examined, because a directory that could not be made shows up as a
    // failed write below.
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (auto written = zm_paths::write_atomic(file_, text); !written) {
        zm_log::warn("[HashCache] Failed to save cache: {}", written.error().display());
        std::lock_guard lock(state_mutex_);
        dirty_ = true;
    }
}

zm_rt::Awaitable<void> load_async(std::shared_ptr<HashCache> cache) {
    if (cache->loaded()) co_return;
    // The lambda holds its own shared_ptr, so the cache outlives the work on the pool. If several
    // tasks get here at once, the first one reads the file and the others return from load_locked.
    auto load = [cache] { cache->load(); };
    (void)co_await zm_rt::spawn_blocking(std::move(load));
}

zm_rt::Awaitable<void> save_async(std::shared_ptr<HashCache> cache) {
    if (!cache->dirty()) co_return;
    auto save = [cache] { cache->save(); };
    (void)co_await zm_rt::spawn_blocking(std::move(save));
}

zm_rt::Awaitable<std::expected<std::string, zm_paths::SysError>> digest_cached(
    std::shared_ptr<HashCache> cache, std::filesystem::path path, HashKind kind,
    ProgressCallback progress) {
    // Must come before lookup, which would otherwise read the cache file on this thread.
    if (!cache->loaded()) co_await load_async(cache);
    // One status call on the worker: a cache hit must cost no more than that.
    auto st = zm_paths::stat_file(path);
    if (!st) co_return std::unexpected(st.error());
    const std::string key = cache_key(path);
    if (auto hit = cache->lookup(key, st->size, st->mtime_ms, kind)) {
        // A hit reports the whole size as done, even for an empty file, which digest_file would
        // not report on.
        if (progress) progress(st->size, st->size, 100);
        co_return std::move(*hit);
    }
    auto computed = co_await digest::digest_file(path, kind, std::move(progress));
    if (!computed) co_return std::unexpected(computed.error());
    // The size and time are those read before hashing. If the file changes either of them
    // meanwhile, the entry no longer matches and the next call hashes again.
    cache->insert(key, st->size, kind, *computed, st->mtime_ms);
    co_return std::move(*computed);
}

}  // namespace zm_hash::cache

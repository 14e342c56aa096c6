#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "zm_hash/progress.h"
#include "zm_paths/sys_error.h"
#include "zm_rt/asio.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace zm_hash {

enum class HashKind : std::uint8_t { Sha1 = 0, Sha256 = 1 };

// "sha1" or "sha256", the kind's name in the cache file.
std::string_view hash_kind_name(HashKind kind);

}  // namespace zm_hash

namespace zm_hash::digest {

// The lower-case hex digest of the file, read on the calling thread (meant for
// the blocking pool). Progress is reported after each chunk of a non-empty file.
std::expected<std::string, zm_paths::SysError> hash_file_blocking(
    const std::filesystem::path& path, HashKind kind, const ProgressCallback& progress = {});

// The same on the runtime's blocking pool, under the process-wide limit on
// parallel digests (the machine's parallelism clamped to 2..6).
zm_rt::Awaitable<std::expected<std::string, zm_paths::SysError>> digest_file(
    std::filesystem::path path, HashKind kind, ProgressCallback progress = {});

// The name under which the add-on code reaches digest_file.
inline zm_rt::Awaitable<std::expected<std::string, zm_paths::SysError>> digest_file_b(
    std::filesystem::path path, HashKind kind, ProgressCallback progress = {}) {
    return digest_file(std::move(path), kind, std::move(progress));
}

// A digest fed with bytes as they arrive, so that a download is hashed while it
// streams instead of being read back. Used by one task at a time.
class Hasher {
  public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    HashKind kind() const { return kind_; }

    // Starts over, as for an empty input.
    void reset();
    void update(std::string_view bytes);
    // Feeds the first `length` bytes of the file (the part a resumed download keeps).
    // Blocking. A file shorter than `length` is an error.
    std::expected<void, zm_paths::SysError> update_from_file(const std::filesystem::path& path,
                                                             std::uint64_t length);
    // The lower-case hex digest of everything fed since the last reset; more may
    // be fed afterwards.
    std::string hex() const;

  private:
    HashKind kind_;
    evp_md_ctx_st* ctx_;
};

// How many digests may run at the same time in this process.
std::size_t digest_parallelism();

// The lower-case hex digest of bytes in memory.
std::string hash_bytes(std::string_view bytes, HashKind kind);

}  // namespace zm_hash::digest

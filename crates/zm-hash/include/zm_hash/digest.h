#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "zm_hash/progress.h"
#include "zm_paths/sys_error.h"
#include "zm_rt/asio.h"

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

// How many digests may run at the same time in this process.
std::size_t digest_parallelism();

// The lower-case hex digest of bytes in memory.
std::string hash_bytes(std::string_view bytes, HashKind kind);

}  // namespace zm_hash::digest

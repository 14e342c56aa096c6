#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>

#include "zm_paths/sys_error.h"
#include "zm_rt/asio.h"

namespace zm_hash::remove {

// Removes the file; the system call's result unchanged. Blocking.
std::expected<void, zm_paths::SysError> remove_file_now(std::filesystem::path path);

// Whether a failed removal is worth another attempt: the file is held or locked
// for a moment (permission, busy, not empty, out of descriptors).
bool is_retryable(const zm_paths::SysError& error);

inline constexpr int kRemoveAttempts = 5;
inline constexpr std::chrono::milliseconds kRemoveBaseDelay{100};

// Removes the file on the blocking pool, retrying retryable failures after
// n × base_delay; a missing file counts as removed. The last error otherwise.
zm_rt::Awaitable<std::expected<void, zm_paths::SysError>> remove_with_retry(
    std::filesystem::path path, int attempts = kRemoveAttempts,
    std::chrono::milliseconds base_delay = kRemoveBaseDelay);

// The name under which the add-on code reaches remove_with_retry.
inline zm_rt::Awaitable<std::expected<void, zm_paths::SysError>> remove_with_retry_b(
    std::filesystem::path path) {
    return remove_with_retry(std::move(path));
}

// remove_with_retry with the removal itself replaced (tests).
using Remover =
    std::function<std::expected<void, zm_paths::SysError>(const std::filesystem::path&)>;
zm_rt::Awaitable<std::expected<void, zm_paths::SysError>> remove_with_retry_using(
    Remover remover, std::filesystem::path path, int attempts,
    std::chrono::milliseconds base_delay);

}  // namespace zm_hash::remove

/*
 * Deletes files and repeats the attempt when the failure looks temporary. The loop receives the
 * removal function as a parameter, runs each attempt on the blocking pool and sleeps between
 * attempts; the shorter entry point supplies unlink.
 */
#include "zm_hash/remove.h"

#include <unistd.h>

#include <cerrno>

#include "zm_rt/blocking.h"
#include "zm_rt/sleep.h"

namespace zm_hash::remove {

using zm_paths::ErrorKind;
using zm_paths::SysError;

std::expected<void, SysError> remove_file_now(std::filesystem::path path) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(SysError::last());
    return {};
}

bool is_retryable(const SysError& error) {
    switch (error.kind()) {
        case ErrorKind::PermissionDenied:
        case ErrorKind::DirectoryNotEmpty:
        case ErrorKind::ResourceBusy:
            return true;
        default:
            break;
    }
    // The raw number catches codes that the kinds above do not cover. An error without one becomes
    // 0, which matches none of them.
    const int number = error.os_error().value_or(0);
    return number == EPERM || number == EACCES || number == EBUSY || number == EMFILE;
}

// `attempts` includes the first try, and a value below 1 still makes one. The pause grows
// linearly: with 3 attempts and a 100 ms base it waits 100 ms, then 200 ms, and returns the third
// error at once.
zm_rt::Awaitable<std::expected<void, SysError>> remove_with_retry_using(
    Remover remover, std::filesystem::path path, int attempts,
    std::chrono::milliseconds base_delay) {
    for (int attempt = 1;; ++attempt) {
        // Captured by copy, because the job is moved away and the next round needs both again.
        auto job = [remover, path] { return remover(path); };
        auto outcome = co_await zm_rt::spawn_blocking(std::move(job));
        if (!outcome) {
            co_return std::unexpected(
                SysError::of_kind(ErrorKind::Other, outcome.error().display()));
        }
        if (*outcome) co_return std::expected<void, SysError>{};
        const SysError& error = outcome->error();
        // A file that is already gone is the wanted outcome, so it counts as success.
        if (error.kind() == ErrorKind::NotFound) co_return std::expected<void, SysError>{};
        if (!is_retryable(error) || attempt >= attempts) co_return std::unexpected(error);
        co_await zm_rt::sleep_for(base_delay * attempt);
    }
}

zm_rt::Awaitable<std::expected<void, SysError>> remove_with_retry(
    std::filesystem::path path, int attempts, std::chrono::milliseconds base_delay) {
    Remover remover = [](const std::filesystem::path& p) { return remove_file_now(p); };
    co_return co_await remove_with_retry_using(std::move(remover), std::move(path), attempts,
                                               base_delay);
}

}  // namespace zm_hash::remove

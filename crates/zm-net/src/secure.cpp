/*
 * Downloads a file and accepts it when the digest computed during the transfer equals the expected
 * one. Each pass clears the destination, downloads through the mirror-aware path and compares
 * digests; a failed pass removes the file and waits before the next. Cancellation ends the loop at
 * once, while other failures are kept so that the last one reaches the caller.
 */
#include "zm_net/secure.h"

#include <fmt/format.h>

#include "zm_hash/remove.h"
#include "zm_log/logger.h"
#include "zm_paths/node.h"
#include "zm_paths/text.h"
#include "zm_rt/sleep.h"

namespace zm_net::secure {

// A cancel can be recorded here directly or inside a wrapped download error; both count.
bool SecureDownloadError::is_cancelled() const {
    if (std::holds_alternative<Cancelled>(reason)) return true;
    const auto* download = std::get_if<download::DownloadError>(&reason);
    return download != nullptr && download->is_cancelled();
}

std::string SecureDownloadError::display() const {
    // std::visit needs an overload for every alternative of `reason`, so a new error kind must be
    // added here too.
    struct Visitor {
        std::string operator()(const MissingExpectedHash& e) const {
            return fmt::format(
                "Отказ в загрузке {}: отсутствует ожидаемый хеш (требуется проверка целостности)",
                e.label);
        }
        std::string operator()(const HashMismatch& e) const {
            return fmt::format("Hash mismatch for {} ({}): expected {}, got {}", e.name, e.algo,
                               e.expected, e.got);
        }
        std::string operator()(const VerifyFailed& e) const {
            return "Failed to verify " + e.label;
        }
        std::string operator()(const download::DownloadError& e) const { return e.display(); }
        std::string operator()(const Other& e) const { return e.text; }
        std::string operator()(const Cancelled&) const { return "Cancelled"; }
    };
    return std::visit(Visitor{}, reason);
}

zm_rt::Awaitable<std::expected<void, zm_paths::SysError>> discard_bad_file(
    std::filesystem::path path) {
    co_return co_await zm_hash::remove::remove_with_retry(std::move(path));
}

namespace {

using zm_paths::digests_equal;

SecureDownloadError other(const std::string& text) {
    return SecureDownloadError{SecureDownloadError::Other{text}};
}

// True when no entry of any kind is at `path`. One status call on the worker
// costs far less than a round trip through the blocking pool, and a first
// download finds nothing to remove.
bool nothing_at(const std::filesystem::path& path) {
    // symlink_status does not follow links, so a dangling link still counts as an entry. An error
    // other than "not found" gives another type, and the caller then goes through the removal,
    // which can report the problem.
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() ==
           std::filesystem::file_type::not_found;
}

}  // namespace

// Returns the file's stat as recorded with the streamed digest. `http` is held by reference and
// must outlive the awaited call; `request` is taken by value, so references into it stay valid
// across suspensions.
zm_rt::Awaitable<std::expected<zm_paths::FileStat, SecureDownloadError>> download_verified(
    const HttpClients& http, std::string api_base, VerifiedDownload request) {
    // Without an expected hash nothing is removed or downloaded; an empty string counts as
    // missing.
    if (!request.expected || request.expected->empty()) {
        co_return std::unexpected(
            SecureDownloadError{SecureDownloadError::MissingExpectedHash{request.label}});
    }
    const std::string& expected = *request.expected;
    const std::string algo(zm_hash::hash_kind_name(request.kind));
    const std::optional<zm_rt::CancellationToken>& cancel = request.options.cancel;
    std::optional<SecureDownloadError> last_error;
    for (std::size_t pass = 1; pass <= kVerifyPasses; ++pass) {
        // Checked at the top of each pass, so a cancel that arrives during the pause between
        // passes is noticed before the destination is touched.
        if (cancel && cancel->is_cancelled()) {
            co_return std::unexpected(SecureDownloadError{SecureDownloadError::Cancelled{}});
        }
        std::optional<SecureDownloadError> failure;
        std::expected<void, zm_paths::SysError> discarded;
        // A leftover that cannot be removed fails this pass without downloading, and the next pass
        // tries the removal again.
        if (!nothing_at(request.dest)) discarded = co_await discard_bad_file(request.dest);
        if (!discarded) {
            failure = other(discarded.error().text());
        } else {
            // A new digest for each pass, so no state carries over from a failed one. The download
            // shares it through `options`, and its hex and file stat are read once the download
            // has succeeded.
            auto streamed = std::make_shared<download::StreamedDigest>(request.kind);
            download::DownloadOptions options = request.options;
            options.digest = streamed;
            auto downloaded = co_await download::download_with_mirror(
                http, api_base, request.url, request.dest, request.progress, std::move(options));
            if (!downloaded) {
                failure = SecureDownloadError{std::move(downloaded.error())};
            } else if (!digests_equal(streamed->hex, expected)) {
                failure = SecureDownloadError{SecureDownloadError::HashMismatch{
                    zm_paths::node::basename(zm_paths::path_display(request.dest)), algo, expected,
                    streamed->hex}};
            } else {
                zm_log::debug("[Security] Verified {} ({}) on attempt {}", request.label, algo,
                              pass);
                if (request.cache) {
                    // The cache is loaded before the new record goes in, and `expected` is stored
                    // because the digest has just matched it.
                    co_await zm_hash::cache::load_async(request.cache);
                    request.cache->record_file(request.dest, streamed->file, request.kind,
                                               expected);
                }
                co_return streamed->file;
            }
        }
        // A cancelled download is turned into the plain Cancelled error and is neither retried nor
        // logged as a failed verification.
        if (failure->is_cancelled()) {
            co_return std::unexpected(SecureDownloadError{SecureDownloadError::Cancelled{}});
        }
        zm_log::warn("[Security] Verify failed for {} attempt {}/{}: {}", request.label, pass,
                     kVerifyPasses, failure->display());
        (void)co_await discard_bad_file(request.dest);
        // Moved out only after the warning above has used it.
        last_error = std::move(failure);
        if (pass < kVerifyPasses) {
            // The pause grows with the pass: 500 ms after the first, 1000 ms after the second. The
            // last pass has none, as nothing follows it.
            co_await zm_rt::sleep_for(std::chrono::milliseconds(500 * static_cast<long>(pass)));
        }
    }
    // Each pass that does not return sets `last_error`, so the generic error below is reached only
    // if no pass ran.
    if (last_error) co_return std::unexpected(std::move(*last_error));
    co_return std::unexpected(
        SecureDownloadError{SecureDownloadError::VerifyFailed{request.label}});
}

}  // namespace zm_net::secure

/*
 * Fetches one add-on jar by filling in a SHA-256 verified download request, and reduces its
 * outcome to success, Cancelled or Message.
 */
#include "zm_addons/service.h"
#include "zm_net/secure.h"

namespace zm_addons::service {

// `service` is a reference used across the suspension, so the caller keeps the object alive until
// the download has finished.
zm_rt::Awaitable<std::expected<void, AddonError>> download_addon_file(
    const AddonService& service, std::string url, std::filesystem::path target,
    std::string expected, std::string name, zm_hash::ProgressCallback relay,
    std::optional<zm_rt::CancellationToken> cancel) {
    zm_net::secure::VerifiedDownload request;
    request.url = std::move(url);
    request.dest = std::move(target);
    request.expected = std::move(expected);
    request.kind = zm_hash::HashKind::Sha256;
    request.label = "addon " + name;
    request.progress = std::move(relay);
    request.options.request_timeout = std::chrono::seconds(30);
    request.options.chunk_timeout = std::chrono::seconds(300);
    request.options.cancel = std::move(cancel);
    // One transfer per verification pass: a broken transfer costs a pass.
    request.options.max_attempts = 1;
    request.cache = service.hash_cache;
    auto done =
        co_await zm_net::secure::download_verified(service.api.http, service.api.base_url, request);
    if (done) co_return std::expected<void, AddonError>{};
    // Tested before the general case: as a Message, a cancellation would make is_cancelled() false
    // and read as an ordinary failure.
    if (done.error().is_cancelled()) co_return std::unexpected(AddonError{AddonError::Cancelled{}});
    co_return std::unexpected(AddonError{AddonError::Message{done.error().display()}});
}

}  // namespace zm_addons::service

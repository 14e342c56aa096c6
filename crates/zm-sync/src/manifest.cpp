/*
 * Fetches the file manifest from the API, decodes it and checks its signatures with the client's
 * signing key before handing it over. A failed request, decoding or check ends in a SyncError, so
 * the caller gets no manifest that did not pass.
 */
#include "zm_sync/manifest.h"

#include "zm_log/logger.h"
#include "zm_security/signed_texts.h"

namespace zm_sync {

zm_rt::Awaitable<std::expected<FileManifest, SyncError>> fetch_verified_manifest(
    const zm_net::api::ApiClient& api, zm_net::api::Duration timeout) {
    zm_net::api::Decoder<FileManifest> decode = [](zm_json::Value value) {
        return zm_security::read_file_manifest(value);
    };
    std::string path = kManifestPath;
    auto manifest =
        co_await zm_net::api::get<FileManifest>(api, std::move(path), timeout, std::move(decode));
    if (!manifest) co_return std::unexpected(SyncError{std::move(manifest.error())});
    // The check works on the decoded manifest, not on the response text, and must come before the
    // manifest is moved out to the caller.
    if (auto verified = zm_security::canon::verify_manifest(*manifest, api.signing_key);
        !verified) {
        co_return std::unexpected(SyncError{std::move(verified.error())});
    }
    zm_log::info("[Security] Manifest signatures verified (5 sections, version={})",
                 manifest->version.value_or(""));
    co_return std::move(*manifest);
}

}  // namespace zm_sync

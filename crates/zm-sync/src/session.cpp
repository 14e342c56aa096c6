/*
 * Holds what one sync shares between its stages: the API client, folders, hash cache, cancel token
 * and the server's file lists. Each list has a private fetch function and a session method that
 * runs it through a get_or_try_init cell, so a list fetched ahead by one task can serve a later
 * stage. Downloads also go through the session, which puts its own timeouts, token and cache on
 * them.
 */
#include "zm_sync/session.h"

#include <chrono>

#include "zm_security/signed_texts.h"

namespace zm_sync {

std::int64_t system_now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A system clock set before 1970 gives a negative count, which is reported as 0.
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace zm_sync

namespace zm_sync::session {

namespace {

template <class T>
using Fetched = std::expected<T, SyncError>;

// Success can still carry no client file: the optional is empty when the response names none, and
// callers have to tell that from an error.
zm_rt::Awaitable<Fetched<std::optional<ClientFile>>> fetch_client_file(
    const zm_net::api::ApiClient& api, zm_net::api::Duration timeout) {
    zm_net::api::Decoder<ClientFileResponse> decode = [](zm_json::Value value) {
        return read_client_file_response(value);
    };
    std::string path = kClientPath;
    auto response = co_await zm_net::api::get<ClientFileResponse>(api, std::move(path), timeout,
                                                                  std::move(decode));
    if (!response) co_return std::unexpected(SyncError{std::move(response.error())});
    co_return std::move(response->client);
}

zm_rt::Awaitable<Fetched<std::vector<LibraryFile>>> fetch_libraries(
    const zm_net::api::ApiClient& api, zm_net::api::Duration timeout) {
    zm_net::api::Decoder<LibraryFilesResponse> decode = [](zm_json::Value value) {
        return read_library_files(value);
    };
    std::string path = kLibrariesPath;
    auto response = co_await zm_net::api::get<LibraryFilesResponse>(api, std::move(path), timeout,
                                                                    std::move(decode));
    if (!response) co_return std::unexpected(SyncError{std::move(response.error())});
    co_return std::move(response->libraries);
}

// Unlike the client and library fetches, this one checks a signature over the decoded index before
// returning it.
zm_rt::Awaitable<Fetched<AssetFilesResponse>> fetch_asset_index(const zm_net::api::ApiClient& api,
                                                                zm_net::api::Duration timeout) {
    zm_net::api::Decoder<AssetFilesResponse> decode = [](zm_json::Value value) {
        return zm_security::read_asset_files(value);
    };
    std::string path = kAssetsPath;
    auto index = co_await zm_net::api::get<AssetFilesResponse>(api, std::move(path), timeout,
                                                               std::move(decode));
    if (!index) co_return std::unexpected(SyncError{std::move(index.error())});
    // A bad signature is returned as an error, so an index that fails the check never reaches the
    // session's cell as a value.
    if (!zm_security::canon::verify_asset_index(*index, api.signing_key)) {
        co_return std::unexpected(
            SyncError{zm_security::SecurityError::asset_index_signature_invalid()});
    }
    co_return std::move(*index);
}

}  // namespace

// Sessions are handed out as shared_ptr because background tasks and pool jobs each keep one of
// their own.
std::shared_ptr<SyncSession> SyncSession::create(SessionParts parts) {
    return std::shared_ptr<SyncSession>(new SyncSession(std::move(parts)));
}

// The session takes a child of the caller's token rather than the token itself. The one manifest
// timeout is used for all four list fetches, not just the manifest.
SyncSession::SyncSession(SessionParts parts)
    : api(std::move(parts.api)),
      data_dir(std::move(parts.data_dir)),
      game_dir(std::move(parts.game_dir)),
      hash_cache(std::move(parts.hash_cache)),
      progress(std::move(parts.progress)),
      cancel(parts.parent_cancel.child()),
      asset_base_url(std::move(parts.asset_base_url)),
      platform(std::move(parts.platform)),
      tools(std::move(parts.tools)),
      clock(std::move(parts.clock)),
      manifest_timeout_(parts.manifest_timeout) {}

// Without a progress callback the report is dropped, so callers need not test for one.
void SyncSession::report(SyncProgress report) const {
    if (progress) progress(std::move(report));
}

zm_rt::Awaitable<std::expected<FileManifest, SyncError>> SyncSession::manifest() {
    // The fetch captures this and uses the api member by reference, so the session must outlive
    // the await. Callers ensure that by holding a shared_ptr; the same goes for the three methods
    // below.
    auto fetch = [this] { return fetch_verified_manifest(api, manifest_timeout_); };
    co_return co_await manifest_.get_or_try_init(std::move(fetch));
}

zm_rt::Awaitable<std::expected<std::optional<ClientFile>, SyncError>> SyncSession::client_file() {
    auto fetch = [this] { return fetch_client_file(api, manifest_timeout_); };
    co_return co_await client_file_.get_or_try_init(std::move(fetch));
}

zm_rt::Awaitable<std::expected<std::vector<LibraryFile>, SyncError>> SyncSession::libraries() {
    auto fetch = [this] { return fetch_libraries(api, manifest_timeout_); };
    co_return co_await libraries_.get_or_try_init(std::move(fetch));
}

zm_rt::Awaitable<std::expected<AssetFilesResponse, SyncError>> SyncSession::asset_index() {
    auto fetch = [this] { return fetch_asset_index(api, manifest_timeout_); };
    co_return co_await asset_index_.get_or_try_init(std::move(fetch));
}

// Stages download through here so that they share the same limits and all stop with the session's
// token.
zm_rt::Awaitable<std::expected<zm_paths::FileStat, zm_net::secure::SecureDownloadError>>
SyncSession::download_verified(zm_net::secure::VerifiedDownload request) const {
    // These fields are overwritten whatever the caller put in them. The request is taken by value,
    // so an lvalue passed in is not changed.
    request.options.request_timeout = kStageResponseTimeout;
    request.options.chunk_timeout = kStageChunkTimeout;
    request.options.cancel = cancel;
    request.cache = hash_cache;
    co_return co_await zm_net::secure::download_verified(api.http, api.base_url,
                                                         std::move(request));
}

}  // namespace zm_sync::session

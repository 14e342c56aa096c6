#include "zm_sync/session.h"

namespace zm_sync::session {

std::shared_ptr<SyncSession> SyncSession::create(SessionParts parts) {
    return std::shared_ptr<SyncSession>(new SyncSession(std::move(parts)));
}

SyncSession::SyncSession(SessionParts parts)
    : api(std::move(parts.api)),
      data_dir(std::move(parts.data_dir)),
      game_dir(std::move(parts.game_dir)),
      hash_cache(std::move(parts.hash_cache)),
      progress(std::move(parts.progress)),
      cancel(parts.parent_cancel.child()),
      manifest_timeout_(parts.manifest_timeout) {}

void SyncSession::report(SyncProgress report) const {
    if (progress) progress(std::move(report));
}

zm_rt::Awaitable<std::expected<FileManifest, SyncError>> SyncSession::manifest() {
    auto fetch = [this] { return fetch_verified_manifest(api, manifest_timeout_); };
    co_return co_await manifest_.get_or_try_init(std::move(fetch));
}

zm_rt::Awaitable<std::expected<void, zm_net::secure::SecureDownloadError>>
SyncSession::download_verified(StageDownload download) const {
    auto request = stage_request(std::move(download), hash_cache, cancel);
    co_return co_await zm_net::secure::download_verified(api.http, api.base_url,
                                                         std::move(request));
}

}  // namespace zm_sync::session

#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zm_hash/cache.h"
#include "zm_net/api.h"
#include "zm_net/secure.h"
#include "zm_rt/cancel.h"
#include "zm_rt/memo_cell.h"
#include "zm_sync/error.h"
#include "zm_sync/manifest.h"
#include "zm_sync/metadata.h"
#include "zm_sync/options.h"
#include "zm_sync/progress.h"
#include "zm_sync/stage_download.h"

namespace zm_sync::session {

// What the launch hands over to build one run's session.
struct SessionParts {
    zm_net::api::ApiClient api;
    std::filesystem::path data_dir;  // client, libraries, natives, assets, java, markers
    std::filesystem::path game_dir;  // mods, resource packs, config and the other game files
    std::shared_ptr<zm_hash::cache::HashCache> hash_cache;
    ProgressSink progress;
    zm_rt::CancellationToken parent_cancel;  // the core's token; the session takes a child
    // Bounds sending each metadata request and receiving its head.
    zm_net::api::Duration manifest_timeout = kManifestTimeout;
    // Where asset objects come from: the deployment's asset base URL
    // (zm_deploy::Deployment::asset_base_url(), ending in "/").
    std::string asset_base_url;
    Platform platform{};
    MacTools tools{};
    WallClock clock = system_now_ms;  // the markers' time: integrity, signing, backups
};

// The per-run context every stage reads, shared by the run, its background tasks
// and the stages' own tasks. Its only shared mutable parts are the memo cells,
// the hash cache and the mods-backup flag.
class SyncSession {
  public:
    static std::shared_ptr<SyncSession> create(SessionParts parts);

    SyncSession(const SyncSession&) = delete;
    SyncSession& operator=(const SyncSession&) = delete;

    const zm_net::api::ApiClient api;
    const std::filesystem::path data_dir;
    const std::filesystem::path game_dir;
    const std::shared_ptr<zm_hash::cache::HashCache> hash_cache;
    const ProgressSink progress;
    const zm_rt::CancellationToken cancel;  // cancelled with the core's token
    const std::string asset_base_url;       // the asset host's HTTPS base, ending in "/"
    const Platform platform;
    const MacTools tools;
    const WallClock clock;
    // Set once by the mods backup; the run clears it after the client stage.
    std::atomic<bool> mods_backed_up{false};

    // Milliseconds since the Unix epoch on the session's clock.
    std::int64_t now_ms() const { return clock ? clock() : system_now_ms(); }

    // Hands one report to the launch's sink.
    void report(SyncProgress report) const;

    // The verified manifest: fetched by the first caller of the run, then copied
    // from the cell. Callers arriving during the fetch wait for it; a failed fetch
    // is not kept, so the next caller requests again.
    zm_rt::Awaitable<std::expected<FileManifest, SyncError>> manifest();

    // The metadata records, memoised the same way. The client record and the
    // library list are unsigned; the asset index is kept only once its
    // signature verified.
    zm_rt::Awaitable<std::expected<std::optional<ClientFile>, SyncError>> client_file();
    zm_rt::Awaitable<std::expected<std::vector<LibraryFile>, SyncError>> libraries();
    zm_rt::Awaitable<std::expected<AssetFilesResponse, SyncError>> asset_index();

    // Downloads one stage file in up to three verification rounds against its
    // signed digest. The caller gives the URL, target, digest, label, transfer
    // attempts and progress; the session adds its client, its hash cache, its
    // cancellation token and the stage time-outs.
    zm_rt::Awaitable<std::expected<zm_paths::FileStat, zm_net::secure::SecureDownloadError>>
    download_verified(zm_net::secure::VerifiedDownload request) const;

  private:
    explicit SyncSession(SessionParts parts);

    const zm_net::api::Duration manifest_timeout_;
    zm_rt::MemoCell<FileManifest, SyncError> manifest_;
    zm_rt::MemoCell<std::optional<ClientFile>, SyncError> client_file_;
    zm_rt::MemoCell<std::vector<LibraryFile>, SyncError> libraries_;
    zm_rt::MemoCell<AssetFilesResponse, SyncError> asset_index_;
};

}  // namespace zm_sync::session

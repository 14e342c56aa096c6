#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "zm_sync/manifest.h"
#include "zm_sync/progress.h"
#include "zm_sync/session.h"

namespace zm_sync {

// What the download tasks of one stage share: the session, the signed file
// lists (for stages whose entries carry no digest of their own), the target
// folder, and the count behind each finished file's progress line.
struct StageDownloads {
    std::shared_ptr<session::SyncSession> session;
    FileManifest manifest;
    std::filesystem::path dir;
    std::atomic<std::uint64_t> finished{0};
    std::uint64_t total = 0;

    // Counts one more file as done and reports it under `title`.
    void report_finished(std::string title, ProgressStage stage);
};

}  // namespace zm_sync

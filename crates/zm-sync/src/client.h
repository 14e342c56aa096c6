#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "zm_paths/stat.h"
#include "zm_sync/error.h"
#include "zm_sync/session.h"

// The client stage: client/client.jar in the data directory follows the client
// record, a download must match the signed manifest, and client/version.json is
// extracted from the jar whenever the jar changed.
namespace zm_sync::client {

inline constexpr const char* kClientDir = "client";
inline constexpr const char* kJarName = "client.jar";
inline constexpr const char* kVersionJson = "version.json";
// The fingerprint of the jar version.json was last extracted from.
inline constexpr const char* kVersionMarker = ".version_json_source";

// "<size>:<modification time in ms, rounded half up>".
std::string jar_fingerprint(const zm_paths::FileStat& jar);

// The digest progress of the jar check as "Проверка client.jar (x/y МБ)"
// reports: at most one every 100 ms, and always the one at 100 %. Callable
// from any thread.
class JarCheckProgress {
  public:
    explicit JarCheckProgress(std::shared_ptr<session::SyncSession> session);

    void operator()(std::uint64_t done, std::uint64_t total, std::uint32_t percent);

  private:
    struct Limiter {
        std::mutex mutex;
        std::chrono::steady_clock::time_point last;
    };
    std::shared_ptr<session::SyncSession> session_;
    std::shared_ptr<Limiter> limiter_;
};

// Writes client/version.json and the marker from the jar in `client_dir` unless
// the marker shows the record already came from this jar. Blocking; every
// outcome is logged, none is returned.
void extract_version_json_blocking(const std::filesystem::path& client_dir);

// The stage.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_client(
    std::shared_ptr<session::SyncSession> session);

}  // namespace zm_sync::client

#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "zm_net/http.h"
#include "zm_rt/asio.h"
#include "zm_security/signature.h"
#include "zm_security/signed_documents.h"
#include "zm_selfupdate/types.h"
#include "zm_selfupdate/unix_time.h"
#include "zm_selfupdate/update_error.h"

// The self-update check run at start-up: compare the launcher-version record
// with this launcher, fetch the installer from the launcher API host, prove it
// is ours (signed record, its SHA-256, its type) and hand it to the installation.
namespace zm_selfupdate {

inline constexpr const char* kDefaultInstallerName = "Zelmora-Launcher.dmg";
inline constexpr const char* kUpdateDirPrefix = "zelmora-launcher-update-";

struct UpdateCheck {
    struct NoUpdate {
        bool operator==(const NoUpdate&) const = default;
    };
    // The installation runs; the launcher quits after `quit_after`.
    struct Started {
        std::chrono::milliseconds quit_after{0};
        bool operator==(const Started&) const = default;
    };
    // A check failed; its text has already been reported as a status.
    struct Refused {
        bool operator==(const Refused&) const = default;
    };

    std::variant<NoUpdate, Started, Refused> outcome;
    bool operator==(const UpdateCheck&) const = default;
};

// Where the macOS installer comes from.
struct InstallerSource {
    std::optional<std::string> url;  // "downloadUrlMacOS", else "downloadUrl" (non-empty only)
    std::string default_file_name;   // kDefaultInstallerName
};
InstallerSource platform_download(const zm_security::LauncherVersionResponse& record);

// Makes "<temp_dir>/zelmora-launcher-update-<ms>" (and `temp_dir` with its
// missing parents). Only this user may enter it, and one that already exists
// is a failure: whatever is in it was not put there by us.
std::expected<std::filesystem::path, UpdateError> create_update_dir(
    const std::filesystem::path& temp_dir, std::uint64_t ms);

// Reports `text` as a status, removes the update directory with its contents
// (a failure is ignored) and gives Refused.
UpdateCheck refuse(const UpdateCallback& callback, const std::filesystem::path& update_dir,
                   const std::string& text);

// The whole check. `received` is the JSON object the record was read from (the
// signature covers it, under `signing_key`); `auto_update` false skips the check
// (development builds). The update directory is "<temp_dir>/zelmora-launcher-update-<ms>".
zm_rt::Awaitable<std::expected<UpdateCheck, UpdateError>> check_and_update_launcher(
    std::string current_version, std::filesystem::path temp_dir, zm_net::http::Client client,
    nlohmann::ordered_json received, zm_security::LauncherVersionResponse record,
    zm_security::SigningKey signing_key, bool auto_update, UpdateCallback callback,
    UpdateEnvironment environment = UpdateEnvironment());

}  // namespace zm_selfupdate

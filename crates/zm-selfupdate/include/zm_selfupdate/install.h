#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "zm_selfupdate/types.h"
#include "zm_selfupdate/update_error.h"

// Where the installed launcher lives, whether it may be replaced, and the hand
// over to a job that replaces it once this process has exited.
namespace zm_selfupdate {

// The target may be written; go ahead.
struct TargetAllowed {
    bool operator==(const TargetAllowed&) const = default;
};
// No update for this installation; `status` is shown to the user when present.
struct TargetRefused {
    std::optional<std::string> status;
    bool operator==(const TargetRefused&) const = default;
};
using TargetVerdict = std::variant<TargetAllowed, TargetRefused>;

// The running executable's absolute path.
std::expected<std::filesystem::path, UpdateError> current_executable();

// The application bundle that holds `executable` ("<name>.app/Contents/MacOS/
// <exe>"), or "<applications_dir>/Zelmora Launcher.app" when the executable is
// not in a bundle, or runs from a disk image ("/Volumes") or a translocated copy.
std::filesystem::path locate_app_bundle(
    const std::filesystem::path& executable,
    const std::filesystem::path& applications_dir = "/Applications");

// Creates and removes a probe file in `dir`. Fails with "Нет прав на запись в
// {dir}: {error}".
std::expected<void, UpdateError> probe_write_access(const std::filesystem::path& dir);

// Checked before the download: whether the installed launcher can be replaced.
std::expected<TargetVerdict, UpdateError> check_can_update(
    Platform platform, const UpdateEnvironment& environment = UpdateEnvironment());

// Starts the installation of the verified installer without waiting for it;
// gives the delay after which the launcher should quit (1 s; 500 ms on Windows).
// On macOS a script "update-macos.sh" written into `update_dir` runs detached
// under `environment.tools.bash`; on failure the update directory stays.
std::expected<std::chrono::milliseconds, UpdateError> install_update(
    const std::filesystem::path& installer, const std::filesystem::path& update_dir,
    Platform platform, const UpdateEnvironment& environment = UpdateEnvironment());

}  // namespace zm_selfupdate

#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "zm_platform/child.h"
#include "zm_selfupdate/install.h"

// The Linux installation: the running AppImage is replaced by the downloaded one.
namespace zm_selfupdate {

inline constexpr const char* kNotAnAppImage =
    "Обновление недоступно: лаунчер запущен не из AppImage";

// The running AppImage: APPIMAGE when it is a non-empty absolute path that
// resolves to a real path (the resolved one), else nothing.
std::optional<std::filesystem::path> running_appimage(const zm_platform::EnvPairs& environment);

// The environment for the new AppImage: the launcher's without the variables
// that would tie it to the old mount (loader, plug-in and interpreter paths,
// and, inside an AppImage, APPDIR, APPIMAGE, ARGV0, OWD and the PATH and
// XDG_DATA_DIRS entries under APPDIR).
zm_platform::EnvPairs appimage_child_environment(const zm_platform::EnvPairs& environment);

// Refused with kNotAnAppImage outside an AppImage; else the write probe in its
// directory.
std::expected<TargetVerdict, UpdateError> check_can_update_appimage(
    const zm_platform::EnvPairs& environment);

// Copies the installer beside the AppImage, renames it over it, removes the
// update directory and starts the new AppImage with "--wait-pid <pid>".
std::expected<std::chrono::milliseconds, UpdateError> install_appimage(
    const std::filesystem::path& installer, const std::filesystem::path& update_dir,
    std::uint32_t pid, const zm_platform::EnvPairs& environment);

}  // namespace zm_selfupdate

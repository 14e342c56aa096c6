#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zm_paths/fs_error.h"

namespace zm_paths {

// The five directories of the installation, resolved once at start. Field order
// is relied on by every reader.
struct AppDirs {
    std::filesystem::path launcher_dir;
    std::filesystem::path data_dir;
    std::filesystem::path game_dir;
    std::filesystem::path logs_dir;
    std::filesystem::path temp_dir;
};

// Reads one environment variable's raw bytes; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> process_env(const char* name);

// The home directory of the current user's account record, if any.
std::optional<std::string> account_home_dir();

// Resolves AppDirs from an environment and the account's home directory.
std::expected<AppDirs, HomeDirError> app_dirs_from(const EnvLookup& env,
                                                   const std::optional<std::string>& account_home);

// Resolves AppDirs for this process.
std::expected<AppDirs, HomeDirError> app_dirs();

// The temporary directory: TMPDIR, TMP or TEMP (first set and non-empty), else "/tmp".
std::filesystem::path temp_dir_from(const EnvLookup& env);

// Where logs go when the logs directory cannot be used.
std::filesystem::path fallback_logs_dir(const std::filesystem::path& temp_dir);

}  // namespace zm_paths

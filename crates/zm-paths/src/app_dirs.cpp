/*
 * Works out the launcher's directories from HOME, the user's account record and the
 * temporary-directory variables. The resolver receives the environment as a function and the
 * account home as a value, so it can run on made-up input; app_dirs supplies the real ones. Paths
 * are only computed, not created.
 */
#include "zm_paths/app_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "zm_paths/text.h"

namespace zm_paths {

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer from getenv.
    return std::string(value);
}

std::optional<std::string> account_home_dir() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd record{};
    passwd* found = nullptr;
    // A missing record is reported as success with `found` left null, so both are tested. The
    // strings lie in `buffer`, hence the copy on return.
    if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

std::filesystem::path temp_dir_from(const EnvLookup& env) {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        auto value = env(name);
        if (!value || value->empty()) continue;
        std::string dir = utf8_lossy(*value);
        // Exactly one trailing "/" goes; a lone "/" stays the root.
        if (dir.size() >= 2 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    return "/tmp";
}

std::expected<AppDirs, HomeDirError> app_dirs_from(const EnvLookup& env,
                                                   const std::optional<std::string>& account_home) {
    std::optional<std::string> home = env("HOME");
    // An empty HOME counts as unset, and an empty account home then counts as none.
    if (!home || home->empty()) home = account_home;
    if (!home || home->empty()) return std::unexpected(HomeDirError{});

    const std::filesystem::path base = std::filesystem::path(*home) / "Library/Application Support";
    AppDirs dirs;
    dirs.launcher_dir = base / "Zelmora Launcher";
    dirs.data_dir = base / "Zelmora";
    dirs.game_dir = dirs.data_dir / "game";
    dirs.logs_dir = dirs.launcher_dir / "logs";
    dirs.temp_dir = temp_dir_from(env);
    return dirs;
}

std::expected<AppDirs, HomeDirError> app_dirs() {
    return app_dirs_from(process_env, account_home_dir());
}

std::filesystem::path fallback_logs_dir(const std::filesystem::path& temp_dir) {
    return temp_dir / "Zelmora-Launcher" / "logs";
}

}  // namespace zm_paths

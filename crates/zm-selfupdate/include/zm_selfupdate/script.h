#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zm_selfupdate/types.h"

namespace zm_selfupdate {

inline constexpr const char* kUpdateScriptName = "update-macos.sh";
inline constexpr const char* kBundleName = "Zelmora Launcher.app";

// The values the update job is written for.
struct ScriptValues {
    std::filesystem::path dmg;       // the verified disk image
    std::filesystem::path dest;      // the bundle to replace
    std::filesystem::path temp_dir;  // the update directory, removed at the end when empty
    std::filesystem::path script;    // the script itself
    std::uint32_t launcher_pid = 0;  // waited for before the swap and before the start
    // How long the job waits for the launcher, in checks 0.1 s apart: before the
    // swap (then it goes on anyway), and again before starting the new version,
    // which would otherwise hand itself over to the still running old one.
    std::uint32_t exit_wait_checks = 100;
    std::uint32_t relaunch_wait_checks = 1200;
};

// The bash job that installs a disk image's application over `dest`: waits for
// the launcher to exit, mounts the image, copies the application beside the
// old one, swaps the two (rolling back on failure), waits for the launcher
// again, starts the new version and cleans up. Every path, the tools' included, is written
// shell-quoted; the paths must be valid UTF-8 so that the quoted text names the same file.
std::string render_update_script(const ScriptValues& values, const UpdateTools& tools);

}  // namespace zm_selfupdate

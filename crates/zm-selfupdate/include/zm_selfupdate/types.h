#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "zm_platform/child.h"

namespace zm_selfupdate {

// The installer kind and installation path to use. The launcher ships for
// macOS only; the other two paths are kept compiled.
enum class Platform : std::uint8_t { Windows = 0, MacOs = 1, Linux = 2 };

// What the splash window shows while the check runs.
struct UpdateEvent {
    struct Progress {
        std::string text;
        std::uint8_t percent = 0;
        bool operator==(const Progress&) const = default;
    };
    struct Status {
        std::string text;
        bool operator==(const Status&) const = default;
    };

    std::variant<Progress, Status> value;
    bool operator==(const UpdateEvent&) const = default;
};

// Called from whichever worker thread runs the check; it should only pass the
// event on.
using UpdateCallback = std::function<void(const UpdateEvent&)>;

// The tools the update job runs, by absolute path. The four macOS tools are
// written into the script; `bash` runs it.
// (Constructors rather than aggregates: g++ 12 mishandles aggregate temporaries
// next to co_await, and these reach coroutines as default arguments.)
struct UpdateTools {
    UpdateTools() {}

    std::filesystem::path bash = "/bin/bash";
    std::filesystem::path hdiutil = "/usr/bin/hdiutil";
    std::filesystem::path ditto = "/usr/bin/ditto";
    std::filesystem::path xattr = "/usr/bin/xattr";
    std::filesystem::path open = "/usr/bin/open";
};

// What the installation learns about this process; the defaults describe the
// running launcher, tests point them into a temporary tree.
struct UpdateEnvironment {
    UpdateEnvironment() {}

    // The running executable when unset.
    std::optional<std::filesystem::path> executable;
    // The process the update job waits for; this process when unset.
    std::optional<std::uint32_t> pid;
    // Where the bundle goes when the running one cannot be replaced in place.
    std::filesystem::path applications_dir = "/Applications";
    // The launcher's environment (APPIMAGE, APPDIR, and what the new AppImage
    // inherits); this process's when unset.
    std::optional<zm_platform::EnvPairs> environment;
    UpdateTools tools;
};

}  // namespace zm_selfupdate

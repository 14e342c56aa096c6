#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// What a sync run takes from the machine beyond its directories: the platform
// words that pick natives and the Java archive, the system tools it runs, and
// the wall clock of its markers. Tests replace each of them.
namespace zm_sync {

// The operating-system and processor words of the natives selection. The
// product is built for macOS; other builds use the same words so that the
// natives and Java stages run (and are tested) there too.
struct Platform {
    std::string os = "macos";
    std::string arch = build_arch();  // "x86_64" or "arm64"

    static std::string build_arch() {
#if defined(__aarch64__) || defined(__arm64__)
        return "arm64";
#else
        return "x86_64";
#endif
    }
};

// The system tools the natives stage runs, by absolute path.
struct MacTools {
    std::filesystem::path xattr = "/usr/bin/xattr";
    std::filesystem::path codesign = "/usr/bin/codesign";
};

// Milliseconds since the Unix epoch (0 before it).
using WallClock = std::function<std::int64_t()>;

// The system's wall clock.
std::int64_t system_now_ms();

}  // namespace zm_sync

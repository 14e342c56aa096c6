#pragma once

#include <filesystem>

namespace zm_platform {

// Absolute paths of the system tools the launcher runs. Tests point them at
// recording stubs.
// (A constructor, not an aggregate: g++ 12 mishandles aggregate temporaries
// next to co_await, and these are passed to coroutines as default arguments.)
struct ToolPaths {
    explicit ToolPaths(std::filesystem::path opener_path) : opener(std::move(opener_path)) {}
    ToolPaths(std::filesystem::path opener_path, std::filesystem::path ioreg_path)
        : opener(std::move(opener_path)), ioreg(std::move(ioreg_path)) {}

    // Opens URLs and folders with the user's default handler.
    std::filesystem::path opener;
    // Reports the platform UUID (macOS).
    std::filesystem::path ioreg = "/usr/sbin/ioreg";

    static ToolPaths system();
};

inline ToolPaths ToolPaths::system() {
#ifdef __APPLE__
    return ToolPaths("/usr/bin/open");
#else
    return ToolPaths("/usr/bin/xdg-open");
#endif
}

}  // namespace zm_platform

#pragma once

#include <filesystem>

namespace zm_platform {

// Absolute paths of the system tools the launcher runs. Tests point them at
// recording stubs.
struct ToolPaths {
    // Opens URLs and folders with the user's default handler.
    std::filesystem::path opener;

    static ToolPaths system();
};

inline ToolPaths ToolPaths::system() {
#ifdef __APPLE__
    return ToolPaths{"/usr/bin/open"};
#else
    return ToolPaths{"/usr/bin/xdg-open"};
#endif
}

}  // namespace zm_platform

#pragma once

#include <filesystem>
#include <system_error>

namespace zm_paths {

// Where a file the program could not use was copied, and why the copy failed
// (empty when it did not).
struct BadCopy {
    std::filesystem::path path;
    std::error_code error;
};

// Copies a damaged file to "<path>.bad-<milliseconds since the epoch>" before a
// write replaces it, so that nothing the user had is lost. Callers log the
// result in their own words.
BadCopy keep_bad_copy(const std::filesystem::path& path);

}  // namespace zm_paths

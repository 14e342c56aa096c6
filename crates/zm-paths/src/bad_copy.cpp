/*
 * Copies a file to the same path plus ".bad-" and the current Unix time in milliseconds; the
 * original stays in place, and a failed copy is reported in the returned error code.
 */
#include "zm_paths/bad_copy.h"

#include <chrono>
#include <string>

namespace zm_paths {

BadCopy keep_bad_copy(const std::filesystem::path& path) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    BadCopy copy{path, {}};
    copy.path += ".bad-" + std::to_string(ms);
    std::filesystem::copy_file(path, copy.path, std::filesystem::copy_options::overwrite_existing,
                               copy.error);
    return copy;
}

}  // namespace zm_paths

/*
 * Wraps a path in single quotes so a POSIX shell reads it as one literal word.
 */
#include "zm_platform/shell.h"

#include "zm_paths/text.h"

namespace zm_platform {

std::string shell_quote(const std::filesystem::path& path) {
    const std::string text = zm_paths::path_display(path);
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

}  // namespace zm_platform

/*
 * Turns an archive entry's name into a path under a target directory, or refuses it. The name is
 * split at '/' and resolved as text alone, without looking at the disk, so links already present
 * under the base are not followed here. Only the pieces that survive are appended to the base; an
 * empty name gives the base itself.
 */
#include "zm_security/safe_join.h"

#include <fmt/format.h>

#include <vector>

namespace zm_security {

std::string ArchivePathError::display() const {
    switch (kind_) {
        case Kind::UnsafeFileName:
            return fmt::format("Небезопасное имя файла: {}", name_);
        case Kind::EscapesTarget:
            return fmt::format("Запись архива выходит за пределы целевой директории: {}", name_);
    }
    return name_;
}

std::expected<std::filesystem::path, ArchivePathError> safe_join(const std::filesystem::path& base,
                                                                 std::string_view relative) {
    const auto refuse = [&] {
        return std::unexpected(ArchivePathError::escapes_target(std::string(relative)));
    };
    if (relative.starts_with('/')) return refuse();
    // The file system would cut the name at a NUL and write to another file.
    if (relative.find('\0') != std::string_view::npos) return refuse();

    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view piece = relative.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // With nothing left to drop, ".." would climb above the base: "a/../b" ends as "b",
            // while "a/../../b" is refused here.
            if (kept.empty()) return refuse();
            kept.pop_back();
            continue;
        }
        // A drive or network prefix where paths have them ("C:" on Windows).
        if (kept.empty() && std::filesystem::path(piece).has_root_name()) return refuse();
        kept.push_back(piece);
    }
    // Plain ".." pieces are gone by now, so this refuses a leading name such as "..x" or "...".
    if (!kept.empty() && kept.front().size() >= 2 && kept.front().starts_with("..")) {
        return refuse();
    }

    std::filesystem::path joined = base;
    for (const auto name : kept) joined /= std::filesystem::path(name);
    return joined;
}

}  // namespace zm_security

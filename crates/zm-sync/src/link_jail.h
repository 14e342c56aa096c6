#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Judges the symbolic links of a folder that is about to be moved elsewhere
// whole: each must resolve to a place inside that folder, so that it means the
// same after the move and never reaches what lies around the folder.
namespace zm_sync::link_jail {

struct Breach {
    std::string what;  // "link", or "folder" when a folder could not be read
    std::string name;  // relative to the folder
};

// Whether the link at `link` (relative to `root`, "/"-separated) whose text is
// `text` resolves inside `root`: the text is relative, and every link met on
// the way is followed as the system would, with a step never climbing above
// `root`. Names that do not exist are taken as they are.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& link,
                     const std::string& text);

// The first link under `root` (links to folders are not entered) that does not
// resolve inside it, or a folder that could not be read; nothing when all is fine.
std::optional<Breach> find_breach(const std::filesystem::path& root);

}  // namespace zm_sync::link_jail

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zm_paths/fs_error.h"
#include "zm_security/signed_documents.h"

// The installed add-ons as "addons-state.json" in the launcher directory keeps
// them, and the names their jars have in the mods folder.
namespace zm_addons::state {

inline constexpr const char* kStateFileName = "addons-state.json";
// Every add-on jar in the mods folder carries it; the sync leaves such files alone.
inline constexpr std::string_view kManagedPrefix = "zm_addon_";

struct InstalledAddonFile {
    std::string file_name;  // as the signed list gives it; "" when unknown
    std::int64_t size = 0;  // negative values are kept as read
    std::string sha256;

    bool operator==(const InstalledAddonFile&) const = default;
};

struct InstalledAddon {
    std::string slug;
    std::string name;
    std::string description;
    std::string icon_url;  // "iconUrl"
    std::string author;
    std::string modrinth_url;  // "modrinthUrl"
    std::vector<InstalledAddonFile> files;
    std::vector<std::string> tags;

    // The record of a signed-list entry: name falls back to the slug.
    static InstalledAddon from_dto(const zm_security::AddonDto& dto);

    bool operator==(const InstalledAddon&) const = default;
};

// (key, record) in file order; the key is normally the slug.
struct AddonsState {
    std::vector<std::pair<std::string, InstalledAddon>> entries;

    bool operator==(const AddonsState&) const = default;
};

// Never fails: a missing, unreadable or malformed file reads as no add-ons
// (an unreadable one with a warning). Blocking.
AddonsState load_state(const std::filesystem::path& launcher_dir);

// The state from the file's bytes (BOM and invalid UTF-8 tolerated).
AddonsState parse_state(std::string_view bytes);

// The file's text: two-space indent, every member written, no final newline.
std::string state_text(const AddonsState& state);

// Writes the file atomically. A file there that could not be used (unreadable,
// not JSON, not an object) is first copied to "<name>.bad-<ms>", so that a
// damaged record is not lost unseen. A failure is logged and returned. Blocking.
std::expected<void, zm_paths::FsError> save_state(const std::filesystem::path& launcher_dir,
                                                  const AddonsState& state);

// The record of the first entry whose key equals `key` byte for byte.
const InstalledAddon* find_installed(const AddonsState& state, std::string_view key);

// Replaces the first entry with that key in place, else appends one.
void upsert_installed(AddonsState& state, std::string key, InstalledAddon addon);

// "zm_addon_" + the last "/"-separated component of the name.
std::string managed_file_name(std::string_view file_name);

// Inserts the managed name of `file_name` ("" when it is missing).
void insert_managed_name(std::set<std::string>& names, const std::optional<std::string>& file_name);

// The managed names of every file of every listed add-on.
std::set<std::string> managed_names_of(const std::vector<zm_security::AddonDto>& addons);

// The name when it may be placed in the mods folder: not empty, no "/", and
// ending in ".jar" in any letter case.
std::optional<std::string> validate_file_name(std::string_view file_name);

}  // namespace zm_addons::state

/*
 * Keeps the record of installed add-ons in one JSON file in the launcher directory. Callers load
 * the whole state, change it in memory with upsert_installed or by erasing entries, and save the
 * whole state back; reading the JSON is left to parse_state. The name helpers here set which files
 * in the mods folder count as managed, and the downloader, the sweep and the removal rely on them
 * agreeing.
 */
#include "zm_addons/state.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "state_reader.h"
#include "zm_json/reader.h"
#include "zm_json/writer.h"
#include "zm_log/logger.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/bad_copy.h"
#include "zm_paths/node.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"

namespace zm_addons::state {

namespace {

using Json = nlohmann::ordered_json;

std::filesystem::path state_path(const std::filesystem::path& launcher_dir) {
    return launcher_dir / kStateFileName;
}

// The ordered JSON type writes members in the order they are assigned, so reordering these lines
// changes the file. The member names must match those parse_entry and file_of read.
Json record_json(const InstalledAddon& addon) {
    Json files = Json::array();
    for (const auto& file : addon.files) {
        Json entry = Json::object();
        entry["fileName"] = file.file_name;
        entry["size"] = file.size;
        entry["sha256"] = file.sha256;
        files.push_back(std::move(entry));
    }
    Json tags = Json::array();
    for (const auto& tag : addon.tags) tags.push_back(tag);
    Json record = Json::object();
    record["slug"] = addon.slug;
    record["name"] = addon.name;
    record["description"] = addon.description;
    record["iconUrl"] = addon.icon_url;
    record["author"] = addon.author;
    record["modrinthUrl"] = addon.modrinth_url;
    record["files"] = std::move(files);
    record["tags"] = std::move(tags);
    return record;
}

// A file is there but nothing could be read from it: not readable, not JSON,
// or not an object. A missing file is not damaged.
bool is_damaged(const std::filesystem::path& path) {
    auto bytes = zm_paths::read_bytes(path);
    // Any read error other than a missing file counts as damage, since the file may still hold
    // records.
    if (!bytes) return bytes.error().source().kind() != zm_paths::ErrorKind::NotFound;
    auto document = zm_json::parse_bytes(zm_paths::strip_utf8_bom(*bytes));
    return !document || !document->json().is_object();
}

void keep_damaged_copy(const std::filesystem::path& path) {
    const zm_paths::BadCopy copy = zm_paths::keep_bad_copy(path);
    // A failed copy is only logged, and the caller goes on to write the new state.
    zm_log::warn("[IPC] Unusable addons state kept as {}{}", zm_paths::path_display(copy.path),
                 copy.error ? " (copy failed: " + copy.error.message() + ")" : std::string());
}

}  // namespace

InstalledAddon InstalledAddon::from_dto(const zm_security::AddonDto& dto) {
    InstalledAddon addon;
    addon.slug = dto.slug;
    // An empty name is treated like a missing one, so a record made from an add-on with a slug has
    // something to show.
    addon.name = dto.name && !dto.name->empty() ? *dto.name : dto.slug;
    addon.description = dto.description.value_or("");
    addon.icon_url = dto.icon_url.value_or("");
    addon.author = dto.author.value_or("");
    addon.modrinth_url = dto.modrinth_url.value_or("");
    if (dto.files) {
        for (const auto& file : *dto.files) {
            addon.files.push_back(InstalledAddonFile{file.file_name.value_or(""), file.size,
                                                     file.sha256.value_or("")});
        }
    }
    if (dto.tags) addon.tags = *dto.tags;
    return addon;
}

// Does not fail: a missing or unreadable file gives an empty state, and all but the missing one
// are logged. Unparsable content also ends up empty, through parse_state.
AddonsState load_state(const std::filesystem::path& launcher_dir) {
    auto bytes = zm_paths::read_bytes(state_path(launcher_dir));
    if (!bytes) {
        if (bytes.error().source().kind() != zm_paths::ErrorKind::NotFound) {
            zm_log::warn("[IPC] Failed to read addons state: {}", bytes.error().source().text());
        }
        return {};
    }
    return parse_state(*bytes);
}

std::string state_text(const AddonsState& state) {
    Json installed = Json::object();
    // Should two entries share a key, the later one's record is written, in the place of the
    // first.
    for (const auto& [key, addon] : state.entries) installed[key] = record_json(addon);
    Json root = Json::object();
    root["installed"] = std::move(installed);
    return zm_json::write_pretty(root);
}

std::expected<void, zm_paths::FsError> save_state(const std::filesystem::path& launcher_dir,
                                                  const AddonsState& state) {
    const auto path = state_path(launcher_dir);
    // Must come before the write. A damaged file loads as an empty state, so saving would
    // otherwise replace its content without a trace.
    if (is_damaged(path)) keep_damaged_copy(path);
    auto written = zm_paths::write_atomic(path, state_text(state));
    if (!written) zm_log::warn("[IPC] Failed to save addons state: {}", written.error().display());
    return written;
}

// The pointer refers into `state.entries`, so it must not be used after entries are added or
// erased. Null means there is no such key.
const InstalledAddon* find_installed(const AddonsState& state, std::string_view key) {
    for (const auto& [k, addon] : state.entries) {
        if (k == key) return &addon;
    }
    return nullptr;
}

// Replaces a record in place, so the entry keeps its position in the saved file; a new key goes to
// the end.
void upsert_installed(AddonsState& state, std::string key, InstalledAddon addon) {
    for (auto& [k, record] : state.entries) {
        if (k == key) {
            record = std::move(addon);
            return;
        }
    }
    state.entries.emplace_back(std::move(key), std::move(addon));
}

// Folder parts are dropped before the prefix goes on, so a name like "sub/a.jar" maps to the same
// managed file as "a.jar".
std::string managed_file_name(std::string_view file_name) {
    return std::string(kManagedPrefix) + zm_paths::node::basename(file_name);
}

void insert_managed_name(std::set<std::string>& names,
                         const std::optional<std::string>& file_name) {
    // A file listed without a name still adds an entry, built from an empty string.
    names.insert(managed_file_name(file_name ? *file_name : std::string()));
}

// The result is the keep set for remove_stale_files, so a name left out here means a deleted file.
// Names shared by several add-ons collapse into one.
std::set<std::string> managed_names_of(const std::vector<zm_security::AddonDto>& addons) {
    std::set<std::string> names;
    for (const auto& addon : addons) {
        if (!addon.files) continue;
        for (const auto& file : *addon.files) insert_managed_name(names, file.file_name);
    }
    return names;
}

std::optional<std::string> validate_file_name(std::string_view file_name) {
    // A name that differs from its own base name has a folder part and is refused: "a/b.jar"
    // fails, "b.jar" passes.
    if (file_name.empty() || zm_paths::node::basename(file_name) != file_name) return std::nullopt;
    const std::string lower = zm_paths::ascii_lower(file_name);
    // The length test comes first because size() - 4 would wrap for shorter names. The ending is
    // compared without regard to case, so "Mod.JAR" passes and is returned with its case
    // unchanged.
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".jar") != 0) return std::nullopt;
    return std::string(file_name);
}

}  // namespace zm_addons::state

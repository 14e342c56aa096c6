/*
 * Works out, from the demo build's catalog and a tree layout, which files a finished sync leaves
 * on disk. tree_items builds that list; DemoBuild::expected_tree reduces it to path, SHA-1 and
 * size, and DemoBuild::write_synced_tree writes it below a root, so both follow the same paths and
 * contents. scan_tree goes the other way and reads a real directory into the same ExpectedTree
 * form, ready to be compared. Paths are relative to the root and use forward slashes.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "build_data.h"
#include "documents.h"
#include "zm_json/canon.h"

namespace zm_test::demo {

namespace {

namespace fs = std::filesystem;

// The flag stays false unless an item sets it; only write_synced_tree reads it, so the execute bit
// plays no part in an ExpectedTree.
struct TreeItem {
    std::string path;
    Content content;
    bool executable = false;
};

// An empty folder stays empty: adding "/" would make the path absolute, and root / path would then
// drop the root. "data" and "data/" both give "data/".
std::string prefix(const std::string& dir) {
    if (dir.empty() || dir.ends_with('/')) return dir;
    return dir + "/";
}

// The managed name of a mods or resource-pack key: "zm_" before its last
// component, unless that component carries the prefix already.
std::string managed_name(const std::string& key) {
    // "sub/a.jar" has its last slash at 3, so base is 4 and the result is "sub/zm_a.jar"; a key
    // without a slash has base 0.
    const std::size_t slash = key.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (key.compare(base, 3, "zm_") == 0) return key;
    return key.substr(0, base) + "zm_" + key.substr(base);
}

// Whether a Mac of this processor unpacks a natives jar of this classifier.
bool selected_on(const std::string& classifier, const std::string& arch) {
    if (!classifier.starts_with("natives-") || classifier.find("macos") == std::string::npos) {
        return false;
    }
    // "x86" is also found inside "x86_64", so only the two tests together tell a 32-bit jar from a
    // 64-bit one. "natives-macos-x86" is refused for any arch, "natives-macos-arm64" needs arch
    // "arm64", and plain "natives-macos" suits both.
    const bool x86 = classifier.find("x86") != std::string::npos;
    const bool x86_64 = classifier.find("x86_64") != std::string::npos;
    const bool arm64 = classifier.find("arm64") != std::string::npos;
    if (x86 && !x86_64) return false;
    if (x86_64) return arch == "x86_64" && !arm64;
    if (arm64) return arch == "arm64";
    return true;
}

// "group:artifact" of a library coordinate "group:artifact:version[:classifier]".
std::string artifact_of(const std::string& name) {
    // "g:a:1.0:natives-macos" gives "g:a". With fewer than two colons second is npos, and substr
    // returns the whole name.
    const std::size_t first = name.find(':');
    const std::size_t second = first == std::string::npos ? first : name.find(':', first + 1);
    return name.substr(0, second);
}

bool names_a_processor(const std::string& classifier) {
    return classifier.find("x86") != std::string::npos ||
           classifier.find("arm64") != std::string::npos;
}

// A jar for this processor replaces the one of the same artifact that names
// none, as the sync does.
std::vector<const LibraryItem*> without_superseded(
    const std::vector<const LibraryItem*>& selected) {
    // Two passes, because the general jar may come before the specific one in the list. The second
    // pass keeps the order of the jars that stay, and jars that name a processor are never
    // dropped.
    std::set<std::string> specific;
    for (const LibraryItem* item : selected) {
        if (names_a_processor(item->classifier())) specific.insert(artifact_of(item->name));
    }
    std::vector<const LibraryItem*> kept;
    for (const LibraryItem* item : selected) {
        if (!names_a_processor(item->classifier()) && specific.contains(artifact_of(item->name))) {
            continue;
        }
        kept.push_back(item);
    }
    return kept;
}

// One "file:digest" line for a jar, joined by newlines with none at the end. SHA-256 wins when
// both digests are flagged as listed; with neither, the line ends at the colon.
std::string natives_marker(const std::vector<const LibraryItem*>& selected) {
    std::vector<std::string> lines;
    for (const LibraryItem* item : selected) {
        std::string digest = item->list_sha256 ? item->content.sha256
                             : item->list_sha1 ? item->content.sha1
                                               : std::string();
        lines.push_back(item->file_name + ":" + digest);
    }
    // Sorting makes the text independent of the catalog's order; lines that compare equal keep the
    // order they came in.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return zm_json::cmp_utf16(a, b) < 0;
    });
    std::string text;
    for (const std::string& line : lines) {
        // A line holds at least its colon, so text is empty only before the first line and the
        // separator never leads.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// Where two items share a path, the later one wins in both callers: one assigns the map entry
// again, the other truncates the file.
std::vector<TreeItem> tree_items(const DemoBuild::Data& data, const TreeLayout& layout) {
    const Catalog& catalog = data.catalog;
    const std::string d = prefix(layout.data_dir);
    const std::string g = prefix(layout.game_dir);
    std::vector<TreeItem> items;
    items.push_back({d + "client/client.jar", catalog.client.jar});
    items.push_back({d + "client/version.json", catalog.client.version_json});
    items.push_back({d + ".game_version", make_content(catalog.client.game_version)});

    // Points into the catalog, which is const here and outlives the list.
    std::vector<const LibraryItem*> natives;
    for (const LibraryItem& item : catalog.libraries) {
        if (item.natives) {
            if (selected_on(item.classifier(), layout.arch)) natives.push_back(&item);
        } else if (!item.platform || *item.platform == "osx") {
            items.push_back({d + "libraries/" + item.file_name, item.content});
        }
    }
    natives = without_superseded(natives);
    for (const LibraryItem* item : natives) {
        // The jar itself is not listed, only the files unpacked from it, flat in one folder under
        // their base names.
        for (const UnpackedNative& lib : item->unpacked) {
            items.push_back({d + "natives/" + lib.base_name, lib.content});
        }
    }
    if (!natives.empty()) {
        items.push_back({d + "natives/.natives-manifest", make_content(natives_marker(natives))});
    }

    // Assets with the same SHA-1 share one object file, so only the first of them adds an item.
    std::set<std::string> objects;
    for (const AssetItem& item : catalog.assets) {
        if (!objects.insert(item.content.sha1).second) continue;
        // No slash is added after "objects", so the one that separates the folder has to come from
        // asset_path.
        items.push_back({d + "assets/objects" + asset_path(item.content.sha1), item.content});
    }
    items.push_back({d + "assets/indexes/index.json", make_content(asset_index_file(catalog))});

    if (layout.java) {
        for (const JavaRuntime& runtime : catalog.java) {
            if (runtime.arch != layout.arch) continue;
            for (const SectionFile& file : runtime.home) {
                // Of the runtime's files only "bin/java" is marked executable.
                items.push_back({d + "java/" + file.key, file.content, file.key == "bin/java"});
            }
        }
    }

    for (const SectionItems& section : catalog.sections) {
        for (const SectionFile& file : section.files) {
            std::string path;
            // Only mods and resource packs get the managed name. Config and other files keep their
            // key, the latter directly below the game folder.
            switch (section.section) {
                case Section::Mods:
                    path = g + "mods/" + managed_name(file.key);
                    break;
                case Section::Resourcepacks:
                    path = g + "resourcepacks/" + managed_name(file.key);
                    break;
                case Section::Config:
                    path = g + "config/" + file.key;
                    break;
                case Section::Other:
                    path = g + file.key;
                    break;
            }
            items.push_back({std::move(path), file.content});
        }
    }
    return items;
}

}  // namespace

ExpectedTree DemoBuild::expected_tree(const TreeLayout& layout) const {
    ExpectedTree tree;
    for (const TreeItem& item : tree_items(*data_, layout)) {
        tree[item.path] = {item.content.sha1, item.content.size()};
    }
    return tree;
}

// Stops at the first failure and leaves what it has written so far. Files already at a listed path
// are overwritten; others below root are not removed.
std::expected<void, DemoError> DemoBuild::write_synced_tree(const fs::path& root,
                                                            const TreeLayout& layout) const {
    for (const TreeItem& item : tree_items(*data_, layout)) {
        const fs::path path = root / fs::path(item.path);
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(DemoError::io("cannot create", path.parent_path(), ec));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(item.content.bytes->data(), static_cast<std::streamsize>(item.content.size()));
        // Closing flushes the buffer, so the check after it also catches a failure on the last
        // bytes. A failed open shows there too, since the stream keeps its fail state.
        out.close();
        if (!out) return std::unexpected(DemoError::io("cannot write", path, {}));
        if (item.executable) {
            // The add option keeps the file's other permission bits; without it they would be
            // replaced.
            fs::permissions(path,
                            fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ec);
            if (ec) return std::unexpected(DemoError::io("cannot chmod", path, ec));
        }
    }
    return {};
}

std::expected<ExpectedTree, DemoError> scan_tree(const fs::path& root, const TreeLayout& layout) {
    const std::string d = prefix(layout.data_dir);
    // Left out of the result because tree_items does not produce these bookkeeping files. They
    // match by exact relative path, so the same name in another folder is still reported.
    const std::set<std::string> skipped = {
        d + ".integrity_last_check",
        d + ".manifest_timestamp",
        d + ".hash_cache.json",
        d + "mods_backup.zip",
        d + "client/.version_json_source",
        d + "natives/.macos-signed",
        d + "java/.launcher-installed",
    };
    ExpectedTree tree;
    std::error_code ec;
    // increment(ec) reports an error instead of throwing as ++ would. An error also ends the loop,
    // so only the check of ec after it tells a failed walk from a finished one.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Folders get no entry, so an empty one makes no difference to a comparison.
        if (!it->is_regular_file(ec)) continue;
        // generic_string writes forward slashes, the form tree_items uses for its paths.
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (skipped.contains(relative)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) return std::unexpected(DemoError::io("cannot read", it->path(), {}));
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        tree[relative] = {sha1_hex(bytes), static_cast<std::int64_t>(bytes.size())};
    }
    if (ec) return std::unexpected(DemoError::io("cannot list", root, ec));
    return tree;
}

}  // namespace zm_test::demo

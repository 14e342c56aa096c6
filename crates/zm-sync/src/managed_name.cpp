/*
 * Turns a manifest key into the local name that marks a file as managed, and later recognises such
 * names among others. Both directions refuse names that begin with kAddonPrefix in any letter
 * case, so a file name built here passes the recognition test when a folder is listed. The path
 * variant joins the name below a folder and passes on either refusal.
 */
#include "zm_sync/managed_name.h"

#include "zm_paths/text.h"

namespace zm_sync {

namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && zm_paths::iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::expected<std::string, zm_security::ArchivePathError> managed_name(std::string_view key) {
    const auto cut = key.find_last_of("/\\");
    const std::string_view folder = cut == std::string_view::npos ? "" : key.substr(0, cut);
    const std::string_view file = cut == std::string_view::npos ? key : key.substr(cut + 1);
    const auto refused = [&] {
        return std::unexpected(zm_security::ArchivePathError::unsafe_file_name(std::string(key)));
    };
    if (file.empty()) return refused();

    // A key "a\b.jar" becomes "a/" + kManagedPrefix + "b.jar"; a file part that already has the
    // prefix does not get it twice.
    std::string name;
    if (!file.starts_with(kManagedPrefix)) name = kManagedPrefix;
    name += file;
    // Tested on the finished name, so a match that arises through the added prefix is refused too.
    if (starts_with_ascii_nocase(name, kAddonPrefix)) return refused();
    if (folder.empty() || folder == ".") return name;
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

std::expected<std::filesystem::path, zm_security::ArchivePathError> managed_path(
    const std::filesystem::path& dir, std::string_view key) {
    auto name = managed_name(key);
    if (!name) return std::unexpected(std::move(name.error()));
    return zm_security::safe_join(dir, *name);
}

bool is_managed_file_name(std::string_view name) {
    return name.starts_with(kManagedPrefix) && !starts_with_ascii_nocase(name, kAddonPrefix);
}

}  // namespace zm_sync

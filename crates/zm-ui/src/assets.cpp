/*
 * Finds files embedded in the program by path, with a binary search over a sorted table. Lookups
 * hand out views of the table's own bytes, so file contents are not copied. `EmbeddedAssets`
 * offers the same lookup and path list in Qt types.
 */
#include "zm_ui/assets.h"

#include <QString>
#include <algorithm>
#include <string>

#include "assets_table.h"

namespace zm_ui::assets {

namespace {

EmbeddedFile to_file(const detail::RawAsset& raw) {
    return EmbeddedFile{
        .path = raw.path,
        .modified = raw.modified,
        .created = raw.created,
        .sha256 = raw.sha256,
        .data = std::as_bytes(std::span(raw.bytes.data(), raw.bytes.size())),
    };
}

std::optional<EmbeddedFile> find(std::string_view key) {
    const auto table = detail::raw_assets();
    // string_view compares bytes as unsigned chars, the order the table is sorted in.
    const auto it = std::lower_bound(
        table.begin(), table.end(), key,
        [](const detail::RawAsset& entry, std::string_view wanted) { return entry.path < wanted; });
    // For an absent path the search stops at the next greater entry or at the end, so only an
    // exact match counts.
    if (it == table.end() || it->path != key) return std::nullopt;
    return to_file(*it);
}

}  // namespace

std::optional<EmbeddedFile> get(std::string_view path) {
    // Only a path that uses back-slashes pays for a normalised copy.
    if (path.find('\\') == std::string_view::npos) return find(path);
    std::string key(path);
    std::replace(key.begin(), key.end(), '\\', '/');
    return find(key);
}

std::span<const std::string_view> paths() {
    return detail::raw_paths();
}

std::optional<QByteArray> EmbeddedAssets::load(std::string_view path) const {
    const auto file = get(path);
    if (!file) return std::nullopt;
    return QByteArray::fromRawData(reinterpret_cast<const char*>(file->data.data()),
                                   static_cast<qsizetype>(file->data.size()));
}

QStringList EmbeddedAssets::list(std::string_view prefix) const {
    QStringList found;
    for (const auto path : paths()) {
        // A plain, case-sensitive match: "img" also takes "img2/a.png", back-slashes are not
        // converted, and an empty prefix lists every path.
        if (path.starts_with(prefix)) {
            found.push_back(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
        }
    }
    return found;
}

}  // namespace zm_ui::assets

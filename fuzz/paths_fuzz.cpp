// Safe joining and the managed-name rule: a joined path always stays below its
// base, and a managed name never lands in the add-on namespace.
#include <cctype>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "zm_security/safe_join.h"
#include "zm_sync/managed_name.h"

namespace {

namespace fs = std::filesystem;

// Absolute and without a trailing slash: check_below_base expects the character right after this
// text to be the separator.
const fs::path kBase = "/srv/game/mods";

// --- The library calls ---------------------------------------------------------

std::expected<fs::path, zm_security::ArchivePathError> join(std::string_view relative) {
    return zm_security::safe_join(kBase, relative);
}
std::expected<std::string, zm_security::ArchivePathError> managed(std::string_view key) {
    return zm_sync::managed_name(key);
}
std::expected<fs::path, zm_security::ArchivePathError> managed_path(std::string_view key) {
    return zm_sync::managed_path(kBase, key);
}
bool is_managed_file(std::string_view name) {
    return zm_sync::is_managed_file_name(name);
}

// -------------------------------------------------------------------------------

bool in_addon_namespace(std::string_view name) {
    // Must stay in lower case, because only the name is folded: "ZM_Addon_x" matches. The bare
    // prefix counts as inside the namespace too.
    constexpr std::string_view prefix = "zm_addon_";
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The cast keeps bytes from 0x80 up from reaching tolower as negative values, for which
        // its behaviour is undefined.
        if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
    }
    return true;
}

// The joined path is the base followed by plain names only.
void check_below_base(const fs::path& joined) {
    const std::string& base = kBase.native();
    const std::string& text = joined.native();
    ZM_FUZZ_CHECK(text.starts_with(base), "a joined path does not start with the base");
    // The prefix test alone would let a sibling through: "/srv/game/mods2/x" starts with the base,
    // but its character at index 14 is '2', not '/'.
    ZM_FUZZ_CHECK(text.size() == base.size() || text[base.size()] == '/',
                  "a joined path continues the base's last name");
    ZM_FUZZ_CHECK(joined.lexically_normal().native().starts_with(base),
                  "a joined path normalises to outside the base");
    // The base itself is an allowed result, and its relative path is ".", which the loop below
    // would reject.
    if (joined == kBase) return;
    // The relative path is not normalised, so a ".." stays visible as a part of its own. A
    // trailing slash would show as an empty last part.
    for (const auto& part : joined.lexically_relative(kBase)) {
        const std::string& name = part.native();
        ZM_FUZZ_CHECK(
            !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos,
            "a joined path climbs or holds an empty or dot name");
    }
}

// Whether a relative path is plainly harmless: no "..", no leading "/", no NUL.
bool plainly_safe(std::string_view relative) {
    if (relative.starts_with('/') || relative.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // The bound is inclusive so that the empty piece after a trailing slash, or an empty input, is
    // looked at once; the last piece sets start to size + 1, which ends the loop.
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        // Wider than the exact name "..": "..a" is also not called harmless, so join may accept or
        // refuse it.
        if (relative.substr(start, end - start).starts_with("..")) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zm_fuzz::as_text(data, size);

    const auto joined = join(input);
    if (joined) check_below_base(*joined);
    // Holds in one direction only: a harmless path must be accepted, while an accepted one need
    // not be plainly harmless and is judged by check_below_base.
    ZM_FUZZ_CHECK(joined || !plainly_safe(input), "a harmless path is refused");
    if (!joined) ZM_FUZZ_CHECK(joined.error().name() == input, "the refusal changes the text");

    const auto name = managed(input);
    if (!name) {
        ZM_FUZZ_CHECK(!managed_path(input), "managed_path accepts what managed_name refuses");
        return 0;
    }
    const auto cut = name->find_last_of('/');
    const std::string_view file = cut == std::string::npos
                                      ? std::string_view(*name)
                                      : std::string_view(*name).substr(cut + 1);
    ZM_FUZZ_CHECK(file.starts_with("zm_"), "a managed name without the prefix");
    // The namespace begins with the managed prefix as well, so the check above does not rule it
    // out: putting "zm_" before "addon_x" would land in it.
    ZM_FUZZ_CHECK(!in_addon_namespace(file), "a managed name in the add-on namespace");
    ZM_FUZZ_CHECK(is_managed_file(file), "a managed name the sync would not own");

    const auto path = managed_path(input);
    const auto direct = join(*name);
    // Both must succeed or both refuse, and the paths are compared only when there are two.
    ZM_FUZZ_CHECK(path.has_value() == direct.has_value() && (!path || *path == *direct),
                  "managed_path differs from joining the managed name");
    if (path) {
        check_below_base(*path);
        // Copied, because filename() returns a temporary and a reference into it would dangle.
        const std::string leaf = path->filename().native();
        ZM_FUZZ_CHECK(leaf == file, "the joined file is not the managed name");
        ZM_FUZZ_CHECK(!in_addon_namespace(leaf), "a managed file in the add-on namespace");
    }
    return 0;
}

// Archive extraction: a fuzzed ZIP is unpacked into a target that holds links
// leading out of it. Nothing is ever created or changed outside the target, no
// link is followed or replaced, and a managed extraction writes only managed
// names and leaves the user's and the add-ons' files alone.
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "scratch_dir.h"
#include "zm_sync/zipx.h"

namespace {

namespace fs = std::filesystem;
using zm_sync::zipx::OverrideSection;

// Beyond this an archive can inflate to more than the scratch space should hold.
constexpr std::size_t kMaxArchive = 64 * 1024;

// --- The library calls ---------------------------------------------------------

bool extract(const fs::path& archive, const fs::path& target, OverrideSection section) {
    return zm_sync::zipx::extract_archive_blocking(archive, target, section).has_value();
}

// -------------------------------------------------------------------------------

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void make_link(const char* to, const fs::path& at) {
    if (::symlink(to, at.c_str()) != 0) std::abort();
}

// The links planted in the target, by name, with what they point to.
const std::pair<const char*, const char*> kLinks[] = {
    {"zm_link.jar", "../outside/victim.jar"},  // a managed name, as a file link
    {"link.jar", "../outside/victim.jar"},     // a plain name, as a file link
    {"sub", "../outside"},                     // a folder link
    {"zm_sub", "../outside"},
    {"abs", "/"},
};

void plant(const fs::path& root) {
    fs::create_directories(root / "outside");
    write_file(root / "outside" / "victim.jar", "victim");
    fs::create_directories(root / "target");
    write_file(root / "target" / "user.jar", "user");
    write_file(root / "target" / "zm_addon_keep.jar", "addon");
    write_file(root / "target" / "zm_old.jar", "old");
    for (const auto& [name, to] : kLinks) make_link(to, root / "target" / name);
}

void check_outside_untouched(const fs::path& root) {
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(root)) top.insert(entry.path().filename());
    ZM_FUZZ_CHECK((top == std::set<std::string>{"archive.zip", "outside", "target"}),
                  "something was created beside the target");
    std::set<std::string> outside;
    for (const auto& entry : fs::directory_iterator(root / "outside")) {
        outside.insert(entry.path().filename());
    }
    ZM_FUZZ_CHECK(outside == std::set<std::string>{"victim.jar"},
                  "something was created through a link");
    ZM_FUZZ_CHECK(contents(root / "outside" / "victim.jar") == "victim",
                  "a file outside the target was changed through a link");
    for (const auto& [name, to] : kLinks) {
        const fs::path link = root / "target" / name;
        ZM_FUZZ_CHECK(fs::is_symlink(fs::symlink_status(link)) && fs::read_symlink(link) == to,
                      "a link in the target was replaced");
    }
}

// Extraction makes folders and regular files only; the links are the planted ones.
void check_kind(const fs::recursive_directory_iterator& it) {
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
        bool planted = false;
        for (const auto& link : kLinks) planted = planted || it->path().filename() == link.first;
        ZM_FUZZ_CHECK(planted && it.depth() == 0, "extraction made a link");
        return;
    }
    ZM_FUZZ_CHECK(fs::is_directory(status) || fs::is_regular_file(status),
                  "extraction made a special file");
}

// After a managed extraction: every file written is a regular file under a
// managed name; the user's file and the add-on's file are untouched.
void check_managed(const fs::path& target) {
    ZM_FUZZ_CHECK(contents(target / "user.jar") == "user", "a user file was touched");
    ZM_FUZZ_CHECK(contents(target / "zm_addon_keep.jar") == "addon", "an add-on file was touched");
    for (auto it = fs::recursive_directory_iterator(target);
         it != fs::recursive_directory_iterator(); ++it) {
        const auto status = it->symlink_status();
        check_kind(it);
        if (!fs::is_regular_file(status)) continue;
        const std::string name = it->path().filename();
        if (it.depth() == 0 && (name == "user.jar" || name == "zm_addon_keep.jar")) continue;
        ZM_FUZZ_CHECK(name.starts_with("zm_"), "a managed extraction wrote an unmanaged name");
        ZM_FUZZ_CHECK(!name.starts_with("zm_addon_"), "a managed extraction wrote an add-on name");
    }
}

void check_plain(const fs::path& target) {
    for (auto it = fs::recursive_directory_iterator(target);
         it != fs::recursive_directory_iterator(); ++it) {
        check_kind(it);
    }
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxArchive) return 0;
    const zm_fuzz::ScratchDir scratch;
    const fs::path& root = scratch.path();
    plant(root);
    write_file(root / "archive.zip", zm_fuzz::as_text(data, size));
    const fs::path target = root / "target";

    (void)extract(root / "archive.zip", target, OverrideSection::Mods);
    check_outside_untouched(root);
    check_managed(target);

    (void)extract(root / "archive.zip", target, OverrideSection::Config);
    check_outside_untouched(root);
    check_plain(target);
    return 0;
}

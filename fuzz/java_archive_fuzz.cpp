// The Java runtime's archive (a gzip-compressed tar; plain tar reads too): a
// fuzzed archive is unpacked into a fresh folder beside a file it must not
// reach. Nothing is ever created or changed outside the folder, no file
// outside gains a hard link, and inside there are only folders, files and
// links, none with the setuid or setgid bit.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "java.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Beyond this an archive can unpack to more than the scratch space should hold.
constexpr std::size_t kMaxArchive = 64 * 1024;

// --- The library calls ---------------------------------------------------------

bool unpack(const fs::path& archive, const fs::path& into) {
    return zm_sync::java::unpack_tar_gz(archive, into).has_value();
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

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

void check_outside_untouched(const fs::path& root) {
    ZM_FUZZ_CHECK((names_in(root) == std::set<std::string>{"archive.tar.gz", "into", "outside"}),
                  "something was created beside the folder");
    ZM_FUZZ_CHECK(names_in(root / "outside") == std::set<std::string>{"victim"},
                  "something was created outside through a link");
    const fs::path victim = root / "outside" / "victim";
    ZM_FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(victim)) && contents(victim) == "victim",
                  "the file outside was changed");
    ZM_FUZZ_CHECK(fs::hard_link_count(victim) == 1, "the file outside gained a hard link");
}

void check_inside(const fs::path& into) {
    for (auto it = fs::recursive_directory_iterator(into); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        ZM_FUZZ_CHECK(::lstat(it->path().c_str(), &st) == 0, "an unpacked entry cannot be read");
        ZM_FUZZ_CHECK(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode),
                      "a special file was unpacked");
        ZM_FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID)) == 0, "setuid or setgid was kept");
    }
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxArchive) return 0;
    const zm_fuzz::ScratchDir scratch;
    const fs::path& root = scratch.path();
    fs::create_directories(root / "outside");
    write_file(root / "outside" / "victim", "victim");
    fs::create_directories(root / "into");
    write_file(root / "archive.tar.gz", zm_fuzz::as_text(data, size));

    (void)unpack(root / "archive.tar.gz", root / "into");
    check_outside_untouched(root);
    check_inside(root / "into");
    return 0;
}

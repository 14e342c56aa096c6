#include "mods_backup.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "stage_fixtures.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;
using session::backup_mods_blocking;

// More mods than a Mac application may hold open at once (its usual limit is
// 256): each file is open only while its entry is written. The limit is
// lowered in a child process, so this binary keeps its own.
TEST(ModsBackupTest, MoreModsThanTheOpenFileLimitAreAllSaved) {
    zm_test::TempDir dir;
    const fs::path mods = dir / "mods", archive = dir / "data/mods_backup.zip";
    constexpr int kMods = 300;
    constexpr rlim_t kOpenFiles = 64;
    fs::create_directories(mods / "sub");
    for (int i = 0; i < kMods; ++i) {
        zm_test::write_file(mods / (i % 2 ? "sub" : "") / fmt::format("mod-{:03}.jar", i),
                            fmt::format("mod {}", i));
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // What this binary holds open does not count against the lowered limit.
        for (int fd = 3; fd < static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 4096)); ++fd) {
            ::close(fd);
        }
        limit.rlim_cur = kOpenFiles;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
        auto written = backup_mods_blocking(mods, archive, 1);
        if (!written) zm_test::write_file(dir / "error.txt", written.error().display());
        ::_exit(written && *written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0)
        << (fs::exists(dir / "error.txt") ? zm_test::read_file(dir / "error.txt") : "");

    const auto entries = archive_contents(archive);
    EXPECT_EQ(entries.size(), kMods + 1u);  // and "sub/"
    EXPECT_EQ(entries.at("sub/"), "");
    for (int i = 0; i < kMods; ++i) {
        const std::string name = fmt::format("{}mod-{:03}.jar", i % 2 ? "sub/" : "", i);
        EXPECT_EQ(entries.at(name), fmt::format("mod {}", i)) << name;
    }
}

// Only a folder that is not there has nothing to save: one that cannot be
// listed fails, so that the version change keeps it.
TEST(ModsBackupTest, NothingToSaveOnlyWithoutAFolderOrAnyArchivableEntry) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& mods)> make;
        bool fails;
    };
    const Case cases[] = {
        {"no folder", [](const fs::path&) {}, false},
        {"hidden entries only",
         [](const fs::path& mods) {
             fs::create_directories(mods);
             zm_test::write_file(mods / ".DS_Store", "x");
         },
         false},
        {"links only",
         [](const fs::path& mods) {
             fs::create_directories(mods);
             fs::create_symlink("/etc", mods / "shared");
         },
         false},
        {"a file in place of the folder",
         [](const fs::path& mods) {
             fs::create_directories(mods.parent_path());
             zm_test::write_file(mods, "not a folder");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zm_test::TempDir dir;
        const fs::path mods = dir / "game/mods", archive = dir / "data/mods_backup.zip";
        c.make(mods);
        auto written = backup_mods_blocking(mods, archive, 1);
        if (c.fails) {
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().display().find("scandir"), std::string::npos)
                << written.error().display();
        } else {
            ASSERT_TRUE(written) << written.error().display();
            EXPECT_FALSE(*written);
        }
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_FALSE(fs::exists(dir / "data/mods_backup.zip.tmp"));
    }
}

// Two backups in the same millisecond keep both earlier archives.
TEST(ModsBackupTest, AnEarlierArchiveIsNeverWrittenOver) {
    zm_test::TempDir dir;
    const fs::path mods = dir / "mods", archive = dir / "mods_backup.zip";
    fs::create_directories(mods);
    for (const char* content : {"first", "second", "third"}) {
        zm_test::write_file(mods / "a.jar", content);
        auto written = backup_mods_blocking(mods, archive, 5);
        ASSERT_TRUE(written && *written);
    }
    EXPECT_EQ(archive_contents(dir / "mods_backup-5.zip").at("a.jar"), "first");
    EXPECT_EQ(archive_contents(dir / "mods_backup-5-1.zip").at("a.jar"), "second");
    EXPECT_EQ(archive_contents(archive).at("a.jar"), "third");
}

}  // namespace
}  // namespace zm_sync::testing

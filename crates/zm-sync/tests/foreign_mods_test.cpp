/*
 * Checks the clean-up of the mods folder before the first start and the rule that decides whether
 * overrides may be applied early. Both depend on .start_command in the data directory: while it is
 * missing, foreign mods are removed and early overrides are refused; once it exists, the clean-up
 * does nothing and early overrides depend on where the game folder lies. The clean-up tests build
 * a folder of managed, hidden and foreign entries, run the removal, then compare the names left,
 * the backup archive and the reports or warnings.
 */
#include "foreign_mods.h"

#include "mods_backup.h"
#include "stage_fixtures.h"
#include "zm_sync/pipeline.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;

// Lists the top level only. A set makes the comparison independent of the order in which the
// directory is read.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(ForeignModsTest, UntilTheFirstStartOnlyManagedAndHiddenEntriesStay) {
    zm_test::TempDir dir;
    const fs::path data = dir / "data", mods = dir / "game/mods";
    fs::create_directories(data);
    fs::create_directories(mods / "extra/deep");
    fs::create_directories(mods / "zm_extra");
    fs::create_directories(dir / "elsewhere");
    zm_test::write_file(dir / "elsewhere/keep.jar", "k");
    // ZM_core.jar differs from a managed name only in letter case and counts as foreign: the zm_
    // prefix is matched exactly.
    for (const char* name : {"other.jar", "zm_core.jar", "zm_addon_map.jar", ".DS_Store",
                             "ZM_core.jar", "extra/deep/x.jar"}) {
        zm_test::write_file(mods / name, "x");
    }
    fs::create_symlink(dir / "elsewhere", mods / "linked");
    int reports = 0;
    ProgressSink sink = [&reports](SyncProgress progress) {
        EXPECT_EQ(progress.title, "Очистка папки mods от сторонних файлов...");
        ++reports;
    };

    zm_test::write_file(data / ".start_command", "{}");
    foreign_mods::remove_foreign_mods_blocking(data, dir / "game", sink, 1);
    // Five files and the entries extra, zm_extra and linked; x.jar lies deeper and is not counted.
    EXPECT_EQ(names_in(mods).size(), 8u);
    EXPECT_EQ(reports, 0);

    // Without this file the same folder counts as not yet started, and the clean-up takes effect.
    fs::remove(data / ".start_command");
    foreign_mods::remove_foreign_mods_blocking(data, dir / "game", sink, 1);
    EXPECT_EQ(names_in(mods),
              (std::set<std::string>{"zm_core.jar", "zm_addon_map.jar", ".DS_Store", "zm_extra"}));
    EXPECT_EQ(zm_test::read_file(dir / "elsewhere/keep.jar"), "k");  // a link goes, not its target
    EXPECT_EQ(reports, 1);

    foreign_mods::remove_foreign_mods_blocking(data, dir / "game", sink, 1);
    EXPECT_EQ(reports, 1);  // nothing foreign: no report
}

// The player's own mods, in a game folder he had before, or in a shared folder
// the mods folder links to: they go into the backup archive before they go,
// and an earlier archive is kept.
TEST(ForeignModsTest, ForeignEntriesAreSavedBeforeTheyAreRemoved) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "mods links to a shared folder" : "mods is a folder");
        zm_test::TempDir dir;
        const fs::path data = dir / "data", mods = dir / "game/mods";
        const fs::path real = shared ? dir / "shared" : mods;
        fs::create_directories(data);
        fs::create_directories(real / "extra/deep");
        // With a shared folder nothing has created the game directory yet, and the link to be
        // placed in it needs one.
        fs::create_directories(dir / "game");
        if (shared) fs::create_directory_symlink(real, mods);
        for (const char* name :
             {"other.jar", "ZM_core.jar", "extra/deep/x.jar", "zm_core.jar", ".DS_Store"}) {
            // Each file holds its own name, so the archive check also shows contents stored under
            // the wrong entry.
            zm_test::write_file(real / name, name);
        }
        // Points back to the folder that contains mods, so following it would lead round in a
        // circle. The link is removed, and the archive has no entry for it.
        fs::create_symlink(dir / "game", real / "linked");
        zm_test::write_file(data / session::kModsBackup, "an earlier backup");

        foreign_mods::remove_foreign_mods_blocking(data, dir / "game", {}, 7);
        EXPECT_EQ(names_in(real), (std::set<std::string>{"zm_core.jar", ".DS_Store"}));
        // Folders are entries of their own, with a trailing slash and no content. The managed and
        // hidden files that stay are not saved.
        EXPECT_EQ(archive_contents(data / session::kModsBackup),
                  (std::map<std::string, std::string>{{"ZM_core.jar", "ZM_core.jar"},
                                                      {"extra/", ""},
                                                      {"extra/deep/", ""},
                                                      {"extra/deep/x.jar", "extra/deep/x.jar"},
                                                      {"other.jar", "other.jar"}}));
        // The last argument, 7, went into the name under which the earlier archive was set aside.
        EXPECT_EQ(zm_test::read_file(data / "mods_backup-7.zip"), "an earlier backup");
    }
}

TEST(ForeignModsTest, AFailedBackupKeepsThemAllWithOneWarning) {
    zm_test::TempDir dir;
    const fs::path data = dir / "data", mods = dir / "game/mods";
    fs::create_directories(mods / "extra");
    // A folder that is not empty occupies the archive's temporary name, so the backup cannot be
    // written there.
    fs::create_directories(data / "mods_backup.zip.tmp/in-the-way");
    for (const char* name : {"other.jar", "extra/x.jar", "zm_core.jar"}) {
        zm_test::write_file(mods / name, "x");
    }
    // Needed for the count at the end, which would otherwise include warnings of earlier tests.
    zm_test::LogCapture::instance().clear();
    foreign_mods::remove_foreign_mods_blocking(data, dir / "game", {}, 1);
    EXPECT_EQ(names_in(mods), (std::set<std::string>{"other.jar", "extra", "zm_core.jar"}));
    EXPECT_TRUE(fs::exists(mods / "extra/x.jar"));
    EXPECT_FALSE(fs::exists(data / session::kModsBackup));
    ASSERT_FALSE(zm_test::LogCapture::instance().wait_for("[IPC] Foreign mods kept").empty());
    int warnings = 0;
    for (const auto& line : zm_test::LogCapture::instance().lines()) {
        // The comparison adds 1 for a line with WARN and 0 for others. Two foreign entries are
        // kept, yet one warning covers both.
        warnings += line.find("WARN") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1);
}

TEST(EarlyOverridesTest, OnlyAfterTheFirstStartAndAwayFromTheRewrittenFolders) {
    zm_test::TempDir dir;
    const fs::path data = dir / "Data";
    fs::create_directories(data);
    // The same game folder is accepted in the first case below, so the refusal here comes from the
    // missing start alone.
    EXPECT_FALSE(pipeline::early_overrides_allowed(data, data / "game"));  // no start yet
    zm_test::write_file(data / ".start_command", "{}");
    struct Case {
        fs::path game;
        bool early;
    };
    // Refused are the rewritten folders, anything inside them and a folder that contains them.
    // Whole path components count: libraries2 merely begins like libraries and is allowed.
    const Case cases[] = {
        {data / "game", true},
        {data, false},  // holds the libraries folder
        {data / "libraries", false},
        {data.string() + "/LIBRARIES/", false},  // letter case and a trailing "/" do not count
        {data / "natives/inner", false},
        {data / "assets", false},
        {data / "libraries2", true},
        {dir / "elsewhere", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pipeline::early_overrides_allowed(data, c.game), c.early) << c.game;
    }
    // Backslashes become slashes, both trailing ones go, and lower-casing reaches beyond ASCII, as
    // Ä shows.
    EXPECT_EQ(pipeline::normalize_path("C:\\Users\\ÄRGER\\Game//"), "c:/users/ärger/game");
}

}  // namespace
}  // namespace zm_sync::testing

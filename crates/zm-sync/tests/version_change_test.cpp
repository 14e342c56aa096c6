/*
 * Checks how a changed game version is noticed and what then happens to the data and mods folders.
 * Detection compares client/version.json with the .game_version marker; applying the change backs
 * up the mods, deletes the version-bound folders and finally moves the marker on. The marker is
 * what makes an unfinished change repeat, so the tests look at it after successful and failed
 * clean-ups alike. The fixture builds a root with a change pending and runs detection and clean-up
 * in that order under a fixed clock.
 */
#include "version_change.h"

#include <cstdio>

#include "mods_backup.h"
#include "stage_fixtures.h"
#include "zm_test/undeletable.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;
using version_change::detect_version_change;
using version_change::game_version_of;

TEST(GameVersionTest, TakesIdThenJarThenUnknown) {
    EXPECT_EQ(game_version_of(R"({"id": "1.20.1"})"), "1.20.1");
    // A UTF-8 byte order mark in front of the JSON must not stop it from being parsed.
    EXPECT_EQ(game_version_of("\xEF\xBB\xBF{\"id\": \"1.20.1\"}"), "1.20.1");
    // An empty id counts as absent, so jar is used. In the next line the id is a number and jar is
    // empty, which leaves "unknown".
    EXPECT_EQ(game_version_of(R"({"id": "", "jar": "1.20.1"})"), "1.20.1");
    EXPECT_EQ(game_version_of(R"({"id": 5, "jar": ""})"), "unknown");
    // Valid JSON that isn't an object still yields "unknown"; only text that can't be parsed, as
    // in the next line, yields no value.
    EXPECT_EQ(game_version_of("[1]"), "unknown");
    EXPECT_EQ(game_version_of("{"), std::nullopt);
}

// .game_version follows the record only when nothing changed; after a change it
// stays until the clean-up has run, so an interrupted change happens next time.
TEST(GameVersionTest, RecordedOnlyWhenNoChangeIsPending) {
    zm_test::TempDir dir;
    const fs::path marker = dir / ".game_version";
    EXPECT_FALSE(detect_version_change(dir.path()));  // no record yet
    EXPECT_FALSE(fs::exists(marker));
    fs::create_directories(dir / "client");
    zm_test::write_file(dir / "client/version.json", R"({"id": "1.20.1"})");
    EXPECT_FALSE(detect_version_change(dir.path()));
    EXPECT_EQ(zm_test::read_file(marker), "1.20.1");
    // The trailing newline is ignored in the comparison, so this is no change, and the marker is
    // written back without it.
    zm_test::write_file(marker, "1.20.1\n");
    EXPECT_FALSE(detect_version_change(dir.path()));
    EXPECT_EQ(zm_test::read_file(marker), "1.20.1");
    zm_test::write_file(marker, "");
    EXPECT_FALSE(detect_version_change(dir.path()));  // empty: no previous version

    zm_test::write_file(dir / "client/version.json", R"({"id": "1.21.1"})");
    // Detecting a change must not touch the marker: the second call gives the same answer, and the
    // marker still reads 1.20.1.
    EXPECT_TRUE(detect_version_change(dir.path()));
    EXPECT_TRUE(detect_version_change(dir.path()));  // the run ended before the change
    EXPECT_EQ(zm_test::read_file(marker), "1.20.1");
}

// Prepares a root with a pending change and runs the change on it, so that each test only has to
// add its own obstacle.
class VersionChangeTest : public StageTest {
  protected:
    // A data directory whose record moved from 1.20.1 to 1.21.1, with
    // version-bound folders, and a mods folder with a nested tree.
    void prepare(const fs::path& root) {
        for (const char* folder : {"data/client", "data/libraries/x", "data/natives",
                                   "data/assets/objects", "game/mods/sub"}) {
            fs::create_directories(root / folder);
        }
        zm_test::write_file(root / "data/client/version.json", R"({"id": "1.21.1"})");
        zm_test::write_file(root / "data/.game_version", "1.20.1");
        zm_test::write_file(root / "data/libraries/x/l.jar", "l");
        zm_test::write_file(root / "game/mods/b.jar", "bbbb");
        // The upper-case name tests the sort order: by byte value '.' comes before 'A', and 'A'
        // before 'b', so the backup lists .hidden, A.jar, b.jar and then sub.
        zm_test::write_file(root / "game/mods/A.jar", std::string(10000, 'a'));
        zm_test::write_file(root / "game/mods/sub/c.jar", "c");
        zm_test::write_file(root / "game/mods/.hidden", "h");
        // A link out of the tree. It must not be followed into the backup, and the listing
        // expected below has no entry for it.
        fs::create_symlink("/etc", root / "game/mods/link");
    }

    // The clock is pinned to now because that number ends up in the name of an archive moved
    // aside: 1234 gives mods_backup-1234.zip. If no change is detected, nothing is applied.
    void change(const fs::path& root, std::int64_t now) {
        auto session = session_with(root, {.clock = [now] { return now; }});
        run([session]() -> zm_rt::Awaitable<bool> {
            if (!version_change::detect_version_change(session->data_dir)) co_return false;
            co_await version_change::apply_version_change(session);
            co_return true;
        });
    }
};

TEST_F(VersionChangeTest, BacksUpTheModsInOrderThenCleansAndRecordsTheVersion) {
    const fs::path root = dir_ / "root";
    prepare(root);
    // An archive already at the target name must survive the new backup: it is renamed, not
    // overwritten.
    zm_test::write_file(root / "data/mods_backup.zip", "an earlier backup");
    change(root, 1234);

    for (const char* gone : {"data/libraries", "data/natives", "data/assets", "game/mods"}) {
        EXPECT_FALSE(fs::exists(root / gone)) << gone;
    }
    EXPECT_EQ(zm_test::read_file(root / "data/.game_version"), "1.21.1");
    EXPECT_EQ(zm_test::read_file(root / "data/mods_backup-1234.zip"), "an earlier backup");
    // The backup is built under a temporary name, which must be gone once the archive is in place.
    EXPECT_FALSE(fs::exists(root / "data/mods_backup.zip.tmp"));

    // An independent reader: names in order, the fixed time, the modes, the
    // content, and deflate for files.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.date_time, oct(i.external_attr >> 16), i.compress_type,"
        " len(z.read(i)))\n";
    zm_test::write_file(dir_ / "read.py", script);
    // Needs python3 on the path. Reading with another ZIP implementation keeps an error shared by
    // writer and reader from cancelling itself out.
    const std::string command =
        "python3 " + (dir_ / "read.py").string() + " " + (root / "data/mods_backup.zip").string();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
    // The script reads each entry in full, which also checks its CRC, so a damaged archive ends in
    // a non-zero exit status here.
    ASSERT_EQ(::pclose(pipe), 0) << listing;
    // The columns are name, time, Unix mode, method and size. Method 8 is deflate and 0 is stored,
    // and 1980 is the earliest year a ZIP time can hold. The folder entry sub/ comes before the
    // file inside it.
    EXPECT_EQ(listing,
              ".hidden (1980, 1, 1, 0, 0, 0) 0o100644 8 1\n"
              "A.jar (1980, 1, 1, 0, 0, 0) 0o100644 8 10000\n"
              "b.jar (1980, 1, 1, 0, 0, 0) 0o100644 8 4\n"
              "sub/ (1980, 1, 1, 0, 0, 0) 0o40755 0 0\n"
              "sub/c.jar (1980, 1, 1, 0, 0, 0) 0o100644 8 1\n");
}

// No backup, no deletion of the only copy of the mods; the other folders go.
TEST_F(VersionChangeTest, AFailedBackupKeepsTheModsAndTheEarlierArchive) {
    const fs::path root = dir_ / "root";
    prepare(root);
    zm_test::write_file(root / "data/mods_backup.zip", "an earlier backup");
    // A non-empty folder sits where the temporary archive would be written, so the backup can't
    // create its file and fails.
    fs::create_directories(root / "data/mods_backup.zip.tmp/in-the-way");
    zm_test::LogCapture::instance().clear();
    change(root, 99);
    ASSERT_FALSE(zm_test::LogCapture::instance().wait_for("Failed to backup mods").empty());
    int warnings = 0;
    for (const auto& line : zm_test::LogCapture::instance().lines()) {
        if (line.find("WARN") != std::string::npos) {
            ++warnings;
            EXPECT_NE(line.find("[UpdateController] Failed to backup mods: "), std::string::npos);
        }
    }
    // Exactly one warning: the failure must be reported once, and the rest of the clean-up must
    // not add warnings of its own.
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(fs::exists(root / "game/mods/sub/c.jar"));
    EXPECT_FALSE(fs::exists(root / "data/libraries"));
    EXPECT_EQ(zm_test::read_file(root / "data/mods_backup.zip"), "an earlier backup");
    // The earlier archive keeps its name: moving it aside before the new one is complete would
    // leave no mods_backup.zip after a failure.
    EXPECT_FALSE(fs::exists(root / "data/mods_backup-99.zip"));
    // The version is recorded although the mods stayed. A failed backup doesn't keep the change
    // pending, unlike the undeletable folder in the next test.
    EXPECT_EQ(zm_test::read_file(root / "data/.game_version"), "1.21.1");
}

// A folder that stays keeps the change pending: .game_version still names the
// old version, so the next start deletes again, and only then records it.
TEST_F(VersionChangeTest, AFolderThatCannotBeDeletedKeepsTheChangePending) {
    const fs::path root = dir_ / "root";
    prepare(root);
    // Protecting the inner folder x is enough: its file can't be removed, so data/libraries can't
    // be removed either.
    auto guard = zm_test::Undeletable::protect(root / "data/libraries/x");
    if (!guard) GTEST_SKIP() << "no way to make a folder undeletable here";
    zm_test::LogCapture::instance().clear();
    change(root, 1);
    EXPECT_EQ(
        zm_test::LogCapture::instance()
            .wait_for("[UpdateController] Failed to remove " + (root / "data/libraries").string())
            .size(),
        1u);
    EXPECT_TRUE(fs::exists(root / "data/libraries/x/l.jar"));
    // One folder that resists must not stop the others from being deleted.
    for (const char* gone : {"data/natives", "data/assets", "game/mods"}) {
        EXPECT_FALSE(fs::exists(root / gone)) << gone;
    }
    EXPECT_EQ(zm_test::read_file(root / "data/.game_version"), "1.20.1");

    // The protection is lifted before the second run. That run finds the change still pending and
    // the mods folder already gone, and has to finish all the same.
    guard.reset();
    change(root, 2);
    EXPECT_FALSE(fs::exists(root / "data/libraries"));
    EXPECT_EQ(zm_test::read_file(root / "data/.game_version"), "1.21.1");
}

// A mods "folder" that cannot be listed is no empty one: its backup fails and
// it stays, while the version-bound folders go.
TEST_F(VersionChangeTest, ModsThatCannotBeListedStay) {
    const fs::path root = dir_ / "root";
    prepare(root);
    fs::remove_all(root / "game/mods");
    // A plain file takes the place of the folder, so listing it fails instead of returning no
    // entries. Treating that as nothing to save would lead to its deletion.
    zm_test::write_file(root / "game/mods", "the player's");
    zm_test::LogCapture::instance().clear();
    change(root, 3);
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("Failed to backup mods").size(), 1u);
    EXPECT_EQ(zm_test::read_file(root / "game/mods"), "the player's");
    EXPECT_FALSE(fs::exists(root / "data/libraries"));
    EXPECT_FALSE(fs::exists(root / "data/mods_backup.zip"));
}

TEST_F(VersionChangeTest, OneBackupPerRunAndNothingToSaveWritesNothing) {
    const fs::path root = dir_ / "root";
    fs::create_directories(root / "game/mods");
    zm_test::write_file(root / "game/mods/.DS_Store", "x");
    // The three calls below share one session because the mark that a backup was made is kept in
    // it.
    auto session = session_with(root, {});
    const auto backup = [&] {
        return run([session]() -> zm_rt::Awaitable<session::BackupOutcome> {
            co_return co_await session::backup_mods(session);
        });
    };
    // A folder holding only .DS_Store counts as having nothing to save, so no archive appears.
    EXPECT_EQ(backup(), session::BackupOutcome::Nothing);
    EXPECT_FALSE(fs::exists(root / "data/mods_backup.zip"));
    zm_test::write_file(root / "game/mods/a.jar", "a");
    // Even the call that found nothing used up this session's backup, so the mod added since isn't
    // saved until the flag is cleared below.
    EXPECT_EQ(backup(), session::BackupOutcome::AlreadyDone);
    session->mods_backed_up.store(false);
    EXPECT_EQ(backup(), session::BackupOutcome::Written);
}

}  // namespace
}  // namespace zm_sync::testing

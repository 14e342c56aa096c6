/*
 * Tests the launcher's state record and the job that moves 1.x data to 2.0. The first group
 * decodes, encodes, reads and writes records directly. The MigrationTest group runs
 * migrate_from_1x over temporary launcher and update folders with a constant clock, then compares
 * the record's raw bytes, the folder listings and the captured log lines. Log lines reach the
 * capture with a delay, so each run is followed by a barrier line before anything is counted. The
 * capture is shared by all tests and is cleared in SetUp.
 */
#include "migration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "zm_log/logger.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_core::migration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Text form of stamp_time(). The month, hour, minute, second and millisecond values all need
// leading zeros, so missing padding would show.
constexpr const char* kStamp = "2026-01-31T09:05:07.042Z";
// The record of a clean install: the stamp member is left out altogether, not written as null.
constexpr const char* kFreshRecord = "{\n  \"schema\": 1,\n  \"chromiumCleanup\": \"pending\"\n}";
// The same record with the stamp between the two members. Comparisons are by bytes, so the member
// order, the two-space indent and the missing final newline all count.
constexpr const char* kStampedRecord =
    "{\n  \"schema\": 1,\n  \"migratedFrom1xAt\": \"2026-01-31T09:05:07.042Z\",\n"
    "  \"chromiumCleanup\": \"pending\"\n}";

// A sys_days value plus durations is a UTC time, which matches the Z at the end of kStamp whatever
// the machine's zone.
zm_log::TimePoint stamp_time() {
    return sys_days(2026y / January / 31) + 9h + 5min + 7s + 42ms;
}

// Waits until every line logged before this call has reached the capture.
void flush_log() {
    // The number grows with each call, so a barrier still in the capture from an earlier call is
    // not taken for this one.
    static int serial = 0;
    const std::string barrier = "[Test] barrier " + std::to_string(++serial);
    zm_log::info("{}", barrier);
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(zm_test::LogCapture::instance().wait_for(barrier).size(), 1u);
}

// Directory iteration has no set order, so the names are sorted. The order is by bytes, which puts
// upper case before lower case: "GPUCache" comes before "accounts.dat".
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// ----- the record -----------------------------------------------------------

TEST(LauncherStateTest, DecodesReadableForms) {
    struct Case {
        const char* text;
        LauncherState expected;
    };
    // One leading byte order mark and trailing white space are accepted, members may come in any
    // order, and unknown ones are skipped. A null stamp reads as absent, and an absent clean-up
    // state stays absent instead of getting a default. The largest schema is 4294967295, which is
    // 2^32 - 1.
    const Case cases[] = {
        {R"({"schema":1})", {1, std::nullopt, std::nullopt}},
        {"\xEF\xBB\xBF{\"schema\":2,\"chromiumCleanup\":\"done\"} \n\t", {2, std::nullopt, "done"}},
        {R"({"schema":4294967295,"migratedFrom1xAt":null,"chromiumCleanup":"pending"})",
         {4294967295u, std::nullopt, "pending"}},
        {R"({"other":[1,{}],"migratedFrom1xAt":"2020-01-01T00:00:00.000Z","schema":0})",
         {0, "2020-01-01T00:00:00.000Z", std::nullopt}},
        // Text outside the stamp format is kept as it is.
        {R"({"schema":1,"migratedFrom1xAt":"whenever","chromiumCleanup":"очистка"})",
         {1, "whenever", "очистка"}},
    };
    for (const auto& c : cases) {
        auto state = decode_state(c.text);
        ASSERT_TRUE(state) << c.text << ": " << state.error().display();
        EXPECT_EQ(*state, c.expected) << c.text;
    }
}

// Each text must be refused as a whole, with no field falling back to a default. The limits sit
// next to accepted forms: 4294967296 is one above the largest schema, and null is allowed for the
// stamp but not for the clean-up state.
TEST(LauncherStateTest, RefusesUnreadableForms) {
    const char* const cases[] = {
        "",
        "   ",
        "[]",
        "\"schema\"",
        "{}",                                        // no schema
        R"({"chromiumCleanup":"pending"})",          // no schema
        R"({"schema":-1})",                          // negative
        R"({"schema":1.5})",                         // fractional
        R"({"schema":1.0})",                         // not an integer literal
        R"({"schema":4294967296})",                  // above 32 bits
        R"({"schema":"1"})",                         // text
        R"({"schema":null})",                        // null
        R"({"schema":1,"migratedFrom1xAt":5})",      // stamp of the wrong type
        R"({"schema":1,"migratedFrom1xAt":false})",  //
        R"({"schema":1,"chromiumCleanup":null})",    // clean-up state is never null
        R"({"schema":1,"chromiumCleanup":1})",       //
        R"({"schema":1,"schema":1})",                // repeated member
        R"({"schema":1,"chromiumCleanup":"a","chromiumCleanup":"b"})",
        R"({"schema":1} x)",                       // trailing content
        R"({"schema":1}{"schema":1})",             //
        R"({"schema":1)",                          // cut short
        "\xEF\xBB\xBF\xEF\xBB\xBF{\"schema\":1}",  // only one mark is dropped
    };
    for (const char* text : cases) {
        EXPECT_FALSE(decode_state(text)) << text;
    }
}

TEST(LauncherStateTest, EncodesExactBytes) {
    EXPECT_EQ(encode_state(LauncherState{}), kFreshRecord);
    // The clean-up state is absent here, yet the expected text has "pending": the encoder fills it
    // in.
    EXPECT_EQ(encode_state({1, kStamp, std::nullopt}), kStampedRecord);
    EXPECT_EQ(encode_state({7, "x\"y", "сделано"}),
              "{\n  \"schema\": 7,\n  \"migratedFrom1xAt\": \"x\\\"y\",\n"
              "  \"chromiumCleanup\": \"сделано\"\n}");
    // What is written reads back as the same record.
    const LauncherState state{4294967295u, kStamp, "done"};
    // Holds because all three fields are set. A record without a clean-up state would come back
    // with "pending" and compare unequal.
    EXPECT_EQ(decode_state(encode_state(state)), state);
}

// The three error kinds separate a file that is not there, a file whose text is refused, and a
// path that exists but cannot be read as a file.
TEST(LauncherStateTest, ReadTellsMissingFromMalformed) {
    zm_test::TempDir dir;
    EXPECT_EQ(read_state(dir / "none.json").error().kind(), StateErrorKind::Missing);
    zm_test::write_file(dir / "bad.json", "{\"schema\":-1}");
    EXPECT_EQ(read_state(dir / "bad.json").error().kind(), StateErrorKind::Malformed);
    // The path is a folder, so it is not missing, but there is no text to read from it.
    EXPECT_EQ(read_state(dir.path()).error().kind(), StateErrorKind::Unreadable);

    ASSERT_TRUE(write_state(dir / "ok.json", {3, kStamp, "done"}));
    EXPECT_EQ(read_state(dir / "ok.json"), (LauncherState{3, kStamp, "done"}));
}

// ----- the job --------------------------------------------------------------

class MigrationTest : public ::testing::Test {
  protected:
    // The capture outlives each test, so lines from an earlier one would upset the counts. The two
    // folders are siblings under the root, which lets a test remove one and keep the other.
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        dirs_.launcher_dir = root_ / "launcher";
        dirs_.temp_dir = root_ / "tmp";
        fs::create_directories(dirs_.launcher_dir);
        fs::create_directories(dirs_.temp_dir);
    }

    // Runs the job at the constant time and waits for its log lines, so that a test may also rely
    // on a line being absent.
    void run() {
        migrate_from_1x(dirs_, stamp_time());
        flush_log();
    }
    fs::path record_path() const { return dirs_.launcher_dir / kStateFile; }
    // Returns the raw text, not a decoded record, so a rewrite in another layout is noticed even
    // when the values are equal.
    std::string record() const { return zm_test::read_file(record_path()); }
    void write_record(const std::string& text) const { zm_test::write_file(record_path(), text); }
    std::vector<std::string> logged(const std::string& needle) const {
        return zm_test::LogCapture::instance().matching(needle);
    }

    zm_test::TempDir root_;
    zm_paths::AppDirs dirs_;
};

TEST_F(MigrationTest, FirstRunOverOldDataStampsOnceAndKeepsEverythingElse) {
    fs::create_directories(dirs_.launcher_dir / "GPUCache" / "index");
    zm_test::write_file(dirs_.launcher_dir / "settings.json", "{\"a\":1}");
    zm_test::write_file(dirs_.launcher_dir / "accounts.dat", "secret");

    run();
    EXPECT_EQ(record(), kStampedRecord);
    EXPECT_EQ(logged("[INFO] [Migration] First 2.0 run over 1.x data").size(), 1u);
    // The full listing also shows that writing the record left no temporary file behind.
    EXPECT_EQ(names_in(dirs_.launcher_dir),
              (std::vector<std::string>{"GPUCache", "accounts.dat", "launcher-state.json",
                                        "settings.json"}));
    EXPECT_TRUE(fs::exists(dirs_.launcher_dir / "GPUCache" / "index"));
    EXPECT_EQ(zm_test::read_file(dirs_.launcher_dir / "settings.json"), "{\"a\":1}");

    // A later run with a later clock neither logs again nor moves the stamp.
    migrate_from_1x(dirs_, stamp_time() + hours(24));
    flush_log();
    EXPECT_EQ(record(), kStampedRecord);
    EXPECT_EQ(logged("First 2.0 run").size(), 1u);
}

// Tries every entry of kMarkers alone. The folder is rebuilt each time, since a leftover marker or
// record would decide the next result.
TEST_F(MigrationTest, EachMarkerCountsAndOnlyWhenItsStatusReads) {
    for (const std::string_view marker : kMarkers) {
        fs::remove_all(dirs_.launcher_dir);
        fs::create_directories(dirs_.launcher_dir);
        // An empty regular file is enough; neither the content nor the kind of the entry matters.
        zm_test::write_file(dirs_.launcher_dir / marker, "");
        run();
        EXPECT_EQ(record(), kStampedRecord) << marker;
    }

    // A link is followed: one to nowhere is no marker, one to a folder is.
    fs::remove_all(dirs_.launcher_dir);
    fs::create_directories(dirs_.launcher_dir);
    fs::create_symlink(root_ / "nowhere", dirs_.launcher_dir / "Cache");
    run();
    EXPECT_EQ(record(), kFreshRecord);
    // The fresh record from the run above is still in place, so this also shows that a marker
    // appearing later adds the stamp to an existing record.
    fs::create_directory_symlink(root_.path(), dirs_.launcher_dir / "Code Cache");
    run();
    EXPECT_EQ(record(), kStampedRecord);
}

TEST_F(MigrationTest, CleanInstallWritesRecordOnceWithoutStamp) {
    run();
    EXPECT_EQ(record(), kFreshRecord);
    // Writing the record of a clean install is silent.
    EXPECT_TRUE(logged("[Migration]").empty());

    // An equal record in another layout shows whether the next start rewrote it.
    const std::string compact = R"({"schema":1,"chromiumCleanup":"pending"})";
    write_record(compact);
    run();
    EXPECT_EQ(record(), compact);
}

// A record is rewritten when the stamp or the clean-up state has to be added, and the values it
// already holds are kept. Otherwise the file keeps its exact bytes, including unknown members and
// a null stamp. An unreadable record is replaced only when a marker is present; without one it
// stays as it was.
TEST_F(MigrationTest, ExistingRecordsAreRewrittenOnlyWhenTheyChange) {
    struct Case {
        const char* name;
        std::string before;
        bool marker;
        std::string after;
    };
    // The 2001 stamp differs from the test clock's 2026, so a replaced stamp could not go
    // unnoticed. The compact layout likewise exposes any rewrite.
    const std::string stamped_compact =
        R"({"schema":1,"migratedFrom1xAt":"2001-01-01T00:00:00.000Z","chromiumCleanup":"pending"})";
    const Case cases[] = {
        {"keeps schema and clean-up state", R"({"schema":3,"chromiumCleanup":"done"})", true,
         "{\n  \"schema\": 3,\n  \"migratedFrom1xAt\": \"2026-01-31T09:05:07.042Z\",\n"
         "  \"chromiumCleanup\": \"done\"\n}"},
        {"unreadable, stamped", R"({"schema":-1})", true, kStampedRecord},
        {"unreadable, no marker", R"({"schema":-1})", false, R"({"schema":-1})"},
        {"not JSON, no marker", "\x01garbage", false, "\x01garbage"},
        {"missing clean-up state", R"({"schema":1,"migratedFrom1xAt":"2001-01-01T00:00:00.000Z"})",
         true,
         "{\n  \"schema\": 1,\n  \"migratedFrom1xAt\": \"2001-01-01T00:00:00.000Z\",\n"
         "  \"chromiumCleanup\": \"pending\"\n}"},
        {"stamped already", stamped_compact, true, stamped_compact},
        {"null stamp, no marker",
         R"({"schema":1,"migratedFrom1xAt":null,"chromiumCleanup":"pending"})", false,
         R"({"schema":1,"migratedFrom1xAt":null,"chromiumCleanup":"pending"})"},
        {"unknown members, no marker", R"({"schema":1,"chromiumCleanup":"pending","x":2})", false,
         R"({"schema":1,"chromiumCleanup":"pending","x":2})"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dirs_.launcher_dir);
        fs::create_directories(dirs_.launcher_dir);
        // The marker is a folder here, while the test of single markers uses files.
        if (c.marker) fs::create_directory(dirs_.launcher_dir / "Local State");
        write_record(c.before);
        run();
        EXPECT_EQ(record(), c.after) << c.name;
        // The result is stable: a second run leaves it alone.
        run();
        EXPECT_EQ(record(), c.after) << c.name << " (second run)";
    }
}

// The job does not create the launcher folder and does not remember the failure, so two runs try
// twice and give two warnings.
TEST_F(MigrationTest, FailedWriteIsLoggedOnEveryRun) {
    // The record cannot be written where its folder does not exist.
    fs::remove_all(dirs_.launcher_dir);
    run();
    run();
    const auto lines = logged("[WARN] [Migration] Failed to write launcher-state.json: ");
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(fs::exists(dirs_.launcher_dir));
}

// An entry is removed only if its name starts with "zelmora-launcher-update-", hyphen included and
// in lower case. Files, whole folder trees and links are covered alike.
TEST_F(MigrationTest, RemovesOnlyOldUpdateEntries) {
    const fs::path& tmp = dirs_.temp_dir;
    // Lies beside the temporary folder and is the target of both links. Its file must survive,
    // which would fail if the removal followed a link.
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside / "keep");
    zm_test::write_file(outside / "keep" / "file", "x");

    zm_test::write_file(tmp / "zelmora-launcher-update-1712345678901", "installer");
    fs::create_directories(tmp / "zelmora-launcher-update-1712345678902" / "nested");
    zm_test::write_file(tmp / "zelmora-launcher-update-1712345678902" / "nested" / "a.dmg", "a");
    zm_test::write_file(tmp / "zelmora-launcher-update-1712345678902" / "update.sh", "b");
    // Links inside and at the top are removed as links; what they point at stays.
    fs::create_directory_symlink(outside, tmp / "zelmora-launcher-update-1712345678902" / "link");
    fs::create_directory_symlink(outside, tmp / "zelmora-launcher-update-link");
    // These two bytes are not valid UTF-8. The entry is still matched by its prefix and removed,
    // and the log shows one U+FFFD for each bad byte.
    zm_test::write_file(tmp / "zelmora-launcher-update-\xff\xfe", "bad name");
    zm_test::write_file(tmp / "zelmora-launcher-update", "no hyphen");
    zm_test::write_file(tmp / "ZELMORA-LAUNCHER-UPDATE-1", "upper case");
    zm_test::write_file(tmp / "other-zelmora-launcher-update-1", "other");

    run();
    EXPECT_EQ(names_in(tmp), (std::vector<std::string>{"ZELMORA-LAUNCHER-UPDATE-1",
                                                       "other-zelmora-launcher-update-1",
                                                       "zelmora-launcher-update"}));
    EXPECT_EQ(zm_test::read_file(outside / "keep" / "file"), "x");
    // One line for each removed top-level entry, with nothing for the files nested inside: the
    // installer, the folder, the link and the badly named file make four.
    EXPECT_EQ(logged("[INFO] [Migration] Removed ").size(), 4u);
    EXPECT_EQ(logged("Removed " + (tmp / "zelmora-launcher-update-1712345678902").string()).size(),
              1u);
    EXPECT_EQ(
        logged("Removed " + (tmp / "zelmora-launcher-update-\xEF\xBF\xBD\xEF\xBF\xBD").string())
            .size(),
        1u);
    // Update leftovers are not markers of old data, so the record gets no stamp.
    EXPECT_EQ(record(), kFreshRecord);
}

// Root ignores permission bits, so the removal would succeed there and the test is skipped.
TEST_F(MigrationTest, UnremovableEntryIsLoggedAndSkipped) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const fs::path locked = dirs_.temp_dir / "zelmora-launcher-update-1";
    fs::create_directories(locked / "inner");
    zm_test::write_file(locked / "inner" / "file", "x");
    zm_test::write_file(dirs_.temp_dir / "zelmora-launcher-update-2", "y");
    // Deleting a file needs write permission on its folder. With only read and execute left,
    // "inner" can be listed but not emptied.
    fs::permissions(locked / "inner", fs::perms::owner_read | fs::perms::owner_exec);

    run();
    // Restored before the checks, so that the temporary tree can be deleted afterwards.
    fs::permissions(locked / "inner", fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(locked / "inner" / "file"));
    // The other entry is gone, so one failure does not end the sweep.
    EXPECT_FALSE(fs::exists(dirs_.temp_dir / "zelmora-launcher-update-2"));
    const auto lines = logged("[DEBUG] [Migration] Could not remove " + locked.string() + ": ");
    ASSERT_EQ(lines.size(), 1u);
    // The line carries the system's own text and error number; 13 is EACCES on Linux and macOS.
    EXPECT_NE(lines[0].find("Permission denied (os error 13)"), std::string::npos) << lines[0];
}

// With no temporary folder there is nothing to sweep: the job neither stops nor creates the
// folder, and still writes the record.
TEST_F(MigrationTest, MissingTemporaryDirectoryStillWritesRecord) {
    fs::remove_all(dirs_.temp_dir);
    run();
    EXPECT_EQ(record(), kFreshRecord);
    EXPECT_FALSE(fs::exists(dirs_.temp_dir));
}

}  // namespace
}  // namespace zm_core::migration

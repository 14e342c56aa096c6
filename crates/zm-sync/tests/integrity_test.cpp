/*
 * Tests the periodic re-check of installed files: when the marker's text makes it due, which
 * manifest entries it covers, and what a run does to damaged files. The schedule and list tests
 * call plain functions with literal values and compare the result. The run tests lay out a root
 * folder with a marker, then drive the check through a session, one with a clock the test moves
 * and one already cancelled. They read the marker again afterwards, because its text decides when
 * the next check happens.
 */
#include "integrity.h"

#include "stage_fixtures.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

// The interval's end itself counts as due. With seven days, 1700000000000 + 604800000 =
// 1700604800000 is due and an hour earlier is not; a marker ending in .5 needs half a millisecond
// more. Blanks around the number are accepted.
TEST(IntegrityScheduleTest, DueByTheMarkersText) {
    struct Case {
        std::optional<std::string> marker;
        double now;
        bool due;
    };
    const double week = integrity::kIntervalMs;
    // "inf" and "nan" parse as numbers but must count as unreadable: the time since "inf" never
    // reaches a week and comparisons with "nan" are false, so the check would never run again.
    // "17e11" has to be read whole, as 1.7e12, one millisecond before now; stopping at 17 would
    // make it due.
    const Case cases[] = {
        {"1700000000000", kStart + week - kHour, false},
        {"1700000000000", kStart + week, true},
        {" 1700000000000.5\n", kStart + week, false},
        {" 1700000000000.5\n", kStart + week + 0.5, true},
        {"1700000000000", kStart - week, false},  // a clock set back waits
        {"inf", kStart, true},
        {"nan", kStart, true},
        {"abc", kStart, true},
        {"", kStart, true},
        {"17e11", 1.7e12 + 1, false},
        {std::nullopt, kStart, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integrity::check_due(c.marker, c.now), c.due) << c.marker.value_or("(none)");
    }
}

TEST(IntegrityScheduleTest, ListsPinnedFilesUnderTheirNamesAndLeavesOutEscapes) {
    const auto pinned = [](std::string sha256) {
        FileEntry entry;
        entry.sha256 = std::move(sha256);
        return entry;
    };
    // Entries without a SHA-256 (missing for n.jar, empty for p.zip) are left out, and so is c.txt
    // although it has one. Mods are looked up under the zm_ prefix they have on disk: a/b.jar
    // becomes a/zm_b.jar, while zm_c.jar is not prefixed twice.
    FileManifest manifest;
    manifest.client.emplace();
    manifest.client->sha256 = "C";
    manifest.libraries.insert_or_assign("org/x/y.jar", pinned("L"));
    manifest.libraries.insert_or_assign("../escape.jar", pinned("E"));
    manifest.natives.insert_or_assign("n.jar", FileEntry{"only-sha1", std::nullopt, 0});
    manifest.mods.insert_or_assign("a/b.jar", pinned("M1"));
    manifest.mods.insert_or_assign("zm_c.jar", pinned("M2"));
    manifest.mods.insert_or_assign("/abs.jar", pinned("M3"));
    manifest.resourcepacks.insert_or_assign("p.zip", pinned(""));
    manifest.config.insert_or_assign("c.txt", pinned("X"));
    const fs::path d = "/d", g = "/g";
    // Compared as a vector, so order counts: client, libraries, then mods as inserted. "/abs.jar"
    // stays inside the mods folder as zm_abs.jar, whereas "../escape.jar" is dropped.
    const std::vector<integrity::CheckItem> expected = {
        {d / "client/client.jar", "C"}, {d / "libraries/org/x/y.jar", "L"},
        {g / "mods/a/zm_b.jar", "M1"},  {g / "mods/zm_c.jar", "M2"},
        {g / "mods/zm_abs.jar", "M3"},
    };
    EXPECT_EQ(integrity::expected_files(manifest, d, g), expected);
}

class IntegrityRunTest : public StageTest {};

// Nothing before seven days; at seven days the damaged library and mod are
// removed by the check and brought back by their stages in the same run, and
// the marker holds the run's start.
TEST_F(IntegrityRunTest, AWeekAfterTheLastCheckDamagedFilesAreReplacedInThatRun) {
    const auto& build = demo_build();
    build.serve(server_);
    const fs::path root = dir_ / "root";
    ASSERT_TRUE(build.write_synced_tree(root, kLayout));
    zm_test::write_file(root / "data/.start_command", "{}");
    zm_test::write_file(root / "data" / integrity::kMarker, "1700000000000");
    const std::vector<fs::path> paths = {
        root / "data/libraries/com/google/code/gson/gson/2.10.1/gson-2.10.1.jar",
        root / "game/mods/zm_modmenu-11.0.2.jar"};
    std::vector<std::string> intact, damaged;
    for (const fs::path& path : paths) {
        std::string bytes = zm_test::read_file(path);
        intact.push_back(bytes);
        // Flipping one bit keeps the file's size, so only a digest can reveal the damage.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
        zm_test::write_file(path, bytes);
        damaged.push_back(std::move(bytes));
    }
    const auto contents = [&paths] {
        std::vector<std::string> now;
        for (const fs::path& path : paths) now.push_back(zm_test::read_file(path));
        return now;
    };

    std::int64_t now = kStart + 7 * 24 * kHour - kHour;
    // The clock reads the variable by reference, so assigning to now later moves this same session
    // forward.
    auto session = session_with(root, {.clock = [&now] { return now; }});
    ASSERT_TRUE(run([session]() -> zm_rt::Awaitable<Outcome> {
        auto manifest = co_await session->manifest();
        if (!manifest) co_return std::unexpected(std::move(manifest.error()));
        co_return co_await integrity::run_scheduled_check(session, std::move(*manifest));
    }));
    EXPECT_EQ(contents(), damaged);
    EXPECT_TRUE(reports().empty());
    // A run that was not due must leave the marker alone; rewriting it would push the next check a
    // week further at every start.
    EXPECT_EQ(zm_test::read_file(root / "data" / integrity::kMarker), "1700000000000");

    // The run's stages that own these files; the others have nothing to do here.
    now = kStart + 7 * 24 * kHour;
    auto stages = pipeline::default_stages();
    stages.client = stages.natives = stages.assets = stages.java = {};
    // Drops the first run's log lines, so the message awaited below can only come from this run.
    zm_test::LogCapture::instance().clear();
    ASSERT_TRUE(run([&]() -> zm_rt::Awaitable<Outcome> {
        co_return co_await pipeline::run_stages(std::move(stages), session, JavaReady::known(true),
                                                "", false, pipeline::no_addon_step());
    }));
    EXPECT_EQ(contents(), intact);
    EXPECT_EQ(zm_test::read_file(root / "data" / integrity::kMarker), std::to_string(now));
    EXPECT_FALSE(zm_test::LogCapture::instance()
                     .wait_for("[Integrity] Scheduled check complete, removed 2 file(s)")
                     .empty());
}

TEST_F(IntegrityRunTest, ACancelledCheckKeepsTheOldMarker) {
    const auto& build = demo_build();
    build.serve(server_);
    const fs::path root = dir_ / "root";
    fs::create_directories(root / "data");
    // Five milliseconds after the epoch, so the check is long due and only the cancellation can
    // stop it.
    zm_test::write_file(root / "data" / integrity::kMarker, "5");
    zm_rt::CancellationToken core;
    auto session = session_with(root, {}, core);
    // Cancelled after the session took the token and before anything runs. The error may come from
    // the manifest or from the check, and both reach the outcome.
    core.cancel();
    auto outcome = run([session]() -> zm_rt::Awaitable<Outcome> {
        auto manifest = co_await session->manifest();
        if (!manifest) co_return std::unexpected(std::move(manifest.error()));
        co_return co_await integrity::run_scheduled_check(session, std::move(*manifest));
    });
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(std::holds_alternative<SyncError::Cancelled>(outcome.error().reason));
    EXPECT_EQ(zm_test::read_file(root / "data" / integrity::kMarker), "5");
}

}  // namespace
}  // namespace zm_sync::testing

/*
 * Checks the clean-up of managed files in a mods folder, the encoding of URI components, and the
 * relays that thin out download progress. The clean-up test works on real files in a temporary
 * directory and compares the names left afterwards. The relay tests drive time by hand through one
 * shared counter, so every throttling interval and speed below is exact and no test sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "progress_relay.h"
#include "zm_addons/service.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_addons::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Directory iteration has no fixed order; collecting into a set lets the tests compare contents
// alone.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(RemoveStaleFiles, DeletesOnlyUnclaimedManagedNames) {
    zm_test::TempDir mods;
    // Two of these should go: the unclaimed zm_addon_old.jar and the bare prefix "zm_addon_". The
    // others lack the prefix, differ from it in case, or are claimed.
    for (const char* name : {"zm_addon_keep.jar", "zm_addon_old.jar", "zm_addon_", "zm_sync.jar",
                             "player.jar", "ZM_ADDON_case.jar"}) {
        zm_test::write_file(mods / name, "x");
    }
    // The inner directory keeps this one from being empty, so removing it fails and the failure
    // has to be logged without stopping the clean-up.
    fs::create_directories(mods / "zm_addon_dir.jar" / "inside");
    zm_test::LogCapture::instance().clear();

    remove_stale_files(mods.path(), {"zm_addon_keep.jar"});

    EXPECT_EQ(names_in(mods.path()),
              (std::set<std::string>{"zm_addon_keep.jar", "zm_sync.jar", "player.jar",
                                     "ZM_ADDON_case.jar", "zm_addon_dir.jar"}));
    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(log.wait_for("[IPC] Removed stale addon file: ", 2).size(), 2u);
    EXPECT_EQ(log.wait_for("[IPC] Failed to remove stale addon zm_addon_dir.jar: ").size(), 1u);

    remove_stale_files(mods / "missing", {});  // nothing to open: silent
}

TEST(EncodeUriComponent, KeepsTheUnreservedSetAndEncodesEveryOtherByte) {
    EXPECT_EQ(encode_uri_component(""), "");
    EXPECT_EQ(encode_uri_component("Az09-_.!~*'()"), "Az09-_.!~*'()");
    EXPECT_EQ(encode_uri_component("my mod Ж.jar"), "my%20mod%20%D0%96.jar");
    EXPECT_EQ(encode_uri_component("a/b?c#d%&+"), "a%2Fb%3Fc%23d%25%26%2B");
}

// A clock that moves only when told.
struct ManualClock {
    // Held by pointer so that a clock already handed to a relay or meter sees later calls of
    // advance; a plain value would be frozen in the lambda's copy.
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
    SteadyClock clock() const {
        return [ms = ms] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*ms));
        };
    }
    void advance(std::chrono::milliseconds by) { *ms += by.count(); }
};

TEST(InstallRelay, ReportsFirstThenEvery200msAndAlwaysPast99) {
    ManualClock clock;
    clock.advance(10s);
    std::vector<std::pair<unsigned, double>> reports;
    auto meter = make_meter(clock.clock());
    // One MiB of four was done before this file, so the percentage is (1 MiB + the file's bytes) /
    // 4 MiB: 25 at the start, 50 after one more MiB, 100 after three. The engine's own third
    // argument (0, 33, 100) is not used while the total is known.
    auto relay = relay_file_progress(
        clock.clock(), meter,
        [&](std::uint8_t percent, double speed) { reports.emplace_back(percent, speed); },
        /*done_before=*/1048576, /*total=*/4 * 1048576);

    relay(0, 3 * 1048576, 0);  // first call: reported
    clock.advance(100ms);
    relay(1048576 / 2, 3 * 1048576, 17);  // within 200 ms: held back
    clock.advance(500ms);
    relay(1048576, 3 * 1048576, 33);       // reported, with a speed sample
    // The clock has not moved since the previous report, so only the percentage lets this one
    // through.
    relay(3 * 1048576, 3 * 1048576, 100);  // past 99: never held back

    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].first, 25u);
    EXPECT_EQ(reports[1].first, 50u);
    EXPECT_DOUBLE_EQ(reports[1].second, 2.0 / 0.6);  // 2 MiB counted from 0, in 600 ms
    EXPECT_EQ(reports[2].first, 100u);

    // With no sizes known the engine's own percentage is passed on.
    std::vector<unsigned> unsized;
    auto bare = relay_file_progress(
        clock.clock(), make_meter(clock.clock()),
        [&](std::uint8_t percent, double) { unsized.push_back(percent); }, 0, 0);
    bare(10, 40, 25);
    EXPECT_EQ(unsized, std::vector<unsigned>{25});
}

TEST(InstallPercent, RoundsHalfAwayFromZero) {
    // An empty total counts as finished, which also avoids a division by zero.
    EXPECT_EQ(install_percent(0, 0), 100u);
    EXPECT_EQ(install_percent(1, 200), 1u);  // 0.5
    EXPECT_EQ(install_percent(1, 3), 33u);
    EXPECT_EQ(install_percent(5, 5), 100u);
}

TEST(ReconcileRelay, ReportsEvery500msWithTheRemainingTime) {
    ManualClock clock;
    std::vector<ReconcileProgress> reports;
    // The calls fall at 0, 300 and 1000 ms; the second is under 500 ms after the first and is
    // dropped.
    auto relay = relay_reconcile_progress(clock.clock(), "Обновление дополнения: a.jar",
                                          [&](ReconcileProgress p) { reports.push_back(p); });
    relay(0, 4 * 1048576, 0);
    clock.advance(300ms);
    relay(1048576, 4 * 1048576, 25);  // held back
    clock.advance(700ms);
    relay(2 * 1048576, 4 * 1048576, 50);

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].percent, 0);
    // The speed is present and zero here; an absent one would fail the comparison. At zero speed
    // no remaining time can be worked out, so that member stays empty.
    EXPECT_EQ(reports[0].speed, 0.0);
    EXPECT_FALSE(reports[0].eta_seconds);
    EXPECT_EQ(reports[0].title, "Обновление дополнения: a.jar");
    EXPECT_DOUBLE_EQ(*reports[1].speed, 2.0);  // one sample: 2 MiB in 1 s
    ASSERT_TRUE(reports[1].eta_seconds);
    // 2 MiB are left at 2 MiB/s, hence one second.
    EXPECT_DOUBLE_EQ(*reports[1].eta_seconds, 1.0);
}

}  // namespace
}  // namespace zm_addons::service

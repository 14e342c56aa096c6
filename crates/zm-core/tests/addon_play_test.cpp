// The sync's add-on stage in a real Play: the installed add-ons brought in
// line with the signed list, and what a shut-down or an install does to it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "play_fixture.h"
#include "zm_addons/state.h"
#include "zm_test/demo/addons.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
namespace demo = zm_test::demo;
using testing::kApiHost;
using testing::Play;
using testing::wait_future;
using zm_addons::state::AddonsState;

// Adds to the Play fixture an installation that disagrees with the signed list, and a way to
// freeze one download halfway through the stage. Both helpers have to run before the launch, since
// the stage reads the disk and asks the server while the launch is in progress.
class AddonPlay : public Play {
  protected:
    fs::path mods() const { return game_dir() / "mods"; }
    fs::path state_file() const {
        return config_.dirs.launcher_dir / zm_addons::state::kStateFileName;
    }

    // "shaders" and a withdrawn add-on installed; the shaders' own jar edited.
    void install_two() {
        // The record and the disk are made wrong in different ways, so that a test can tell a
        // rewritten record, a replaced jar and an untouched jar apart.
        const auto shaders = demo::demo_addons()[0];
        AddonsState state;
        auto record = zm_addons::state::InstalledAddon{};
        record.slug = "shaders";
        record.name = "old name";
        for (const auto& jar : shaders.jars) {
            // Size 1 and the text "stale" match no real jar, so a correct record afterwards proves
            // that the stage rewrote it.
            record.files.push_back({jar.file_name, 1, "stale"});
            // On disk a jar carries the prefix "zm_addon_", while the record keeps the bare name:
            // iris-demo.jar is stored as zm_addon_iris-demo.jar.
            zm_test::put_file(mods() / ("zm_addon_" + jar.file_name), jar.bytes);
        }
        // The demo list has no add-on with this slug, so its record and its prefixed jar are due
        // for removal.
        state.entries.emplace_back(
            "withdrawn", zm_addons::state::InstalledAddon{
                             "withdrawn", "W", "", "", "", "", {{"gone.jar", 1, ""}}, {}});
        state.entries.emplace_back("shaders", record);
        zm_test::put_file(state_file(), zm_addons::state::state_text(state));
        // This must follow the loop above, which wrote the true bytes. It spoils one jar and
        // leaves sodium-demo.jar intact.
        zm_test::write_file(mods() / "zm_addon_iris-demo.jar", "edited by the player");
        zm_test::write_file(mods() / "zm_addon_gone.jar", "x");
        // It has the recorded name but no prefix, so it belongs to the player and removing the
        // add-on must not touch it.
        zm_test::write_file(mods() / "gone.jar", "a plain copy stays");
        // A start command saved by an earlier start: the sync keeps foreign mods.
        zm_test::put_file(data_dir() / ".start_command", "saved");
    }

    // The next request for `path` waits, once it has said so, until released.
    struct HeldDownload {
        // The handler sets this one and the test sets the other. A promise takes a value once, so
        // a second request for the same path would throw in the handler.
        std::promise<void> arrived;
        std::promise<void> release;
        // Initialised from the promise above, so it has to be declared after it.
        std::shared_future<void> released = release.get_future().share();
    };
    // The handler shares ownership of the returned object, which therefore outlives a test that
    // ends early.
    std::shared_ptr<HeldDownload> hold(const std::string& file_name, const std::string& bytes) {
        auto held = std::make_shared<HeldDownload>();
        server_.add_handler(kApiHost, demo::addon_download_path(file_name),
                            [held, bytes](const zm_test::RequestRecord&) {
                                held->arrived.set_value();
                                // The wait is bounded so that a test failing before the release
                                // cannot block the server for good. Its result is ignored: after
                                // 120 seconds the jar is sent anyway.
                                held->released.wait_for(std::chrono::seconds(120));
                                return zm_test::Response{200, bytes, {}};
                            });
        return held;
    }
};

TEST_F(AddonPlay, AnUnavailableListSkipsTheStageOnce) {
    server_.add_json(kApiHost, "/api/addons", "{}", 503);
    install_two();
    // Taken after the seeding, as the exact text that a skipped stage must leave behind.
    const std::string state_before = zm_test::read_file(state_file());

    auto played = play();

    ASSERT_TRUE(played.has_value()) << played.error().message;
    auto& log = zm_test::LogCapture::instance();
    // Waiting for the stage's timing line first lets the next check look at the log without
    // waiting itself.
    EXPECT_EQ(log.wait_for("[Perf] sync addons:").size(), 1u);
    EXPECT_EQ(log.matching("[IPC] Addon reconcile skipped (list unavailable): API request failed: "
                           "503 Service Unavailable")
                  .size(),
              1u);
    // Without a list nothing can be called withdrawn or edited, so even the jar that the other
    // tests see removed has to survive.
    EXPECT_EQ(zm_test::read_file(state_file()), state_before);
    EXPECT_EQ(zm_test::read_file(mods() / "zm_addon_iris-demo.jar"), "edited by the player");
    EXPECT_TRUE(fs::exists(mods() / "zm_addon_gone.jar"));
}

TEST_F(AddonPlay, WithdrawnAddonsGoAndEditedJarsComeBack) {
    install_two();
    const auto shaders = demo::demo_addons()[0];

    auto played = play();

    ASSERT_TRUE(played.has_value()) << played.error().message;
    EXPECT_EQ(zm_test::read_file(mods() / "zm_addon_iris-demo.jar"), shaders.jars[0].bytes);
    EXPECT_FALSE(fs::exists(mods() / "zm_addon_gone.jar"));
    EXPECT_TRUE(fs::exists(mods() / "gone.jar"));
    // The intact shared jar was only checked.
    EXPECT_EQ(api_requests(demo::addon_download_path("sodium-demo.jar")), 0);
    const auto state = zm_addons::state::load_state(config_.dirs.launcher_dir);
    // One entry left means that the withdrawn add-on lost its record as well as its jar.
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries[0].second.name, "Шейдеры");
    // The seeded size was 1; the record now holds the real 49152 bytes.
    EXPECT_EQ(state.entries[0].second.files[0].size, 48 * 1024);

    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(
        log.wait_for("[IPC] Installed addon 'withdrawn' no longer on backend — removed").size(),
        1u);
    EXPECT_EQ(log.wait_for("[IPC] Reconciled addon file: iris-demo.jar").size(), 1u);
    EXPECT_TRUE(log.matching("[IPC] Addon reconcile skipped").empty());
    int stage_reports = 0;
    for (const auto& p : progress_reports()) {
        if (p.detail != "Обновление дополнения: iris-demo.jar") continue;
        ++stage_reports;
        EXPECT_EQ(p.phase, LaunchPhase::InstallingMods);
    }
    // A lower bound, because one download may report its progress several times under the same
    // text.
    EXPECT_GE(stage_reports, 1);
    end_game();
}

TEST_F(AddonPlay, AShutDownDuringAnAddonDownloadCancelsTheLaunch) {
    install_two();
    // The head is sent and the body stalls for 120 seconds, so the shut-down meets a transfer that
    // has already begun.
    zm_test::Fault stall;
    stall.stall_after_head = std::chrono::seconds(120);
    server_.set_fault(kApiHost, demo::addon_download_path("iris-demo.jar"), stall);
    LaunchRequest request;
    request.username = "Steve";
    request.ram = 512;
    auto launched = core_->launch_game(request);
    // The stage names the jar before its download starts; the body never comes.
    bool updating = false;
    // Other events are passed over. The time limit applies to each wait, so a silent core fails
    // the test instead of hanging it.
    while (!updating) {
        auto e = events_.recv_for(std::chrono::milliseconds(testing::kLaunchWait));
        ASSERT_TRUE(e.has_value());
        const auto* p = std::get_if<event::LaunchProgress>(&*e);
        updating = p != nullptr && p->detail == "Обновление дополнения: iris-demo.jar";
    }

    (void)core_->shutdown(ShutdownReason::WindowClosed);
    const auto result = wait_future(std::move(launched));

    ASSERT_FALSE(result.has_value());
    // A cancelled launch has its own kind and must not look like a failure, neither in the log nor
    // in the progress phases.
    EXPECT_TRUE(result.error().kind.is(CommandErrorCode::Cancelled));
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("[IPC] Launch failed").empty());
    for (const auto& p : progress_reports()) EXPECT_NE(p.phase, LaunchPhase::Failed);
}

TEST_F(AddonPlay, AnInstallRequestedDuringTheStageWaitsForIt) {
    install_two();
    auto held = hold("iris-demo.jar", demo::demo_addons()[0].jars[0].bytes);
    LaunchRequest request;
    request.username = "Steve";
    request.ram = 512;
    auto launched = core_->launch_game(request);
    // Once the request has arrived the stage is in the middle of its work and has already fetched
    // the list.
    ASSERT_EQ(held->arrived.get_future().wait_for(testing::kLaunchWait), std::future_status::ready);
    // Counted while the stage is held, so the one extra request expected below belongs to the
    // install.
    const int list_requests = api_requests("/api/addons");

    // The install is requested before the release. In the other order the stage might already be
    // over and the test would prove nothing.
    auto installed = core_->install_addon("minimap");
    held->release.set_value();

    ASSERT_TRUE(wait_future(std::move(installed)).has_value());
    ASSERT_TRUE(wait_future(std::move(launched), testing::kLaunchWait).has_value());
    EXPECT_EQ(api_requests("/api/addons"), list_requests + 1);
    const auto lines = zm_test::LogCapture::instance().lines();
    // Gives the index of the first log line containing the text, or -1 if there is none.
    const auto at = [&](const std::string& needle) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(needle) != std::string::npos) return static_cast<long>(i);
        }
        return -1L;
    };
    // Needed because a missing line gives -1, which would pass the comparison below. A missing
    // install line fails that comparison by itself.
    EXPECT_GE(at("[IPC] Reconciled addon file: iris-demo.jar"), 0);
    EXPECT_LT(at("[IPC] Reconciled addon file: iris-demo.jar"),
              at("[IPC] Addon file installed: zm_addon_minimap-demo.jar"));
    end_game();
}

}  // namespace
}  // namespace zm_core

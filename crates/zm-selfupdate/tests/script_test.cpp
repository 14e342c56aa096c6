#include "zm_selfupdate/script.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "update_test_support.h"

namespace zm_selfupdate {
namespace {

using namespace testing;

TEST(UpdateScriptText, MatchesGoldenFile) {
    ScriptValues values;
    values.temp_dir = "/private/var/folders/T/zelmora-launcher-update-1700000000000";
    values.dmg = values.temp_dir / "Zelmora-Launcher.dmg";
    values.dest = "/Users/o'neil/Applications/Zelmora Launcher.app";
    values.script = values.temp_dir / "update-macos.sh";
    values.launcher_pid = 4242;
    const std::string expected =
        zm_test::read_file(fs::path(ZM_SELFUPDATE_GOLDEN_DIR) / "update-macos.sh");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(render_update_script(values, UpdateTools()), expected);
}

// The script run for real under bash, with recording stand-ins for the macOS
// tools, on an installed bundle and an update directory whose paths hold
// spaces and apostrophes.
class UpdateScriptRun : public ::testing::Test {
  protected:
    void SetUp() override {
        plant_bundle(dest_, "old");
        put(dmg_, "dmg");
    }

    ScriptRun run(const StubTools& stubs, std::uint32_t pid = kGonePid,
                  std::uint32_t exit_wait_checks = 100, std::uint32_t relaunch_wait_checks = 1200) {
        ScriptValues values;
        values.exit_wait_checks = exit_wait_checks;
        values.relaunch_wait_checks = relaunch_wait_checks;
        values.dmg = dmg_;
        values.dest = dest_;
        values.temp_dir = update_dir_;
        values.script = script_;
        values.launcher_pid = pid;
        put(script_, render_update_script(values, stubs.tools()), fs::perms(0755));
        return run_bash(script_);
    }

    zm_test::TempDir root_;
    const fs::path apps_ = root_ / "Apps 'n' Co";
    const fs::path dest_ = apps_ / kBundleName;
    const fs::path update_dir_ = root_ / "o'tmp dir" / "zelmora-launcher-update-1";
    const fs::path dmg_ = update_dir_ / "Zelmora-Launcher.dmg";
    const fs::path script_ = update_dir_ / kUpdateScriptName;
    const fs::path image_ = root_ / "image";
};

TEST_F(UpdateScriptRun, SwapsInTheNewBundleAndCleansUp) {
    // The image's application is taken by its own name, else the first "*.app".
    for (const char* app_name : {"Zelmora Launcher.app", "Zelmora Launcher 2.1.app"}) {
        SCOPED_TRACE(app_name);
        fs::remove_all(image_);
        plant_bundle(image_ / app_name, "new");
        fs::remove_all(dest_);
        plant_bundle(dest_, "old");
        put(dmg_, "dmg");
        const StubTools stubs(root_.path(), image_);
        fs::remove(stubs.log_path());

        const ScriptRun result = run(stubs);

        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(result.output.ends_with("Update complete!\n")) << result.output;
        EXPECT_EQ(bundle_content(dest_), "new");
        EXPECT_EQ(entries(apps_), std::vector<std::string>{kBundleName});
        EXPECT_FALSE(fs::exists(update_dir_)) << "disk image, script and mount point are removed";
        const std::vector<std::string> calls = stubs.calls();
        ASSERT_EQ(calls.size(), 5u) << result.output;
        EXPECT_TRUE(calls[0].starts_with("hdiutil attach " + dmg_.string() +
                                         " -nobrowse -noautoopen -quiet -mountpoint " +
                                         update_dir_.string() + "/mnt."))
            << calls[0];
        EXPECT_TRUE(calls[1].starts_with("ditto " + update_dir_.string() + "/mnt.")) << calls[1];
        EXPECT_TRUE(calls[2].starts_with("hdiutil detach " + update_dir_.string() + "/mnt."))
            << calls[2];
        EXPECT_TRUE(
            calls[3].starts_with("xattr -cr " + apps_.string() + "/.Zelmora Launcher.app.new."))
            << calls[3];
        EXPECT_EQ(calls[4], "open -n -a " + dest_.string());
    }
}

struct FailureCase {
    const char* name;
    StubFaults faults;
    bool app_in_image;
    const char* error_line;
    bool mounted;
};

TEST_F(UpdateScriptRun, FailuresKeepTheInstalledBundle) {
    const FailureCase cases[] = {
        {"attach fails",
         {.attach_fails = true, .watch_pid = {}},
         true,
         "Error: hdiutil attach failed",
         false},
        {"no app in the image", StubFaults(), false, "Error: No .app found in DMG", true},
        {"copy fails", {.copy_fails = true, .watch_pid = {}}, true, "Error: copy failed", true},
        {"new bundle cannot be moved in: rollback",
         {.loses_new_copy = true, .watch_pid = {}},
         true,
         "Error: cannot install new version",
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(image_);
        fs::create_directories(image_);
        if (c.app_in_image) plant_bundle(image_ / kBundleName, "new");
        const StubTools stubs(root_.path(), image_, c.faults);
        fs::remove(stubs.log_path());

        const ScriptRun result = run(stubs);

        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find(std::string(c.error_line) + "\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(bundle_content(dest_), "old");
        EXPECT_EQ(entries(apps_), std::vector<std::string>{kBundleName}) << "no copy left behind";
        EXPECT_EQ(entries(update_dir_),
                  (std::vector<std::string>{"Zelmora-Launcher.dmg", kUpdateScriptName}))
            << "the mount point is removed, the disk image stays";
        EXPECT_EQ(stubs.called("hdiutil detach"), c.mounted);
        EXPECT_FALSE(stubs.called("open"));
    }
}

TEST_F(UpdateScriptRun, WaitsForTheLauncherToExit) {
    plant_bundle(image_ / kBundleName, "new");
    zm_platform::ChildSpec sleeper;
    sleeper.program = "sleep";
    sleeper.args = {"0.5"};
    auto pid = zm_platform::spawn_child(sleeper);
    ASSERT_TRUE(pid);
    // Reaped at once: a zombie would still count as running.
    std::thread reaper([pid = *pid] { (void)zm_platform::wait_child(pid); });
    const StubTools stubs(root_.path(), image_, {.watch_pid = static_cast<std::uint32_t>(*pid)});

    const ScriptRun result = run(stubs, static_cast<std::uint32_t>(*pid));
    reaper.join();

    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(stubs.called("hdiutil attach"));
    EXPECT_FALSE(stubs.called("launcher alive at attach"));
    EXPECT_EQ(bundle_content(dest_), "new");
}

// A launcher still running when the first wait runs out: the swap goes ahead,
// but the new version is started only once the old one has gone (a second
// instance would hand itself over to the old one and quit), or when the second
// wait runs out too.
TEST_F(UpdateScriptRun, StartsTheNewVersionOnlyAfterTheOldOneHasExited) {
    plant_bundle(image_ / kBundleName, "new");
    zm_platform::ChildSpec sleeper;
    sleeper.program = "sleep";
    sleeper.args = {"60"};
    auto pid = zm_platform::spawn_child(sleeper);
    ASSERT_TRUE(pid);
    const auto launcher = static_cast<std::uint32_t>(*pid);
    const StubTools stubs(root_.path(), image_, {.watch_pid = launcher});
    // The launcher exits a while after the swap (a job that does not wait would
    // start the new version meanwhile), and is reaped at once (a zombie would
    // still count as running).
    std::thread quitter([&stubs, pid = *pid] {
        (void)wait_until([&] { return stubs.called("xattr"); });
        (void)wait_until([&] { return stubs.called("open"); }, std::chrono::seconds(1));
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        (void)zm_platform::wait_child(pid);
    });

    const ScriptRun result = run(stubs, launcher, /*exit_wait_checks=*/1);
    quitter.join();

    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(bundle_content(dest_), "new");
    EXPECT_TRUE(stubs.called("launcher alive at attach")) << "the swap does not wait for the exit";
    EXPECT_TRUE(stubs.called("open -n -a"));
    EXPECT_FALSE(stubs.called("launcher alive at open"));

    // A launcher that never exits: the new version is started when the wait runs out.
    plant_bundle(dest_, "old");
    put(dmg_, "dmg");
    const auto self = static_cast<std::uint32_t>(::getpid());
    const StubTools stuck(root_.path(), image_, {.watch_pid = self});
    fs::remove(stuck.log_path());
    const ScriptRun late = run(stuck, self, /*exit_wait_checks=*/1, /*relaunch_wait_checks=*/2);
    EXPECT_EQ(late.exit_code, 0) << late.output;
    EXPECT_EQ(bundle_content(dest_), "new");
    EXPECT_TRUE(stuck.called("launcher alive at open"));
}

}  // namespace
}  // namespace zm_selfupdate

// The uninstall dialog on the real core and real files: a folder that cannot be
// removed fails the uninstall, the dialog says so and unlocks, and the launcher
// stays; once the folder is free, the same dialog uninstalls and quits.
#include <gtest/gtest.h>

#include <QObject>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "../shell/core_config.h"
#include "../shell/spin.h"
#include "event_pump.h"
#include "modals/uninstall.h"
#include "views_support.h"
#include "zm_core/core_service.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"
#include "zm_test/undeletable.h"

namespace zm_ui::views::testing {
namespace {

namespace fs = std::filesystem;
using zm_ui::testing::spin_until;

// A development core over an installation in a temporary home: game files, a
// folder in the game that will be protected, and the launcher's settings.
// Made before the views' fixture, which hands it to the stores.
struct InstalledCore {
    InstalledCore() {
        auto config = zm_ui::testing::dev_core_config(home.path());
        // Its own temporary folder, to see whether a deferred removal was scheduled.
        config.dirs.temp_dir = home.path() / "tmp";
        fs::create_directories(config.dirs.temp_dir);
        dirs = config.dirs;
        zm_test::put_file(dirs.game_dir / "versions" / "client.jar", "jar");
        zm_test::put_file(stuck() / "level.dat", "world");
        zm_test::put_file(dirs.launcher_dir / "settings.json", "{}");
        auto started = zm_core::CoreService::start(std::move(config));
        if (started) core.emplace(std::move(*started));
    }
    ~InstalledCore() {
        if (core) core->stop();
    }
    std::shared_ptr<zm_core::LauncherBackend> backend() { return core ? core->backend() : nullptr; }
    fs::path stuck() const { return dirs.game_dir / "stuck"; }

    zm_test::TempDir home;
    zm_paths::AppDirs dirs;
    std::optional<zm_core::CoreService> core;
};

class ViewsUninstallOnTheCore : protected InstalledCore, public ViewsTest {
  protected:
    ViewsUninstallOnTheCore() : ViewsTest(backend()) {}
    void SetUp() override {
        ASSERT_TRUE(core.has_value());
        zm_test::LogCapture::instance().clear();
        quits_seen_ = backend()->subscribe_events();
        event_pump(app(), backend()->subscribe_events());
    }

    std::string status_text() {
        const auto& status = static_cast<modals::uninstall::UninstallModal&>(
                                 root().modals().dialog(ModalKind::Uninstall))
                                 .status();
        return status.value_or("");
    }
    // Quit commands the core has sent so far (on a subscription of the test's own).
    int quits_sent() {
        while (auto next = quits_seen_.try_recv()) {
            const auto* command = std::get_if<zm_core::event::WindowCommand>(&*next);
            if (command && command->action == zm_core::WindowAction::Quit) ++quits_;
        }
        return quits_;
    }
    bool deferred_removal_scheduled() {
        for (const auto& entry : fs::directory_iterator(dirs.temp_dir))
            if (entry.path().filename().string().starts_with("zm-uninstall-")) return true;
        return false;
    }

    zm_core::EventReceiver quits_seen_;
    int quits_ = 0;
};

TEST_F(ViewsUninstallOnTheCore, AFailedRemovalUnlocksTheDialogAndTheLauncherStays) {
    auto guard = zm_test::make_undeletable(stuck());
    if (!guard) GTEST_SKIP() << "this machine cannot protect a folder from its user";
    auto& log = zm_test::LogCapture::instance();

    // The core may answer within the click: whether the dialog locked is watched.
    bool locked = false;
    QObject::connect(&overlay(), &Store::changed, &canvas(),
                     [&] { locked = locked || overlay().uninstall_running(); });
    open({ModalKind::Uninstall});
    click("uninstall-all-btn");
    ASSERT_TRUE(spin_until([&] { return !overlay().uninstall_running(); }));
    settle();
    EXPECT_TRUE(locked);

    // The core's words after "Ошибка: ", and the dialog usable again.
    const std::string left = dirs.data_dir.string();
    EXPECT_EQ(status_text(), "Ошибка: Не удалось удалить: " + left);
    EXPECT_TRUE(canvas().bounds_of("uninstall-status").has_value());
    EXPECT_EQ(log.wait_for("[IPC] Uninstall incomplete, not quitting: " + left).size(), 1u);
    EXPECT_EQ(log.wait_for("[UI] Uninstall failed: Не удалось удалить: " + left).size(), 1u);
    EXPECT_TRUE(log.matching("Uninstall done").empty());
    // No quit was sent or acted on, and nothing waits to remove the launcher after exit.
    EXPECT_EQ(quits_sent(), 0);
    EXPECT_FALSE(app().windows().quit_requested);
    EXPECT_EQ(platform_.count("terminate_app"), 0);
    EXPECT_FALSE(deferred_removal_scheduled());
    EXPECT_EQ(zm_test::read_file(stuck() / "level.dat"), "world");
    EXPECT_TRUE(fs::exists(dirs.launcher_dir / "settings.json"));
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Uninstall});

    // The folder is freed and the other choice taken: this time the core
    // removes the game, keeps the settings and has the launcher quit, through
    // the same events the failure sent none of.
    guard.reset();
    click("uninstall-keep-btn");
    EXPECT_TRUE(overlay().uninstall_running());
    ASSERT_TRUE(spin_until([&] { return platform_.count("terminate_app") == 1; }));
    EXPECT_EQ(quits_sent(), 1);
    EXPECT_TRUE(overlay().uninstall_running()) << "locked until the end";
    EXPECT_FALSE(fs::exists(dirs.data_dir));
    EXPECT_TRUE(fs::exists(dirs.launcher_dir / "settings.json"));
    EXPECT_FALSE(deferred_removal_scheduled());
}

}  // namespace
}  // namespace zm_ui::views::testing

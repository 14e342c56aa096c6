// The settings store's saves against the real core.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "../shell/core_config.h"
#include "../shell/fake_platform.h"
#include "../shell/spin.h"
#include "modals/settings/commands.h"
#include "zm_build/build_config.h"
#include "zm_core/core_service.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/app_context.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;

TEST(SettingsWithTheCore, TheLaterOfTwoSavesInARowIsOnDisk) {
    zm_test::TempDir home;
    auto config = dev_core_config(home.path());
    auto core = zm_core::CoreService::start(std::move(config));
    ASSERT_TRUE(core) << core.error();

    FakePlatform platform;
    draw::VirtualTime time;
    {
        // The app lives in this inner block so that its stores, which use the core's backend, are
        // gone before the core is stopped.
        AppContext app(platform, time);
        create_stores(app, core->backend());
        auto& settings = *app.stores().settings;
        auto load = settings.load();
        ASSERT_TRUE(spin_until([&] { return settings.loaded(); }));

        // Both versions start from the loaded settings and share ram 3072. Only the username
        // differs, so it tells which save was written last.
        zm_core::Settings older = settings.saved();
        older.username = "Alex";
        older.ram = 3072;
        zm_core::Settings newer = older;
        newer.username = "Steve";
        // Both saves are started before either is waited for, so they overlap as two quick clicks
        // on Save would.
        auto first = state::settings::save_task(app, older);
        auto second = state::settings::save_task(app, newer);
        ASSERT_TRUE(spin_until([&] { return first.done() && second.done(); }));

        // The check must prove what is on disk. Since the store's values are blanked, "Steve" and
        // 3072 can only come back through this second read.
        auto reread = settings.load();
        settings.apply_loaded(zm_core::Settings{}, 0);  // forget what the store holds
        ASSERT_TRUE(spin_until([&] { return reread.done(); }));
        EXPECT_EQ(settings.saved().username, "Steve");
        EXPECT_EQ(settings.saved().ram, 3072u);
    }
    core->stop();
}

// The settings dialog's folder commands against the real core and real files.
class SettingsFoldersWithTheCore : public ::testing::Test {
  protected:
    void SetUp() override {
        auto config = dev_core_config(home_.path());
        // Copied before the config is moved into the core, because its contents cannot be relied
        // on afterwards.
        launcher_dir_ = config.dirs.launcher_dir;
        auto started = zm_core::CoreService::start(std::move(config));
        ASSERT_TRUE(started) << started.error();
        core_.emplace(std::move(*started));
        app_ = std::make_unique<AppContext>(platform_, time_);
        create_stores(*app_, core_->backend());
        auto load = settings().load();
        ASSERT_TRUE(spin_until([&] { return settings().loaded(); }));
    }
    // The app goes first, since its stores still use the core's backend. The core is missing when
    // SetUp() failed to start it, and TearDown() runs even then.
    void TearDown() override {
        app_.reset();
        if (core_) core_->stop();
    }

    state::settings::SettingsStore& settings() { return *app_->stores().settings; }
    state::overlay::OverlayStore& overlay() { return *app_->stores().overlay; }
    std::filesystem::path settings_file() const { return launcher_dir_ / "settings.json"; }
    // Answers the chooser (when one opens) and confirms.
    void choose_and_confirm(std::optional<std::string> path) {
        if (path) {
            // The commands run asynchronously, so the chooser and the question appear only after
            // some turns of the event loop.
            ASSERT_TRUE(spin_until([&] { return !platform_.open_choosers.empty(); }));
            platform_.answer_chooser(std::move(path));
        }
        ASSERT_TRUE(spin_until([&] { return overlay().pending_confirm().has_value(); }));
        overlay().answer_pending(true);
    }

    // Members are destroyed in reverse order: the app goes first and the temporary folder last, so
    // nothing that uses the files outlives them.
    zm_test::TempDir home_;
    std::filesystem::path launcher_dir_;
    FakePlatform platform_;
    draw::VirtualTime time_;
    std::optional<zm_core::CoreService> core_;
    std::unique_ptr<AppContext> app_;
};

// A Save while the core moves the game: the file names the new folder after both.
TEST_F(SettingsFoldersWithTheCore, ASaveDuringAChangeKeepsTheNewFolder) {
    const std::string target = (home_.path() / "Games" / "zm").string();
    // The draft is opened while the old folder is still set. Committing it later must save the new
    // memory size without writing that old folder back.
    settings().begin_edit();
    settings().set_draft_ram(3072);
    modals::settings::change_game_dir(*app_);
    choose_and_confirm(target);
    // Waiting for the running change makes the commit fall inside it; an earlier commit would be
    // finished before the conflict could arise.
    ASSERT_TRUE(spin_until([&] { return settings().folder_change_running(); }));
    settings().commit();
    ASSERT_TRUE(spin_until([&] { return settings().saved_until().has_value(); }));
    EXPECT_EQ(settings().saved().game_dir, target);
    // The file itself is read, because the store could hold the right values while the disk does
    // not.
    const auto written = nlohmann::json::parse(zm_test::read_file(settings_file()));
    EXPECT_EQ(written.value("gameDir", ""), target);
    EXPECT_EQ(written.value("ram", 0), 3072);
    EXPECT_TRUE(platform_.shown_boxes.empty());
}

// A reset the core cannot write keeps the custom folder everywhere.
TEST_F(SettingsFoldersWithTheCore, AResetThatCannotWriteChangesNothing) {
    const std::string target = (home_.path() / "Games" / "zm").string();
    modals::settings::change_game_dir(*app_);
    choose_and_confirm(target);
    // A custom folder must be in place first, or the failed reset below would have nothing to
    // keep.
    ASSERT_TRUE(spin_until([&] { return settings().saved().game_dir == target; }));
    const std::string before = zm_test::read_file(settings_file());
    // A folder in the temporary file's place stops the write, also for root.
    std::filesystem::create_directories(settings_file().string() + ".tmp/blocker");

    // An open draft holds its own copy of the folder, so the test can check that the failed reset
    // leaves this copy alone as well.
    settings().begin_edit();
    modals::settings::reset_game_dir(*app_);
    // A reset asks for no folder, so only the question is answered.
    choose_and_confirm(std::nullopt);
    ASSERT_TRUE(spin_until([&] { return !platform_.shown_boxes.empty(); }));
    const std::string text = platform_.shown_boxes.back().text;
    // rfind with start position 0 matches only at the beginning, so this checks the prefix of the
    // message.
    EXPECT_EQ(text.rfind("Ошибка: ", 0), 0u) << text;
    // The message names the temporary file, which shows that the reset failed at the blocked write
    // and not for some other reason.
    EXPECT_NE(text.find("settings.json.tmp"), std::string::npos) << text;
    EXPECT_EQ(settings().saved().game_dir, target);
    EXPECT_EQ(settings().draft()->game_dir, target);
    // Saved value, draft, file text and folder are each compared, since a partly applied reset
    // could change one and leave the others.
    EXPECT_EQ(zm_test::read_file(settings_file()), before);
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

}  // namespace
}  // namespace zm_ui::testing

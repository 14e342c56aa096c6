// The settings store's saves against the real core.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "../shell/fake_platform.h"
#include "../shell/spin.h"
#include "zm_build/build_config.h"
#include "zm_core/core_service.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/app_context.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;

TEST(SettingsWithTheCore, TheLaterOfTwoSavesInARowIsOnDisk) {
    zm_test::TempDir home;
    zm_core::CoreConfig config;
    config.dirs = zm_paths::app_dirs_from(
                      [&](const char* name) -> std::optional<std::string> {
                          if (std::string_view(name) == "HOME") return home.path().string();
                          return std::nullopt;
                      },
                      std::nullopt)
                      .value();
    config.deployment = zm_build::compiled_deployment();
    config.user_agent = "Zelmora-Launcher/test";
    config.auto_update = false;
    auto core = zm_core::CoreService::start(std::move(config));
    ASSERT_TRUE(core) << core.error();

    FakePlatform platform;
    draw::VirtualTime time;
    {
        AppContext app(platform, time);
        create_stores(app, core->backend());
        auto& settings = *app.stores().settings;
        auto load = settings.load();
        ASSERT_TRUE(spin_until([&] { return settings.loaded(); }));

        zm_core::Settings older = settings.saved();
        older.username = "Alex";
        older.ram = 3072;
        zm_core::Settings newer = older;
        newer.username = "Steve";
        auto first = state::settings::save_task(app, older);
        auto second = state::settings::save_task(app, newer);
        ASSERT_TRUE(spin_until([&] { return first.done() && second.done(); }));

        auto reread = settings.load();
        settings.apply_loaded(zm_core::Settings{}, 0);  // forget what the store holds
        ASSERT_TRUE(spin_until([&] { return reread.done(); }));
        EXPECT_EQ(settings.saved().username, "Steve");
        EXPECT_EQ(settings.saved().ram, 3072u);
    }
    core->stop();
}

}  // namespace
}  // namespace zm_ui::testing

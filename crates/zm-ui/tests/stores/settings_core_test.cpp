// The settings store's saves against the real core.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "../shell/core_config.h"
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
    auto config = dev_core_config(home.path());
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

// The add-ons dialog as a player meets it: the signed demo list from the
// fixture server through the real core, an install whose button fills from the
// core's progress events, a removal, and the offline list when the server is
// down.
#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "../shell/core_config.h"
#include "../shell/spin.h"
#include "event_pump.h"
#include "views_support.h"
#include "zm_core/core_service.h"
#include "zm_paths/read.h"
#include "zm_test/demo/addons.h"
#include "zm_test/fixture_server.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/state/addons.h"

namespace zm_ui::views::testing {
namespace {

using state::addons::AddonListState;
using zm_ui::testing::spin_until;

constexpr const char* kApiHost = "launcher.zelmora.test";

// A development core whose launcher API is the fixture server with the demo
// add-ons; made before the views' fixture, which hands it to the stores.
struct DemoCore {
    DemoCore() {
        zm_test::demo::serve_addons(server, zm_test::demo::demo_addons());
        auto config = zm_ui::testing::dev_core_config(home.path());
        mods = config.dirs.game_dir / "mods";
        std::filesystem::create_directories(config.dirs.launcher_dir);
        std::filesystem::create_directories(mods);
        config.deployment.development_build = true;
        config.deployment.api_base_url = std::string("https://") + kApiHost;
        config.deployment.root_certificates_pem =
            zm_paths::read_to_string(zm_test::test_ca_file()).value();
        config.connect_to = {server.connect_to()};
        auto started = zm_core::CoreService::start(std::move(config));
        if (started) core.emplace(std::move(*started));
    }
    ~DemoCore() {
        if (core) core->stop();
    }
    std::shared_ptr<zm_core::LauncherBackend> backend() { return core ? core->backend() : nullptr; }

    zm_test::TempDir home;
    zm_test::FixtureServer server;
    std::filesystem::path mods;
    std::optional<zm_core::CoreService> core;
};

class ViewsAddonsFromTheCore : protected DemoCore, public ViewsTest {
  protected:
    ViewsAddonsFromTheCore() : ViewsTest(backend()) {}
    void SetUp() override {
        ASSERT_TRUE(core.has_value());
        event_pump(app(), backend()->subscribe_events());
    }

    state::addons::AddonsStore& addons() { return *app().stores().addons; }
    bool installing() { return !addons().installing().empty(); }
    bool removing() { return !addons().removing().empty(); }
    void open_and_load() {
        overlay().open(ModalKind::Addons);
        settle();
        ASSERT_TRUE(spin_until([&] { return addons().list() != AddonListState::Loading; }));
        settle();
    }
    void close() {
        overlay().close(ModalKind::Addons);
        settle();
    }
    const zm_core::AddonListItem* entry(const std::string& slug) {
        for (const auto& e : addons().entries())
            if (e.slug == slug) return &e;
        return nullptr;
    }
    std::size_t addon_files() {
        std::size_t n = 0;
        for (const auto& f : std::filesystem::directory_iterator(mods))
            if (f.path().filename().string().starts_with("zm_addon_")) ++n;
        return n;
    }
    // Clicks the card's button and waits for the action to end; true when
    // the card went busy on the way (a local removal may end within the click).
    bool act(const std::string& slug, bool (ViewsAddonsFromTheCore::*running)()) {
        bool busy = false;
        const auto watch = QObject::connect(&addons(), &Store::changed, &canvas(), [&] {
            busy = busy || addons().action_state(slug, false).busy();
        });
        click("addon-action:" + slug);
        const bool ended = spin_until([&] { return !(this->*running)(); });
        QObject::disconnect(watch);
        settle();
        return busy && ended;
    }
    void install(const std::string& slug) {
        ASSERT_TRUE(act(slug, &ViewsAddonsFromTheCore::installing));
    }
    void remove(const std::string& slug) {
        ASSERT_TRUE(act(slug, &ViewsAddonsFromTheCore::removing));
    }
};

TEST_F(ViewsAddonsFromTheCore, InstallFillsFromProgressThenRemovalAlsoOffline) {
    open_and_load();
    ASSERT_EQ(addons().list(), AddonListState::Loaded);
    EXPECT_FALSE(addons().offline());
    const std::string slug = zm_test::demo::demo_addons().front().slug;
    ASSERT_NE(entry(slug), nullptr);
    ASSERT_FALSE(entry(slug)->installed);

    // What the card showed while the install ran.
    std::uint8_t most = 0;
    bool determinate = false;
    QObject::connect(&addons(), &Store::changed, &canvas(), [&] {
        const auto state = addons().action_state(slug, false);
        if (!state.busy()) return;
        most = std::max(most, state.percent);
        determinate = determinate || state.determinate;
    });
    const auto sounds = sounds_played();
    install(slug);
    EXPECT_TRUE(determinate) << "the core's progress events filled the button";
    EXPECT_GT(most, 0u);
    EXPECT_TRUE(entry(slug)->installed);
    EXPECT_TRUE(addons().errors().empty());
    EXPECT_GE(addon_files(), 1u) << "a zm_addon_ file in the mods folder";
    EXPECT_EQ(sounds_played(), sounds + 1) << "the start sound";

    remove(slug);
    EXPECT_FALSE(entry(slug)->installed);
    EXPECT_EQ(addon_files(), 0u);

    // The server goes down: the list shows what is installed, which can still go.
    install(slug);
    close();
    server.set_down(true);
    open_and_load();
    ASSERT_EQ(addons().list(), AddonListState::Loaded);
    EXPECT_TRUE(addons().offline());
    EXPECT_TRUE(canvas().bounds_of("addons-offline").has_value());
    for (const auto& e : addons().entries()) EXPECT_TRUE(e.installed && e.local_only) << e.slug;
    ASSERT_NE(entry(slug), nullptr);
    const qreal scale = canvas().devicePixelRatioF();
    save_screenshot(canvas().render_image(scale),
                    "addons-core-offline@" + std::to_string(static_cast<int>(scale)) + "x");
    remove(slug);
    EXPECT_EQ(addon_files(), 0u);
    EXPECT_TRUE(addons().errors().empty());
}

}  // namespace
}  // namespace zm_ui::views::testing

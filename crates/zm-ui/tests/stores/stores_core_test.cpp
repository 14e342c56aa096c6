// The news, add-on and changelog stores against the real core and the HTTPS
// fixture server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>

#include "../shell/core_config.h"
#include "../shell/fake_platform.h"
#include "../shell/spin.h"
#include "zm_build/build_config.h"
#include "zm_core/core_service.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"
#include "zm_test/demo/addons.h"
#include "zm_test/fixture_server.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/app_context.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using state::overlay::ModalKind;

// The fixture routes are registered under this host and the core's base URL names it too, so the
// two have to agree or a request finds no route.
constexpr const char* kApiHost = "launcher.zelmora.test";

// Members are destroyed in reverse order, so the server and the home directory outlive the core
// that uses them, and the context goes first.
class StoresWithTheCore : public ::testing::Test {
  protected:
    // A failed start returns from here at the ASSERT with core_ empty and app_ null; TearDown
    // copes with both.
    void SetUp() override {
        auto config = dev_core_config(home_.path());
        launcher_dir_ = config.dirs.launcher_dir;
        std::filesystem::create_directories(launcher_dir_);
        std::filesystem::create_directories(config.dirs.game_dir / "mods");
        // The changelog test depends on this version: it is in the route it serves and in the
        // dialog title it expects.
        config.deployment.launcher_version = "2.0.0";
        config.deployment.development_build = true;
        config.deployment.api_base_url = std::string("https://") + kApiHost;
        // The core has to accept the fixture server's certificate, which the test CA vouches for;
        // value() throws or aborts if the file cannot be read.
        config.deployment.root_certificates_pem =
            zm_paths::read_to_string(zm_test::test_ca_file()).value();
        config.user_agent = "Zelmora-Launcher/2.0.0";
        // URLs keep the public-looking host name, while the connection itself goes to the fixture
        // server.
        config.connect_to = {server_.connect_to()};
        auto started = zm_core::CoreService::start(std::move(config));
        ASSERT_TRUE(started) << started.error();
        core_.emplace(std::move(*started));
        app_ = std::make_unique<AppContext>(platform_, time_);
        create_stores(*app_, core_->backend());
    }
    void TearDown() override {
        // The stores work on the core's backend, so the context is dropped before the core stops.
        app_.reset();
        if (core_) core_->stop();
    }
    const stores::Stores& stores() { return app_->stores(); }
    std::filesystem::path state_file() const { return launcher_dir_ / "changelog-state.json"; }

    zm_test::TempDir home_;
    zm_test::FixtureServer server_;
    std::filesystem::path launcher_dir_;
    std::optional<zm_core::CoreService> core_;
    FakePlatform platform_;
    draw::VirtualTime time_;
    std::unique_ptr<AppContext> app_;
};

TEST_F(StoresWithTheCore, TheNewsFeedLoadsIntoPosts) {
    // The first post carries an image attachment, which becomes its cover; the second has none, so
    // its cover stays unset.
    server_.add_json(kApiHost, "/api/news", R"({"news":[
      {"id":"2","content":"**Сезон 3** открыт","author":"Zelmora","timestamp":1767096000000,
       "attachments":[{"url":"https://launcher.zelmora.test/static/a.png","filename":"a.png",
                       "contentType":"image/png"}]},
      {"id":"1","content":"Технические работы","author":"Zelmora","timestamp":1766750400000}]})");
    auto load = stores().news->load();
    ASSERT_TRUE(spin_until([&] { return load.done(); }));
    const auto& news = *stores().news;
    ASSERT_EQ(news.feed_state(), state::news::NewsFeedState::Loaded);
    ASSERT_EQ(news.posts().size(), 2u);
    EXPECT_FALSE(news.posts()[0].body.empty());
    EXPECT_EQ(news.posts()[0].cover, "https://launcher.zelmora.test/static/a.png");
    EXPECT_FALSE(news.posts()[1].cover);
}

TEST_F(StoresWithTheCore, TheSignedAddonListLoads) {
    zm_test::demo::serve_addons(server_, zm_test::demo::demo_addons());
    auto& addons = *stores().addons;
    addons.load();
    // Waits for the end of Loading rather than for Loaded, so a failed load ends the wait and is
    // reported by the next assertion.
    ASSERT_TRUE(
        spin_until([&] { return addons.list() != state::addons::AddonListState::Loading; }));
    ASSERT_EQ(addons.list(), state::addons::AddonListState::Loaded);
    EXPECT_EQ(addons.entries().size(), zm_test::demo::demo_addons().size());
    EXPECT_FALSE(addons.offline());
}

TEST_F(StoresWithTheCore, WhatsNewOpensOnceOverTheStateFile) {
    server_.add_json(kApiHost, "/api/changelog/2.0.0",
                     R"({"version":"2.0.0","important":true,"content":"## Новое"})");
    // The last seen version is 1.9.0 and the launcher runs 2.0.0, so the notes are due on the
    // first check.
    ASSERT_TRUE(zm_paths::write_atomic(state_file(), R"({"lastVersion":"1.9.0","shown":[]})"));
    auto first = stores().changelog->check_whats_new();
    ASSERT_TRUE(spin_until([&] { return first.done(); }));
    EXPECT_TRUE(stores().overlay->is_open(ModalKind::Changelog));
    EXPECT_EQ(stores().changelog->title(), "Что нового в v2.0.0");
    EXPECT_EQ(stores().changelog->generation(), 1u);

    // The dialog has to be closed here, or the second check could not be told from one that left
    // it open.
    stores().overlay->close(ModalKind::Changelog);
    auto second = stores().changelog->check_whats_new();
    ASSERT_TRUE(spin_until([&] { return second.done(); }));
    EXPECT_FALSE(stores().overlay->is_open(ModalKind::Changelog));
    EXPECT_EQ(stores().changelog->generation(), 1u);
    // The version recorded in the file is what the first check leaves behind for later ones.
    const auto text = zm_paths::read_to_string(state_file());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"2.0.0\""), std::string::npos) << *text;
}

}  // namespace
}  // namespace zm_ui::testing

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core_with_server.h"
#include "zm_auth/store.h"
#include "zm_test/auth_peer.h"
#include "zm_test/stand_in_browser.h"

namespace zm_core::testing {
namespace {

namespace fs = std::filesystem;

class AuthCommandsTest : public CoreWithServer {
  protected:
    fs::path store_path() const { return core_->auth()->store_path; }

    // The base class has built server_ by the time this member is initialised from it.
    zm_test::AuthPeer peer_{server_, test_deployment().microsoft_auth};
};

TEST_F(AuthCommandsTest, SignInAnnouncesThePlayerOnceStoredThenLogoutForgetsHim) {
    zm_test::StandInBrowser browser(home_.path(), server_);
    // The event must find the account on disk already.
    std::atomic<bool> stored_at_event{false};
    // A second subscription, so that drain() still finds the events on the fixture's own. It is
    // declared after the flag its notifier writes to, and so is destroyed before it.
    auto probe = core_->subscribe_events();
    probe.set_notifier([&] { stored_at_event = fs::exists(store_path()); });

    auto signed_in = wait_future(core_->sign_in_microsoft());
    ASSERT_TRUE(signed_in) << signed_in.error().message;
    EXPECT_EQ(signed_in->name, "Alex");
    ASSERT_EQ(signed_in->skins.size(), 1u);
    EXPECT_EQ(signed_in->skins[0].variant, "CLASSIC");
    bool announced = false;
    for (const auto& e : drain()) {
        if (const auto* s = std::get_if<event::SignedIn>(&e)) {
            announced = true;
            EXPECT_EQ(s->account, "Alex");
            EXPECT_EQ(s->profile.id, "0f1e2d3c");
        }
    }
    EXPECT_TRUE(announced);
    EXPECT_TRUE(stored_at_event.load());
    EXPECT_EQ(peer_.problems(), std::vector<std::string>{});

    auto current = wait_future(core_->current_account());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name, "Alex");
    wait_future(core_->logout("Alex"));
    EXPECT_EQ(wait_future(core_->current_account()), std::nullopt);
    // Logging out removes the account from the store but leaves the file in place.
    EXPECT_TRUE(fs::exists(store_path()));
}

// A profile without a name is stored under the empty name; the account is
// reported under it, and signing out by it removes it.
TEST_F(AuthCommandsTest, ANamelessProfileIsReportedAndSignedOutByItsStoredName) {
    const auto& auth = core_->auth();
    const auto entry = zm_auth::Json::parse(
        R"({"minecraftAccessToken":"MC-1","expiresAt":null,"profile":{"id":"0f1e2d3c"}})");
    // Written with the core's own safe storage, so that the core can read the entry back. The key
    // is the empty name.
    ASSERT_TRUE(zm_auth::store::write_auth_store(store_path(), {{"", entry}}, *auth->safe_storage));

    auto account = wait_future(core_->current_account());
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->name, "");
    EXPECT_EQ(account->profile.id, "0f1e2d3c");
    wait_future(core_->logout(account->name));
    EXPECT_EQ(wait_future(core_->current_account()), std::nullopt);
    EXPECT_TRUE(zm_auth::store::read_auth_store(store_path(), *auth->safe_storage).empty());
}

TEST_F(AuthCommandsTest, FailuresAreSignInErrorsAndCancelIsItsOwnKind) {
    zm_test::StandInBrowser browser(home_.path(), server_);
    peer_.set_redirect_query("error=access_denied");
    auto denied = wait_future(core_->sign_in_microsoft());
    ASSERT_FALSE(denied);
    EXPECT_TRUE(denied.error().kind.is(CommandErrorCode::SignInFailed));
    // The error code from the redirect is shown as it came.
    EXPECT_EQ(denied.error().display, "access_denied");
    for (const auto& e : drain()) EXPECT_FALSE(std::holds_alternative<event::SignedIn>(e));
    EXPECT_FALSE(fs::exists(store_path()));

    stop_core();
    // A promise cannot be copied; holding it through a shared pointer keeps the opener below
    // copyable.
    auto opened = std::make_shared<std::promise<void>>();
    CoreSeams seams;
    // Reports success without visiting the address, so no redirect comes back and the sign-in
    // stays pending.
    seams.url_opener = [opened](const std::string&) -> std::expected<void, std::string> {
        opened->set_value();
        return {};
    };
    start_core(test_core_config(home_.path(), {server_.connect_to()}), seams);
    auto pending = core_->sign_in_microsoft();
    // Cancelling before the opener has run might not meet a sign-in under way.
    ASSERT_EQ(opened->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    core_->cancel_sign_in();
    auto cancelled = wait_future(std::move(pending));
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().kind.is(CommandErrorCode::Cancelled));
    EXPECT_EQ(cancelled.error().display, "Cancelled");
}

}  // namespace
}  // namespace zm_core::testing

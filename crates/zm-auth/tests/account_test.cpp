/*
 * Exercises refresh, choice of the current account and logout against the fixture's sign-in server
 * and a store file in a temporary directory. A test writes its accounts through the production
 * store code, runs one service call to completion, then checks the returned session, the stored
 * entries, the log or the number of tokens the peer has issued. That number also ties the steps
 * together, since entry() derives its refresh token from it.
 */
#include <gtest/gtest.h>

#include "auth_fixture.h"
#include "zm_auth/service.h"
#include "zm_auth/store.h"
#include "zm_json/writer.h"

namespace zm_auth::service {
namespace {

namespace fs = std::filesystem;
using testing::AuthTest;
using testing::kNow;

class AccountTest : public AuthTest {
  protected:
    // A stored entry whose refresh token is the one the peer expects next.
    Json entry(Json expires_at, std::string name = "Alex") {
        Json e = Json::object();
        e["microsoftAccessToken"] = "MS-OLD";
        // The count is read when the entry is built, so an entry made before another refresh would
        // carry an outdated token. Before the first refresh it is "MS-REFRESH-0".
        e["microsoftRefreshToken"] = "MS-REFRESH-" + std::to_string(peer_.tokens_issued());
        // Putting the name in the token lets a check tell an untouched old session from a newly
        // issued one.
        e["minecraftAccessToken"] = "MC-OLD-" + name;
        e["expiresAt"] = std::move(expires_at);
        e["profile"] = Json{{"id", "id-" + name}, {"name", name}};
        return e;
    }
    void store(const Json& accounts) {
        // A failed ASSERT inside this helper returns from the helper only; the calling test
        // carries on.
        ASSERT_TRUE(store::write_auth_store(store_path(), accounts, *auth_->safe_storage));
    }
    Json stored() { return store::read_auth_store(store_path(), *auth_->safe_storage); }
    std::optional<MinecraftSession> refresh(std::string name) {
        auto auth = auth_;
        return run([auth, name]() { return refresh_if_expiring(auth, name); });
    }
    std::optional<std::pair<std::string, MinecraftProfile>> current() {
        auto auth = auth_;
        return run([auth]() { return current_account(auth); });
    }
    void log_out(std::string name) {
        auto auth = auth_;
        // run() hands back the value of the finished coroutine, so the logout is wrapped in one
        // that returns a dummy 0.
        run([auth, name]() -> zm_rt::Awaitable<int> {
            co_await logout(auth, name);
            co_return 0;
        });
    }
};

// The expiry is truncated to whole milliseconds and a refresh needs strictly less than 300000 of
// them to remain. An offset of 300000.9 therefore counts as 300000 and keeps the old token, while
// 299999.9 counts as 299999 and refreshes.
TEST_F(AccountTest, RefreshesOnlyWithinFiveMinutesOfTheExpiry) {
    // The sum stays a double so that the fraction reaches the stored JSON. Near 1.8e12 doubles are
    // about 0.0002 apart, fine enough to keep the .9.
    const auto at = [](double offset) { return Json(static_cast<double>(kNow) + offset); };
    struct Case {
        const char* name;
        Json expires_at;
        bool refreshed;
    };
    // Zero is long past yet must not refresh: it behaves like null or text, as no known expiry.
    // Negative five is an ordinary past time and does refresh.
    const Case cases[] = {
        {"exactly five minutes away", Json(kNow + 300000), false},
        {"one millisecond less", Json(kNow + 299999), true},
        {"fraction truncated to the boundary", at(300000.9), false},
        {"fraction truncated below it", at(299999.9), true},
        {"already past", Json(kNow - 1), true},
        {"negative", Json(-5), true},
        {"zero", Json(0), false},
        {"null", Json(nullptr), false},
        {"text", Json("1"), false},
        {"far beyond the integers", Json(1e300), false},
    };
    for (const auto& c : cases) {
        // All cases share one peer, so the expected token number is relative to this count. The
        // first case leaves it at 0, and the second then expects "MC-ACCESS-1".
        const int before = peer_.tokens_issued();
        store(Json{{"Alex", entry(c.expires_at)}});
        auto session = refresh("Alex");
        ASSERT_TRUE(session) << c.name;
        EXPECT_EQ(session->access_token,
                  c.refreshed ? "MC-ACCESS-" + std::to_string(before + 1) : "MC-OLD-Alex")
            << c.name;
        EXPECT_EQ(peer_.tokens_issued(), before + (c.refreshed ? 1 : 0)) << c.name;
        if (c.refreshed) {
            // The peer grants 3600 seconds and the injected clock stands still, so the new expiry
            // is exactly kNow + 3600000. Reading it from the file shows that the refresh was
            // saved.
            EXPECT_EQ(stored()["Alex"]["expiresAt"], kNow + 3600000) << c.name;
        }
    }
    EXPECT_EQ(peer_.problems(), std::vector<std::string>{});
}

TEST_F(AccountTest, RefreshGivesNothingWhereNoSessionCanBeHad) {
    // An expiry of kNow makes the entry due, so the missing refresh token is the one thing that
    // prevents a refresh.
    Json due = entry(Json(kNow));
    due.erase("microsoftRefreshToken");
    store(Json{{"NoToken", due}, {"Odd", Json::array({1})}});
    EXPECT_EQ(refresh("Nobody"), std::nullopt);
    EXPECT_EQ(refresh("NoToken"), std::nullopt);
    // An entry that is an array has no expiry and so is not due. It still yields a session, with
    // an empty token and a null profile.
    auto odd = refresh("Odd");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->access_token, "");
    EXPECT_TRUE(odd->profile.is_null());
    EXPECT_EQ(peer_.tokens_issued(), 0);
}

TEST_F(AccountTest, AFailedRefreshLeavesTheEntryAndARenamedPlayerKeepsHisKey) {
    store(Json{{"Alex", entry(Json(kNow))}});
    // Comparing the raw file text rather than one parsed field catches a change to any part of the
    // store.
    const std::string before = zm_test::read_file(store_path());
    peer_.answer("/oauth20_token.srf", 400, R"({"error":"invalid_grant"})");
    EXPECT_EQ(refresh("Alex"), std::nullopt);
    EXPECT_EQ(zm_test::read_file(store_path()), before);
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[MicrosoftAuth] Token refresh failed: Token refresh failed: 400")
                  .size(),
              1u);

    // With the canned error removed the peer issues tokens again. The entry left by the failed
    // attempt still has a usable refresh token, so the same player can retry.
    peer_.clear("/oauth20_token.srf");
    peer_.set_profile(R"({"id":"id-Alex","name":"Steve"})");
    auto session = refresh("Alex");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->profile["name"], "Steve");
    // The new name goes into the profile while the store key stays the name the caller asked for,
    // so no second entry appears.
    EXPECT_EQ(stored()["Alex"]["profile"]["name"], "Steve");
    EXPECT_FALSE(stored().contains("Steve"));
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[MicrosoftAuth] Tokens refreshed and saved for user: Alex")
                  .size(),
              1u);
}

TEST_F(AccountTest, CurrentAccountIsTheFirstUsablePlayerInStoreOrder) {
    Json accounts = Json::object();
    accounts["A"] = Json{{"minecraftAccessToken", "x"}};
    accounts["B"] = Json{{"profile", nullptr}};
    accounts["Alex"] = entry(Json(kNow + 3600000), "Alex");
    // Added last but expected first: "7" is an array-index key, and those come before other names
    // when the store is read. "A" has no profile and "B" a null one, so neither would be chosen
    // anyway.
    accounts["7"] = entry(Json(kNow + 3600000), "7");
    store(accounts);
    auto first = current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, "7");
    EXPECT_EQ(first->second.name, "7");

    // 7's refresh fails: Alex is next.
    accounts["7"]["expiresAt"] = kNow;
    store(accounts);
    // Only "7" is due. Alex has an hour left, so he needs no token request and the 500 does not
    // affect him.
    peer_.answer("/oauth20_token.srf", 500, "down");
    auto second = current();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, "Alex");
    EXPECT_EQ(second->second.id, "id-Alex");

    // Alone and failing: nobody. A profile without a name: the key is the answer.
    store(Json{{"7", accounts["7"]}});
    EXPECT_EQ(current(), std::nullopt);
    Json nameless = entry(Json(nullptr), "x");
    // The first skin is a number rather than an object. It must still take up a place in the list,
    // so that the real one stays at index 1.
    nameless["profile"] = Json{{"id", "i"}, {"skins", Json::array({1, Json{{"url", "u"}}})}};
    store(Json{{"Kim", nameless}});
    auto kim = current();
    ASSERT_TRUE(kim);
    EXPECT_EQ(kim->first, "Kim");
    EXPECT_EQ(kim->second.name, "");
    ASSERT_EQ(kim->second.skins.size(), 2u);
    EXPECT_EQ(kim->second.skins[1].url, "u");
}

TEST_F(AccountTest, LogoutRemovesOnlyThatPlayer) {
    store(Json{{"Alex", entry(nullptr, "Alex")},
               {"Sam", entry(nullptr, "Sam")},
               {"Kim", entry(nullptr, "Kim")}});
    log_out("Sam");
    const Json left = stored();
    // Comparing the serialised text checks the order of the remaining players as well as their
    // contents. No token is issued in this test, so entry() builds identical values again.
    EXPECT_EQ(zm_json::write_compact(left),
              zm_json::write_compact(
                  Json{{"Alex", entry(nullptr, "Alex")}, {"Kim", entry(nullptr, "Kim")}}));
    EXPECT_EQ(
        zm_test::LogCapture::instance().wait_for("[MicrosoftAuth] User logged out: Sam").size(),
        1u);

    const std::string before = zm_test::read_file(store_path());
    // Without this, the line logged for Sam would match the "logged out" search below.
    zm_test::LogCapture::instance().clear();
    log_out("Nobody");
    EXPECT_EQ(zm_test::read_file(store_path()), before);
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("logged out").empty());

    log_out("Alex");
    log_out("Kim");
    // Removing the last player leaves an encrypted empty object, not a missing file or a plain
    // one.
    EXPECT_TRUE(zm_test::read_file(store_path()).starts_with(R"({"enc":1,"data":")"));
    EXPECT_TRUE(stored().empty());

    // An undecryptable store stays as it is.
    const std::string foreign = R"({"enc":1,"data":"djEwAAAAAAAAAAAAAAAAAAAAAA=="})";
    // Written straight to disk because write_auth_store would seal the text once more. It has the
    // shape of an envelope, so reading it gets as far as the decryption.
    zm_test::write_file(store_path(), foreign);
    log_out("Alex");
    EXPECT_EQ(zm_test::read_file(store_path()), foreign);
}

TEST_F(AccountTest, WithoutAKeychainALogoutStillRewritesAPlainStore) {
    auto locked = std::make_shared<testing::FakeSecretStore>();
    locked->find_status = -25293;
    auth_ = make_auth(locked);
    // No store has been written in this test yet, so its directory has to be made by hand.
    fs::create_directories(store_path().parent_path());
    zm_test::write_file(store_path(), R"({"Alex":{"expiresAt":1},"Sam":{}})");
    // A due refresh is not even tried: its tokens could not be stored.
    EXPECT_EQ(refresh("Alex"), std::nullopt);
    EXPECT_EQ(peer_.tokens_issued(), 0);
    log_out("Alex");
    // Sam's entry stays in plain text. Refusing to write without a password would have left the
    // logged-out player's entry on disk.
    EXPECT_EQ(zm_test::read_file(store_path()), R"({"Sam":{}})");
}

}  // namespace
}  // namespace zm_auth::service

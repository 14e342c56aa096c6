/*
 * Tests how the nickname field, the Microsoft account and the skin head act on each other. Typing
 * goes to the auth store, which checks the name, and once typing pauses the skin store looks up a
 * head for it. An account takes over both the name and the skin until logout. Time moves only by
 * advance(), and backend calls stay open until complete() answers them, the oldest of a kind
 * first, so late answers and timeouts can be staged exactly.
 */
#include "store_fixture.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
namespace event = zm_core::event;
using state::skin::DEFAULT_HEAD;

const std::string kRule = "Никнейм должен быть 3-16 символов (A-Z, a-z, 0-9, _)";

// 256 bytes are 8 x 8 pixels of 4 bytes. All of them carry the same shade, so a single byte tells
// which head is shown.
zm_core::SkinHead head_of(std::uint8_t shade) {
    return zm_core::SkinHead{std::vector<std::uint8_t>(256, shade)};
}

zm_core::MinecraftProfile profile(std::string name, std::vector<zm_core::SkinRecord> skins = {}) {
    zm_core::MinecraftProfile p;
    p.id = "id";
    p.name = std::move(name);
    p.skins = std::move(skins);
    return p;
}

class AuthSkinTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Each test starts with loaded settings, but one that replaces app_ gets new stores and
        // has to load them again if it needs them.
        load_settings();
    }
    state::auth::AuthStore& auth() { return *stores().auth; }
    state::skin::SkinStore& skin() { return *stores().skin; }

    void type(const std::string& text) {
        auth().on_nickname_changed(text);
        settle();
    }
    // The (name, url) of each skin lookup so far.
    std::vector<std::pair<std::string, std::string>> lookups() {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& call : backend_->calls_of(kFetchSkin))
            found.emplace_back(call.args.at(0), call.args.at(1));
        return found;
    }
    // Compares the bytes, and is false while there is no head at all.
    bool shows_default_head() {
        return skin().head() && std::ranges::equal(*skin().head(), DEFAULT_HEAD);
    }
};

TEST_F(AuthSkinTest, TypingAShortNameThenAValidOne) {
    type("ab");
    EXPECT_EQ(auth().nickname(), "ab");
    EXPECT_EQ(auth().rule_message(), kRule);
    // The settings store takes even a name that breaks the rule. The backend does not: the save
    // calls checked further down contain only "abc".
    EXPECT_EQ(stores().settings->saved().username, "ab");
    EXPECT_EQ(auth().nickname_rev(), 0u) << "typing does not count as the program's change";
    EXPECT_EQ(auth().rule_rev(), 0u);
    // 399 ms and then 1 ms more pin the pause to exactly 400 ms. The short name then gets the
    // built-in head without a lookup.
    advance(399ms);
    EXPECT_FALSE(skin().head());
    advance(1ms);
    EXPECT_TRUE(shows_default_head());
    EXPECT_TRUE(lookups().empty());

    type("abc");
    EXPECT_FALSE(auth().rule_message());
    EXPECT_EQ(first_args(kSaveSettings), std::vector<std::string>{"abc"});
    advance(400ms);
    // The second value is the skin's URL, which is empty for a typed name.
    EXPECT_EQ(lookups(), (std::vector<std::pair<std::string, std::string>>{{"abc", ""}}));
    complete(kFetchSkin, std::optional<zm_core::SkinHead>(head_of(7)));
    EXPECT_EQ(skin().head()->at(0), 7);

    // Clearing the field removes the message; the built-in head comes back.
    type("");
    EXPECT_FALSE(auth().rule_message());
    advance(400ms);
    EXPECT_TRUE(shows_default_head());
}

TEST_F(AuthSkinTest, TheTypingPauseAndKeyDeDuplication) {
    // Steve then steve within the pause: one lookup.
    type("Steve");
    advance(200ms);
    type("steve");
    advance(400ms);
    EXPECT_EQ(lookups().size(), 1u);
    // The key holds the name in lower case, so Steve, steve and STEVE are one lookup.
    EXPECT_EQ(skin().key(), "name:steve");
    complete(kFetchSkin, std::optional<zm_core::SkinHead>(head_of(3)));
    // The revision rises when the head changes, so an equal value later proves that nothing was
    // replaced.
    const auto rev = skin().head_rev();

    // The same key after the lookup: none, and the head stays.
    type("STEVE");
    advance(400ms);
    EXPECT_EQ(lookups().size(), 1u);
    EXPECT_EQ(skin().head_rev(), rev);

    // Blanks around the name: the rule shows, nothing is saved, the lookup trims.
    backend_->clear_calls();
    type(" Alex ");
    EXPECT_EQ(auth().rule_message(), kRule);
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty());
    advance(400ms);
    EXPECT_EQ(lookups(), (std::vector<std::pair<std::string, std::string>>{{"Alex", ""}}));

    // An outdated result is dropped; a failed lookup shows the built-in head.
    type("Herobrine");
    advance(400ms);
    // Alex's lookup was left open on purpose. By now the key belongs to Herobrine, so the older
    // answer, which complete() delivers first, must not be shown.
    complete(kFetchSkin, std::optional<zm_core::SkinHead>(head_of(9)));  // for Alex
    EXPECT_EQ(skin().head_rev(), rev) << "Alex's head came too late";
    complete(kFetchSkin, std::optional<zm_core::SkinHead>{});
    EXPECT_TRUE(shows_default_head());
    const auto after = skin().head_rev();
    // Heads are compared by content, so setting the built-in one again does not raise the
    // revision.
    skin().set_head(DEFAULT_HEAD);
    EXPECT_EQ(skin().head_rev(), after) << "an equal head changes nothing";
}

TEST_F(AuthSkinTest, AccountCheckAnswerOrTimeOut) {
    auto check = auth().check_account();
    settle();
    // One second short of the limit, so the check must still be waiting for its answer.
    advance(29s);
    EXPECT_FALSE(auth().account_checked());
    complete(kCurrentAccount, std::optional<zm_core::CurrentAccount>({"Notch", profile("Notch")}));
    EXPECT_TRUE(check.done());
    EXPECT_TRUE(auth().account_checked());
    ASSERT_TRUE(auth().account());
    EXPECT_EQ(auth().account()->name, "Notch");

    // No answer within 30 s: no account, checked; a later answer is ignored.
    app_ = std::make_unique<AppContext>(platform_, time_);
    backend_ = std::make_shared<zm_test::FakeBackend>();
    with_stores();
    auto& store = *stores().auth;
    auto late = store.check_account();
    advance(30s);
    EXPECT_TRUE(late.done());
    EXPECT_TRUE(store.account_checked());
    EXPECT_FALSE(store.account());
    EXPECT_TRUE(log_has("[UI] Microsoft account check timed out"));
    // The check is already over, so this answer must not sign anyone in after the fact.
    complete(kCurrentAccount, std::optional<zm_core::CurrentAccount>({"Notch", profile("Notch")}));
    EXPECT_FALSE(store.account());
}

TEST_F(AuthSkinTest, SignInOutcomes) {
    struct Case {
        std::optional<zm_core::CommandError> error;
        // The full text of the message box, or nullopt where none opens: after a success and after
        // a cancellation. An error with an empty message gets a stock text behind the same prefix.
        std::optional<std::string> dialog;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {zm_core::CommandError::cancelled(), std::nullopt},
        {zm_core::CommandError::make(zm_core::CommandErrorCode::SignInFailed, ""),
         "Ошибка авторизации: Неизвестная ошибка"},
        {zm_core::CommandError::make(zm_core::CommandErrorCode::Network, "нет сети"),
         "Ошибка авторизации: нет сети"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog.value_or("-"));
        app_ = std::make_unique<AppContext>(platform_, time_);
        backend_ = std::make_shared<zm_test::FakeBackend>();
        // The platform fake is shared by all rows, so its boxes have to be cleared by hand, while
        // the app and the backend are simply replaced.
        platform_.shown_boxes.clear();
        with_stores();
        auto& store = *stores().auth;
        // Both presses come before any queued work runs, so the guard has to take effect inside
        // the first call.
        store.sign_in();
        store.sign_in();  // a second press does nothing
        settle();
        EXPECT_TRUE(store.signing_in());
        EXPECT_EQ(backend_->calls_of(kSignIn).size(), 1u);
        using Result = std::expected<zm_core::MinecraftProfile, zm_core::CommandError>;
        // The active skin is listed second, so taking the first one would give "url:u1" and fail
        // the key check below.
        complete(kSignIn, c.error ? Result(std::unexpected(*c.error))
                                  : Result(profile("Notch", {{"s1", "INACTIVE", "u1", {}},
                                                             {"s2", "ACTIVE", "u2", {}}})));
        if (c.dialog) {
            ASSERT_EQ(platform_.shown_boxes.size(), 1u);
            EXPECT_EQ(platform_.shown_boxes[0].title, "Zelmora Launcher");
            EXPECT_EQ(platform_.shown_boxes[0].text, *c.dialog);
            EXPECT_TRUE(log_has("[UI] Microsoft auth error: " + *c.dialog));
            EXPECT_TRUE(store.signing_in()) << "busy until the dialog closes";
            // Closing the box is what ends the sign-in after an error; the settling lets the
            // waiting code go on.
            platform_.dismiss_box();
            settle();
        } else {
            EXPECT_TRUE(platform_.shown_boxes.empty());
        }
        EXPECT_FALSE(store.signing_in());
        EXPECT_EQ(store.account().has_value(), !c.error);
        if (!c.error) {
            EXPECT_EQ(store.nickname(), "Notch");
            // An account with a skin URL is keyed by that URL, a name without one by "name:" and
            // the name.
            EXPECT_EQ(stores().skin->key(), "url:u2") << "the active skin";
        }
    }
}

TEST_F(AuthSkinTest, SkinUrlOfAProfile) {
    using state::auth::skin_url_of;
    // The state decides, not the position: the active skin is second here and first in the next
    // check.
    EXPECT_EQ(skin_url_of(profile("a", {{"1", "INACTIVE", "u1", {}}, {"2", "ACTIVE", "u2", {}}})),
              "u2");
    // The state is matched regardless of case, since "active" works like "ACTIVE".
    EXPECT_EQ(skin_url_of(profile("a", {{"1", "active", "u1", {}}, {"2", "OLD", "u2", {}}})), "u1");
    // An active skin without a URL counts as no skin, the same as an empty list.
    EXPECT_EQ(skin_url_of(profile("a", {{"1", "ACTIVE", "", {}}})), std::nullopt);
    EXPECT_EQ(skin_url_of(profile("a")), std::nullopt);
}

TEST_F(AuthSkinTest, SignedInEventLogoutAndIgnoredTyping) {
    // Leaves a rule message standing, which the sign-in has to remove.
    type("ab");
    event(event::SignedIn{"Notch", profile("Notch")});
    EXPECT_TRUE(auth().account());
    EXPECT_TRUE(auth().account_checked());
    EXPECT_FALSE(auth().rule_message());
    EXPECT_EQ(auth().nickname(), "Notch");
    // Typing left the revision at 0. The account's name is a change made by the program, so it
    // goes up and tells the field to take the new text.
    EXPECT_EQ(auth().nickname_rev(), 1u) << "the field copies the account's name";
    // No time is advanced here, so an account's lookup does not wait for the typing pause. The
    // profile has no skins, which leaves the URL empty.
    EXPECT_EQ(lookups(), (std::vector<std::pair<std::string, std::string>>{{"Notch", ""}}));

    // While signed in the field is not used.
    type("Other");
    EXPECT_EQ(auth().nickname(), "Notch");
    // Still the name typed before the sign-in: neither the account's name nor the ignored typing
    // is written to the settings.
    EXPECT_EQ(stores().settings->saved().username, "ab");

    auth().logout();
    settle();
    EXPECT_EQ(first_args(kLogout), std::vector<std::string>{"Notch"});
    complete(kLogout, zm_core::Unit{});
    EXPECT_FALSE(auth().account());
    // Stays true after logout, because having no account is now a known answer and not an open
    // question.
    EXPECT_TRUE(auth().account_checked());
    EXPECT_EQ(auth().nickname(), "Notch") << "the former account's name stays";
    EXPECT_EQ(skin().key(), "name:notch");

    // Without an account the button does nothing.
    auth().logout();
    settle();
    EXPECT_EQ(backend_->calls_of(kLogout).size(), 1u);
}

// The core reports an account with the name it is stored under, which may
// differ from its profile's (renamed since the sign-in) or be empty (no name in
// the profile): Play and logout go by the stored name.
TEST_F(AuthSkinTest, TheAccountGoesByTheNameItIsStoredUnder) {
    struct Case {
        std::string stored;
        std::string profile_name;
        // The name the game is started with, or nullopt if no start may reach the backend.
        std::optional<std::string> played;
    };
    const Case cases[] = {
        {"Alex", "Steve", "Alex"},
        {"Alex", "", "Alex"},
        {"", "", std::nullopt},  // Play is refused, signing out is not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " / " + c.profile_name);
        // The rows must not see each other's account or calls, so each gets its own app and
        // backend.
        app_ = std::make_unique<AppContext>(platform_, time_);
        backend_ = std::make_shared<zm_test::FakeBackend>();
        with_stores();
        load_settings();
        auto check = auth().check_account();
        settle();
        complete(kCurrentAccount,
                 std::optional<zm_core::CurrentAccount>({c.stored, profile(c.profile_name)}));
        // An account with an empty name is still an account, so the last row has to pass here as
        // well.
        ASSERT_TRUE(auth().account());
        EXPECT_EQ(auth().account()->name, c.stored);
        EXPECT_EQ(auth().account()->profile.name, c.profile_name);

        stores().launch->play();
        settle();
        if (c.played) {
            EXPECT_EQ(first_args(kLaunchGame), std::vector<std::string>{*c.played});
        } else {
            EXPECT_TRUE(backend_->calls_of(kLaunchGame).empty());
        }

        auth().logout();
        settle();
        // The stored name is sent even when it is empty, so such an account can still be signed
        // out.
        EXPECT_EQ(first_args(kLogout), std::vector<std::string>{c.stored});
        complete(kLogout, zm_core::Unit{});
        EXPECT_FALSE(auth().account());
    }
}

TEST_F(AuthSkinTest, TheBuiltInHead) {
    // Stops the test on a wrong size, because pixel() below indexes without a check.
    ASSERT_EQ(DEFAULT_HEAD.size(), 256u);
    // Pixels lie row by row, 8 to a row and 4 bytes each: (1, 2) starts at (2 * 8 + 1) * 4 = 68.
    auto pixel = [](int x, int y) {
        const auto at = static_cast<std::size_t>((y * 8 + x) * 4);
        return std::vector<int>{DEFAULT_HEAD[at], DEFAULT_HEAD[at + 1], DEFAULT_HEAD[at + 2],
                                DEFAULT_HEAD[at + 3]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{58, 42, 28, 255}));
    EXPECT_EQ(pixel(1, 2), (std::vector<int>{169, 128, 90, 255}));
    EXPECT_EQ(pixel(1, 4), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(5, 4), (std::vector<int>{74, 58, 160, 255}));
    EXPECT_EQ(pixel(6, 4), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(2, 6), (std::vector<int>{122, 79, 56, 255}));
    EXPECT_EQ(pixel(7, 7), (std::vector<int>{58, 42, 28, 255}));
}

}  // namespace
}  // namespace zm_ui::testing

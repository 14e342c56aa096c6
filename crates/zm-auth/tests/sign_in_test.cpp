/*
 * Runs the sign-in from opening the authorize URL to the saved account, including the refresh that
 * follows later. Each test calls sign_in, which passes authenticate an opener for the URL. With
 * the default opener a StandInBrowser follows the redirect and records the pages it gets; the
 * other tests pass a lambda, so no redirect ever arrives and the sign-in has to end by error,
 * cancel or time-out. Those that wait also take the callback port from the URL and connect to it,
 * to see whether the listener is still open.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "auth_fixture.h"
#include "zm_auth/service.h"
#include "zm_auth/store.h"
#include "zm_json/writer.h"
#include "zm_test/stand_in_browser.h"

namespace zm_auth::service {
namespace {

namespace fs = std::filesystem;
using testing::AuthTest;
using testing::FakeSecretStore;
using testing::kNow;
using zm_test::StandInBrowser;

// The kernel completes connections to a listening socket before anyone accepts them, so true means
// that the port is open, not that a thread is serving it.
bool port_accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::uint16_t port_of(const std::string& url) {
    const std::string key = "redirect_uri=http%3A%2F%2Flocalhost%3A";
    // stoi() stops at the first character that is not a digit, so "localhost%3A53124%2Fcb" gives
    // 53124.
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.find(key) + key.size())));
}

class SignInTest : public AuthTest {
  protected:
    // Returns only when the sign-in has ended, so openers may capture a test's locals by
    // reference.
    std::expected<Json, std::string> sign_in(UrlOpener opener = open_authorize_url) {
        auto auth = auth_;
        return run([auth, opener]() { return authenticate(auth, opener); });
    }
    std::vector<std::string> log_lines_with(const std::string& needle) {
        return zm_test::LogCapture::instance().wait_for(needle);
    }
};

TEST_F(SignInTest, SignsInThroughTheBrowserStoresTheAccountAndLogsNoSecret) {
    // Must exist before sign_in, since the URL is opened during that call.
    StandInBrowser browser(dir_.path(), server_);
    auto profile = sign_in();
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ((*profile)["name"], "Alex");
    ASSERT_TRUE(browser.wait_done());
    // The browser also asks for an icon. That request is turned away, yet the sign-in succeeds, so
    // the wait must go on past requests that are not the redirect.
    EXPECT_EQ(browser.favicon(), "400 Bad Request");
    EXPECT_NE(browser.page().find("<title>Авторизация успешна</title>"), std::string::npos);
    EXPECT_EQ(peer_.problems(), std::vector<std::string>{});

    // Reading through the same safe storage proves that the saved file can be opened again; the
    // raw bytes are checked separately below, because a plain file would read back just the same.
    const Json store = store::read_auth_store(store_path(), *auth_->safe_storage);
    EXPECT_EQ(
        zm_json::write_compact(store),
        R"({"Alex":{"microsoftAccessToken":"MS-ACCESS-1","microsoftRefreshToken":"MS-REFRESH-1","minecraftAccessToken":"MC-ACCESS-1","expiresAt":)" +
            std::to_string(kNow + 3600000) + R"(,"profile":)" + zm_json::write_compact((*profile)) +
            "}}");
    EXPECT_TRUE(zm_test::read_file(store_path()).starts_with(R"({"enc":1,"data":")"));
    EXPECT_EQ(log_lines_with("[MicrosoftAuth] Token exchange result: true OK").size(), 1u);

    // Four minutes before expiry the refresh renews and saves the tokens.
    now_ = kNow + 3600000 - 240000;
    auto auth = auth_;
    auto session = run([auth]() { return refresh_if_expiring(auth, "Alex"); });
    ASSERT_TRUE(session);
    EXPECT_EQ(session->access_token, "MC-ACCESS-2");
    EXPECT_EQ(log_lines_with("[MicrosoftAuth] Token refreshed successfully").size(), 1u);
    EXPECT_EQ(peer_.problems(), std::vector<std::string>{});

    // Taken after both the sign-in and the refresh, so the tokens of both are searched for.
    const auto lines = zm_test::LogCapture::instance().lines();
    // Without any lines the loops below would pass without having checked anything.
    ASSERT_FALSE(lines.empty());
    for (const auto& secret : peer_.secrets()) {
        for (const auto& line : lines) {
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
        }
    }
}

TEST_F(SignInTest, ARedirectWithoutItsStateOrWithAnErrorFailsInTheBrowserToo) {
    // One redirect and how it must fail. {state} in a query stands for the state that this sign-in
    // really sent, so those rows get past the state check and fail on the error itself.
    struct Case {
        const char* name;
        std::string query;
        std::string error;
        std::string page_text;  // must be on the failure page
        std::string log;
    };
    const std::string mismatch = "Ошибка безопасности авторизации (несовпадение state)";
    const std::string mismatch_log =
        "[MicrosoftAuth] OAuth state mismatch — возможная CSRF-атака, отклоняем";
    // In the markup row the same text takes three forms: unchanged in the result, escaped as HTML
    // on the page, and with its line feed as \x0a in the log so that it stays on one line. The
    // last row must report the mismatch and not "x", although its code is empty.
    const Case cases[] = {
        {"other state", "code=AUTH-CODE-7f3a&state=00112233445566778899aabbccddeeff", mismatch,
         mismatch, mismatch_log},
        {"no state", "code=AUTH-CODE-7f3a", mismatch, mismatch, mismatch_log},
        {"denied", "error=access_denied&error_description=The+user+declined&state={state}",
         "access_denied", "<p>access_denied</p>", "[MicrosoftAuth] OAuth error: access_denied"},
        {"markup", "error=%3Cb%3Ebad%3C%2Fb%3E%0A%22x%22&state={state}", "<b>bad</b>\n\"x\"",
         "<p>&lt;b&gt;bad&lt;/b&gt;\n&quot;x&quot;</p>",
         "[MicrosoftAuth] OAuth error: <b>bad</b>\\x0a\"x\""},
        {"code beats error", "error=x&code=&state=zz", mismatch, mismatch, mismatch_log},
    };
    for (const auto& c : cases) {
        zm_test::LogCapture::instance().clear();
        // Each row gets its own directory and browser, so the page that is checked cannot be left
        // over from the row before.
        zm_test::TempDir scratch;
        StandInBrowser browser(scratch.path(), server_);
        // Has to be set before sign_in, which triggers the redirect.
        peer_.set_redirect_query(c.query);
        auto result = sign_in();
        EXPECT_EQ(result, std::unexpected(c.error)) << c.name;
        ASSERT_TRUE(browser.wait_done()) << c.name;
        const std::string page = browser.page();
        EXPECT_NE(page.find("<title>Ошибка авторизации</title>"), std::string::npos) << c.name;
        EXPECT_EQ(page.find("Авторизация успешна"), std::string::npos) << c.name;
        EXPECT_NE(page.find(c.page_text), std::string::npos) << c.name << page;
        EXPECT_EQ(log_lines_with(c.log).size(), 1u) << c.name;
        EXPECT_FALSE(fs::exists(store_path())) << c.name;
    }
    // Holds for all the rows together: a code that came with a wrong or missing state is never
    // exchanged for tokens.
    EXPECT_EQ(server_.stats("*", "/oauth20_token.srf").requests, 0);
}

TEST_F(SignInTest, WithoutAKeychainPasswordNothingStartsAndNothingIsWritten) {
    auto locked = std::make_shared<FakeSecretStore>();
    locked->find_status = -25293;
    // sign_in copies auth_ when called, so the locked one must be in place first.
    auth_ = make_auth(locked);
    bool opened = false;
    auto result = sign_in([&opened](const std::string&) -> std::expected<void, std::string> {
        opened = true;
        return {};
    });
    EXPECT_EQ(result, std::unexpected(
                          std::string("The user name or passphrase you entered is not correct.")));
    // The password is asked for before the browser opens; otherwise a user could sign in and then
    // find that the account cannot be saved.
    EXPECT_FALSE(opened);
    EXPECT_FALSE(fs::exists(store_path()));
}

// The opener's own text comes back unchanged, and at once, as no redirect can follow.
TEST_F(SignInTest, ABrowserThatCannotStartEndsTheSignIn) {
    auto result = sign_in([](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("No such file or directory (os error 2)"));
    });
    EXPECT_EQ(result, std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST_F(SignInTest, CancelEndsTheWaitPromptlyAndClosesThePort) {
    // Hands the URL from the sign-in to this thread. A promise takes one value only, so this also
    // relies on the opener being called once.
    std::promise<std::string> opened;
    auto url = opened.get_future();
    auto auth = auth_;
    // The lambda uses locals by reference. The future is declared after them and its destructor
    // waits for the task, so they outlive it even when an assertion leaves the test early.
    auto done = std::async(std::launch::async, [&] {
        return sign_in([&opened](const std::string& u) -> std::expected<void, std::string> {
            opened.set_value(u);
            return {};
        });
    });
    ASSERT_EQ(url.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::uint16_t port = port_of(url.get());
    // This probe closes without sending a request, and the wait must carry on after it until the
    // cancel.
    EXPECT_TRUE(port_accepts(port));
    const auto cancelled_at = std::chrono::steady_clock::now();
    auth->cancel_flag->store(true);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // One receive slice is 500 ms; a loaded machine gets generous slack.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(3));
    EXPECT_EQ(done.get(), std::unexpected(std::string("Cancelled")));
    // A refused connection shows that the listener was closed along with the wait.
    EXPECT_FALSE(port_accepts(port));
}

TEST_F(SignInTest, NoRedirectWithinTheTimeOutEndsTheWait) {
    auth_->callback_timeout = std::chrono::milliseconds(300);
    std::uint16_t port = 0;
    // Starts no browser, so nothing can answer within the 300 ms; it only notes the port for the
    // check at the end.
    auto result = sign_in([&port](const std::string& u) -> std::expected<void, std::string> {
        port = port_of(u);
        return {};
    });
    EXPECT_EQ(result, std::unexpected(std::string("Timeout waiting for OAuth callback")));
    EXPECT_FALSE(port_accepts(port));
}

}  // namespace
}  // namespace zm_auth::service

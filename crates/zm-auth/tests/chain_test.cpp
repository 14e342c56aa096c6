/*
 * Checks the sign-in steps from the Microsoft token request to the Minecraft profile, and the
 * exact message each failing step gives. token() sends a refresh grant by itself, while chain()
 * starts from a fixed Microsoft access token and goes through Xbox, XSTS, Minecraft login and
 * profile. Tests replace the peer's answer for one path at a time; the other steps answer
 * normally, so the resulting error belongs to the chosen step.
 */
#include "zm_auth/chain.h"

#include <gtest/gtest.h>

#include "auth_fixture.h"

namespace zm_auth::chain {
namespace {

using testing::AuthTest;

class ChainTest : public AuthTest {
  protected:
    // The flag picks the error style: true gives the long message for the player, false the short
    // "Token refresh failed: 401" form.
    std::expected<MicrosoftTokens, std::string> token(bool detailed) {
        auto auth = auth_;
        return run([auth, detailed]() {
            // The token number is fixed, so it suits a peer that has not issued any tokens yet in
            // this test.
            return request_microsoft_token(
                *auth, refresh_grant_form(auth->settings.client_id, "MS-REFRESH-0"), detailed);
        });
    }
    std::expected<ChainResult, std::string> chain() {
        auto auth = auth_;
        return run([auth]() -> zm_rt::Awaitable<std::expected<ChainResult, std::string>> {
            // Being a local of the coroutine, tokens lives until the awaited chain has finished,
            // even if the chain holds it by reference.
            const MicrosoftTokens tokens{"MS-ACCESS-0", {}, {}};
            co_return co_await minecraft_login_chain(*auth, tokens);
        });
    }
};

TEST(ChainForms, EncodeAsFormData) {
    // Letters, digits and * - . _ pass through, a space becomes '+', and other bytes become %XX in
    // capitals. "é" is two bytes in UTF-8 and so gives %C3%A9; '~' is encoded as well.
    EXPECT_EQ(form_encode("aZ09*-._ ~+/&=é"), "aZ09*-._+%7E%2B%2F%26%3D%C3%A9");
    // A '+' inside the code has to become %2B, since a form decoder would read a bare one as a
    // space.
    EXPECT_EQ(code_grant_form("id", "M.C1_a+b", "http://localhost:5000"),
              "client_id=id&code=M.C1_a%2Bb&grant_type=authorization_code&redirect_uri=http%3A%2F%"
              "2Flocalhost%3A5000");
    EXPECT_EQ(refresh_grant_form("id", "r/1"),
              "client_id=id&refresh_token=r%2F1&grant_type=refresh_token&scope=XboxLive.signin+"
              "offline_access");
}

TEST_F(ChainTest, RunsEveryStepWithTheExactRequests) {
    auto result = chain();
    ASSERT_TRUE(result) << result.error();
    // The 0 shows that the chain itself requested no Microsoft token; the grant further down is
    // the one that moves the numbering to 1.
    EXPECT_EQ(result->access_token, "MC-ACCESS-0");
    EXPECT_EQ(result->profile["name"], "Alex");
    // Checked before token() runs, so it covers the requests of the chain alone.
    EXPECT_EQ(peer_.problems(), std::vector<std::string>{});

    auto tokens = token(false);
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(tokens->access_token, "MS-ACCESS-1");
    EXPECT_EQ(tokens->refresh_token, "MS-REFRESH-1");
    EXPECT_EQ(tokens->expires_in, 3600.0);
}

TEST_F(ChainTest, ReadsTokenAnswersWithMissingMembers) {
    // The access token is missing and the refresh token is a number. The first is read as an empty
    // string and the second as absent, and neither makes the request fail.
    peer_.answer("/oauth20_token.srf", 200, R"({"expires_in":3600.0,"refresh_token":7})");
    auto tokens = token(false);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->access_token, "");
    EXPECT_EQ(tokens->refresh_token, std::nullopt);
    EXPECT_EQ(tokens->expires_in, 3600.0);

    // A login answer without a token goes on with "undefined".
    peer_.answer("/authentication/login_with_xbox", 200, "{}");
    auto result = chain();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->access_token, "undefined");
    // The last logged request is the one this chain sent, and it shows that the word was really
    // passed on as the bearer token.
    const auto profile = server_.stats("*", "/minecraft/profile").log.back();
    EXPECT_EQ(profile.header("Authorization"), "Bearer undefined");
}

TEST_F(ChainTest, EveryStepsErrorBecomesItsMessage) {
    const std::string secret_description =
        "AADSTS7000218: The request body must contain the following parameter: 'client_assertion' "
        "or 'client_secret'.";
    const std::string hint =
        "Ошибка: Azure AD все еще требует client_secret.\n\nПроверьте в Azure Portal (ПОДОЖДИТЕ "
        "2-3 "
        "МИНУТЫ после сохранения!):\n1. Authentication → \"Allow public client flows\" должно быть "
        "ВКЛЮЧЕНО и СОХРАНЕНО\n2. Manifest → \"allowPublicClient\": true (у вас уже есть)\n3. "
        "Подождите 2-3 минуты после сохранения изменений\n4. Перезапустите лаунчер\n\nТекущая "
        "ошибка: " +
        secret_description + "\nTrace ID: ";
    // 3001 bytes; byte 2048 falls inside a character.
    std::string cyrillic_long = "x";
    // Each letter takes two bytes after the single "x", so one of them sits at offsets 2047 and
    // 2048. Cutting at 2048 bytes would split it, which is why the expected text ends after 2047.
    for (int i = 0; i < 1500; ++i) cyrillic_long += "ж";
    struct Case {
        const char* name;
        const char* path;
        int status;
        std::string body;
        std::string expected;
        // The refresh grant row turns this off; for rows of the later steps it has no effect.
        bool detailed = true;
    };
    const std::string token_path = "/oauth20_token.srf";
    // The Xbox rows fix how details and code are chosen. An empty "Message" gives way to "message"
    // or "error_description", and with none of them the whole JSON is shown. An XErr of null
    // prints N/A, a number prints as it is, text keeps its JSON quotes, and 0 leaves the line out.
    // XSTS errors show no code line even when XErr is present. A 200 answer with an empty "xui"
    // list is still an error.
    const Case cases[] = {
        {"client secret hint", "/oauth20_token.srf", 401,
         R"({"error":"invalid_client","error_description":")" + secret_description + R"("})",
         hint + "N/A"},
        {"client secret hint with trace", "/oauth20_token.srf", 401,
         R"({"error":"invalid_client","error_description":")" + secret_description +
             R"(","trace_id":"t-1"})",
         hint + "t-1"},
        {"refresh grant", "/oauth20_token.srf", 401,
         R"({"error":"invalid_client","error_description":"client_secret"})",
         "Token refresh failed: 401", false},
        {"other token error", "/oauth20_token.srf", 400, R"({"error":"invalid_grant"})",
         R"(Ошибка получения Microsoft токена: 400 {"error":"invalid_grant"})"},
        {"long error body", "/oauth20_token.srf", 500, cyrillic_long,
         "Ошибка получения Microsoft токена: 500 " + cyrillic_long.substr(0, 2047)},
        {"xbox code N/A", "/user/authenticate", 401, R"({"Identity":"0","XErr":null,"Message":""})",
         "Ошибка получения XBL токена: 401\nДетали: "
         "{\"Identity\":\"0\",\"XErr\":null,\"Message\":\"\"}"
         "\n\nКод ошибки Xbox: N/A"},
        {"xbox code number", "/user/authenticate", 401,
         R"({"XErr":2148916233,"Message":"","message":"m"})",
         "Ошибка получения XBL токена: 401\nДетали: m\n\nКод ошибки Xbox: 2148916233"},
        {"xbox code text", "/user/authenticate", 401, R"({"XErr":"x1","error_description":"d"})",
         "Ошибка получения XBL токена: 401\nДетали: d\n\nКод ошибки Xbox: \"x1\""},
        {"xbox code zero", "/user/authenticate", 401, R"({"XErr":0,"Message":"M"})",
         "Ошибка получения XBL токена: 401\nДетали: M"},
        {"xbox not JSON", "/user/authenticate", 400, "<b>down</b>",
         "Ошибка получения XBL токена: 400\nОтвет: <b>down</b>"},
        {"xbox without hash", "/user/authenticate", 200,
         R"({"Token":"t","DisplayClaims":{"xui":[]}})",
         "Cannot read properties of undefined (reading '0')"},
        {"xsts JSON", "/xsts/authorize", 401, R"({"XErr":2148916238,"Message":"child"})",
         "Ошибка получения XSTS токена: 401\nДетали: child"},
        {"xsts not JSON", "/xsts/authorize", 503, "down", "Ошибка получения XSTS токена: 503 down"},
        {"login JSON", "/authentication/login_with_xbox", 400,
         R"({"path":"/authentication/login_with_xbox","errorMessage":"x","error":"BadRequest"})",
         "Ошибка получения Minecraft токена: 400\nДетали: BadRequest\nПуть: "
         "/authentication/login_with_xbox"},
        {"login not JSON", "/authentication/login_with_xbox", 429, "slow down",
         "Ошибка получения Minecraft токена: 429 slow down"},
        {"profile", "/minecraft/profile", 404, R"({"error":"NOT_FOUND"})",
         "Ошибка получения профиля Minecraft: 404"},
    };
    for (const auto& c : cases) {
        // Several rows log the same status, 401 for instance, so older lines would break the count
        // of exactly one.
        zm_test::LogCapture::instance().clear();
        peer_.answer(c.path, c.status, c.body);
        // token_path is a std::string so that this compares text; two plain char pointers would
        // compare addresses.
        const bool at_token = c.path == token_path;
        // The chain begins after the Microsoft token, so an error of the token step can be reached
        // only by requesting one directly.
        const std::string message = at_token ? token(c.detailed).error() : chain().error();
        EXPECT_EQ(message, c.expected) << c.name;
        if (at_token) {
            // The log line is the same for both error styles, so the refresh grant row is checked
            // here too.
            EXPECT_EQ(
                zm_test::LogCapture::instance()
                    .wait_for("[MicrosoftAuth] Microsoft token error: " + std::to_string(c.status))
                    .size(),
                1u)
                << c.name;
        }
        // Restores the normal answer. Otherwise the rows for later steps would stop at this one
        // and report its message.
        peer_.clear(c.path);
    }
    EXPECT_EQ(peer_.problems(), std::vector<std::string>{});
}

TEST_F(ChainTest, UnreadableAnswersAndLostConnectionsFailTheFetch) {
    // The JSON is cut off after the colon. The connection itself worked, so the error must be some
    // other non-empty text than "fetch failed"; its wording is left open.
    peer_.answer("/xsts/authorize", 200, "{\"Token\":");
    auto broken = chain();
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error(), "fetch failed");
    EXPECT_FALSE(broken.error().empty());

    peer_.clear("/xsts/authorize");
    zm_test::Fault reset;
    // A connection reset during the login step gives no HTTP status to report, so the message is
    // the general one.
    reset.reset = true;
    server_.set_fault("*", "/authentication/login_with_xbox", reset);
    EXPECT_EQ(chain(), std::unexpected(std::string("fetch failed")));
    server_.clear_fault("*", "/authentication/login_with_xbox");

    // A peer that never answers is given up after the request time-out.
    auth_->request_timeout = std::chrono::milliseconds(300);
    zm_test::Fault stall;
    // Twenty seconds is far beyond the 300 ms limit set above, so the time-out comes first. It
    // ends in the same message as a lost connection.
    stall.stall_before_head = std::chrono::seconds(20);
    server_.set_fault("*", "/minecraft/profile", stall);
    EXPECT_EQ(chain(), std::unexpected(std::string("fetch failed")));
}

}  // namespace
}  // namespace zm_auth::chain

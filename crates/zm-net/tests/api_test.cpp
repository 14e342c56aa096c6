/*
 * Checks the JSON API client against a fixture server. Tests register replies on server_, often
 * with a fault, then fetch through a client made by api() and compare the error's text or variant.
 * run drives a coroutine to its result, so the test bodies read as plain calls. An error is Http
 * when a status arrived and Network when the exchange or the parsing broke, while a head that
 * comes too late has a time-out text of its own.
 */
#include "net_fixture.h"

namespace zm_net::testing {
namespace {

using namespace std::chrono_literals;
using api::ApiError;

class ApiTest : public NetTest {
  protected:
    std::expected<std::string, ApiError> get(std::string path, api::Duration timeout = 5s) {
        return run([&]() -> zm_rt::Awaitable<std::expected<std::string, ApiError>> {
            const auto client = api();
            co_return co_await api::get_json(client, path, timeout);
        });
    }
};

TEST(EndpointUrlTest, DropsEveryTrailingSlashOfTheBaseAndKeepsThePath) {
    EXPECT_EQ(api::endpoint_url("https://a.test//", "/meta/start"), "https://a.test/meta/start");
    // No slash is put in: a path without its own leading slash runs into the host name, so callers
    // must supply it.
    EXPECT_EQ(api::endpoint_url("https://a.test", "meta"), "https://a.testmeta");
    EXPECT_EQ(api::endpoint_url("https://a.test/", "/api/servers?region=ru"),
              "https://a.test/api/servers?region=ru");
}

TEST_F(ApiTest, StatusesOutside2xxCarryTheReasonPhraseAndBody) {
    // 299 is the last status taken as success and 300 the first refused.
    server_.add_json("*", "/ok", "{}", 299);
    server_.add_json("*", "/moved", "x", 300);
    server_.add_json("*", "/odd", "odd body", 599);
    EXPECT_EQ(get("/ok").value(), "{}");

    auto missing = get("/nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "API request failed: 404 Not Found");
    const auto& http = std::get<ApiError::Http>(missing.error().reason);
    ASSERT_TRUE(http.body);
    EXPECT_NE(http.body->find("<html"), std::string::npos);

    EXPECT_EQ(get("/moved").error().display(), "API request failed: 300 Multiple Choices");
    // 599 has no reason phrase, which leaves the space after the number at the end of the text.
    EXPECT_EQ(get("/odd").error().display(), "API request failed: 599 ");
}

TEST_F(ApiTest, TimeoutsAndBrokenBodies) {
    server_.add_json("*", "/slow", "late");
    server_.set_fault("*", "/slow", zm_test::Fault{.stall_before_head = 2s});
    // The head is held back 2 s, so the 350 ms limit runs out first and is the figure quoted in
    // the message.
    auto slow = get("/slow", 350ms);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().display(), "Request timeout: Request timeout after 350ms");

    // 100 of 10000 bytes arrive. The status was already known, so the error stays Http, and the
    // partial body is dropped instead of being passed on as whole.
    server_.add_json("*", "/cut", std::string(10000, 'x'), 500);
    server_.set_fault("*", "/cut", zm_test::Fault{.cut_after = 100});
    auto cut = get("/cut");
    ASSERT_FALSE(cut);
    ASSERT_TRUE(std::holds_alternative<ApiError::Http>(cut.error().reason));
    EXPECT_FALSE(std::get<ApiError::Http>(cut.error().reason).body)
        << "a broken error body is absent";

    server_.add_json("*", "/reset", "x");
    server_.set_fault("*", "/reset", zm_test::Fault{.reset = true});
    EXPECT_EQ(get("/reset").error().display(), "Network error: fetch failed");
}

TEST_F(ApiTest, StalledBodyIsTerminatedWhateverTheRequestTimeout) {
    server_.add_json("*", "/stall", "body");
    server_.set_fault("*", "/stall", zm_test::Fault{.stall_after_head = 3s});
    auto result = run([&]() -> zm_rt::Awaitable<std::expected<std::string, ApiError>> {
        // send and read_body are called directly because get_json takes a single time-out: here
        // the head may take 2 s, while the body, stalled for 3 s, gets 200 ms.
        http::Request request;
        request.url = api::endpoint_url(kApiBase, "/stall");
        auto response = co_await clients_->client.send(std::move(request), 2s);
        if (!response) co_return std::unexpected(ApiError{ApiError::Network{"no head"}});
        co_return co_await api::read_body(*response, 200ms);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Network error: terminated");
}

TEST_F(ApiTest, BodiesOverTheCapAreRefused) {
    // The cap is inclusive: 1000 bytes pass, 1001 are refused.
    constexpr std::size_t kCap = 1000;
    server_.add_json("*", "/fits", std::string(kCap, 'a'));
    // The head announces more than the cap, then the body never comes: refused
    // before any of it is read.
    server_.add_json("*", "/announced", std::string(kCap + 1, 'b'));
    server_.set_fault("*", "/announced", zm_test::Fault{.stall_after_head = 60s});
    zm_test::FileOptions unannounced;
    // Without an announced length the cap can be applied only by counting the bytes that arrive,
    // 4000 here.
    unannounced.announce_length = false;
    server_.add_file("*", "/streamed", std::string(4 * kCap, 'c'), unannounced);
    server_.add_json("*", "/error", std::string(4 * kCap, 'd'), 500);

    auto fetch = [&](std::string path) {
        return run([&]() -> zm_rt::Awaitable<std::expected<std::string, ApiError>> {
            auto client = api();
            client.max_body_bytes = kCap;
            co_return co_await api::get_json(client, path, 5s);
        });
    };
    EXPECT_EQ(fetch("/fits").value().size(), kCap);
    const auto started = std::chrono::steady_clock::now();
    auto announced = fetch("/announced");
    ASSERT_FALSE(announced);
    EXPECT_EQ(announced.error().display(), "Network error: terminated");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "waited for the body";
    auto streamed = fetch("/streamed");
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().display(), "Network error: terminated");
    auto error = fetch("/error");
    ASSERT_FALSE(error);
    const auto* http = std::get_if<ApiError::Http>(&error.error().reason);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->status, 500);
    EXPECT_FALSE(http->body) << "an over-long error body is absent";
}

TEST_F(ApiTest, JsonBodiesAreReadStrictly) {
    // 204 is a success status, so the failure comes from parsing: empty text is not a JSON
    // document.
    server_.add_json("*", "/empty", "", 204);
    server_.add_json("*", "/doc", R"({"b": 1, "a": [1, 2]} )");
    // A complete object followed by more text is refused, whereas the space after the object in
    // /doc is accepted.
    server_.add_json("*", "/trailing", R"({"a":1} x)");
    auto value = run([&]() -> zm_rt::Awaitable<std::expected<nlohmann::ordered_json, ApiError>> {
        const auto client = api();
        co_return co_await api::get_value(client, "/doc", 5s);
    });
    ASSERT_TRUE(value);
    // ordered_json keeps the keys as received, b before a; the plain nlohmann::json type would
    // sort them.
    EXPECT_EQ(value->dump(), R"({"b":1,"a":[1,2]})");
    for (const char* path : {"/empty", "/trailing"}) {
        auto failed =
            run([&]() -> zm_rt::Awaitable<std::expected<nlohmann::ordered_json, ApiError>> {
                const auto client = api();
                co_return co_await api::get_value(client, path, 5s);
            });
        ASSERT_FALSE(failed) << path;
        ASSERT_TRUE(std::holds_alternative<ApiError::Network>(failed.error().reason)) << path;
        EXPECT_NE(failed.error().display().find(" at line "), std::string::npos)
            << failed.error().display();
    }
}

TEST_F(ApiTest, PostSendsCompactJsonWithItsHeaders) {
    server_.add_handler("*", "/api/install", [](const zm_test::RequestRecord& r) {
        // The body is pasted in unquoted, so the reply shows the exact bytes that were sent.
        return zm_test::Response{200, R"({"echo":)" + r.body + "}", {}};
    });
    auto reply = run([&]() -> zm_rt::Awaitable<std::expected<std::string, ApiError>> {
        const auto client = api();
        co_return co_await api::post_json_raw(client, "/api/install", R"({"id":"x"})", 5s);
    });
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, R"({"echo":{"id":"x"}})");
    const auto log = server_.stats(kApiHost, "/api/install").log;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].content_type, "application/json");
    EXPECT_EQ(log[0].accept, "application/json");
}

TEST_F(ApiTest, DroppingTheRequestAbortsIt) {
    server_.add_json("*", "/hang", "x");
    server_.set_fault("*", "/hang", zm_test::Fault{.stall_before_head = 30s});
    auto outcome = run([&]() -> zm_rt::Awaitable<bool> {
        auto ex = co_await asio::this_coro::executor;
        auto task = zm_rt::spawn(ex, [&]() -> zm_rt::Awaitable<void> {
            const auto client = api();
            (void)co_await api::get_json(client, "/hang", 60s);
        });
        // Gives the request time to get under way; the head is held for 30 s, so abort finds it
        // still waiting.
        co_await zm_rt::sleep_for(100ms);
        task.abort();
        auto joined = co_await task.join();
        // A task that ran to its end would join with a value, so an error marked cancelled is the
        // proof of the abort.
        co_return !joined && joined.error().is_cancelled();
    });
    EXPECT_TRUE(outcome);
    // The client still serves requests after one was dropped midway.
    EXPECT_EQ(get("/nowhere-else").error().display(), "API request failed: 404 Not Found");
}

}  // namespace
}  // namespace zm_net::testing

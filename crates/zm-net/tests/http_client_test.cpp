/*
 * Checks the HTTP clients for pins, names with a trailing dot, redirects, proxies, connection
 * reuse, time-outs and the freeing of the engine. NetTest supplies a fixture server and clients
 * whose connections are led to it, so made-up host names reach it and the leaf it presents decides
 * the TLS outcome. get_text condenses an exchange to one string; tests that need the error flags
 * or the chunks send requests themselves. Log lines serve as evidence of handshakes, since a reply
 * does not tell whether a pin was compared or a connection reused.
 */
#include <array>
#include <cstdlib>

#include "net_fixture.h"
#include "zm_build/build_config.h"
#include "zm_net/tls.h"
#include "zm_rt/task.h"

namespace zm_net::testing {
namespace {

using namespace std::chrono_literals;
using zm_test::LeafCert;

// Gives "200 body" on success, "error: ..." when no response came and "?" in place of a body that
// failed, so a test can compare the whole outcome at once.
std::string get_text(NetTest& t, const HttpClients& clients, std::string url) {
    return t.run([&]() -> zm_rt::Awaitable<std::string> {
        http::Request request;
        request.url = url;
        auto response = co_await clients.client.send(std::move(request), 5s);
        if (!response) co_return "error: " + response.error().message;
        auto body = co_await api::read_body(*response);
        co_return std::to_string(response->status()) + " " + body.value_or("?");
    });
}

class PinnedLeafTest : public NetTest, public ::testing::WithParamInterface<LeafCert> {
  protected:
    PinnedLeafTest() : NetTest(GetParam()) {}
};

TEST_P(PinnedLeafTest, ApiHostIsHeldToItsPins) {
    server_.add_json("*", "/ping", R"({"ok":true})");
    auto result = run([&]() -> zm_rt::Awaitable<std::expected<std::string, api::ApiError>> {
        const auto client = api();
        co_return co_await api::get_json(client, "/ping", 5s);
    });
    // Allows 500 ms for the line to turn up; the cases that expect none need the wait to make its
    // absence mean something.
    const auto mismatches =
        zm_test::LogCapture::instance().wait_for("[Security] TLS pin mismatch", 1, 500ms);
    switch (GetParam()) {
        case LeafCert::Pinned:
        // Either kind of pin will do in verify_callback: a leaf that does not match cert_pin is
        // accepted when its key matches one of key_pins.
        case LeafCert::Renewed:
            ASSERT_TRUE(result) << result.error().display();
            EXPECT_EQ(*result, R"({"ok":true})");
            EXPECT_TRUE(mismatches.empty());
            break;
        case LeafCert::OtherKey:
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().display(), "Network error: fetch failed");
            ASSERT_EQ(mismatches.size(), 1u);
            EXPECT_NE(mismatches[0].find(
                          "] [ERROR] [Security] TLS pin mismatch for launcher.zelmora.test: cert "),
                      std::string::npos);
            break;
        case LeafCert::WrongName:
        case LeafCert::Untrusted:
            // OpenSSL's own chain or name check refuses these, and verify_callback passes that on
            // before it gets to the pins.
            ASSERT_FALSE(result);
            EXPECT_TRUE(mismatches.empty()) << "an ordinary TLS failure is not a pin mismatch";
            break;
    }
}

std::string leaf_name(const ::testing::TestParamInfo<LeafCert>& param) {
    static constexpr std::array<const char*, 5> kNames = {"Pinned", "Renewed", "OtherKey",
                                                          "WrongName", "Untrusted"};
    // Indexed by the enumerator's value, so kNames has to follow the order of LeafCert and grow
    // with it.
    return kNames[static_cast<std::size_t>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(Leaves, PinnedLeafTest,
                         ::testing::Values(LeafCert::Pinned, LeafCert::Renewed, LeafCert::OtherKey,
                                           LeafCert::WrongName, LeafCert::Untrusted),
                         leaf_name);

class OtherKeyTest : public NetTest {
  protected:
    OtherKeyTest() : NetTest(LeafCert::OtherKey) {}
};

TEST_F(OtherKeyTest, SubDomainsOfThePinnedHostAreNotPinned) {
    server_.add_json("*", "/x", "sub");
    // The leaf matches no pin, yet both names are accepted: is_pinned_host compares whole names,
    // and elsewhere the normal chain and name checks decide.
    EXPECT_EQ(get_text(*this, *clients_, "https://cdn.launcher.zelmora.test/x"), "200 sub");
    EXPECT_EQ(get_text(*this, *clients_, "https://libraries.minecraft.test/x"), "200 sub");
}

TEST(PinnedHostTest, TrailingDotsAndCaseStillPin) {
    EXPECT_TRUE(tls::is_pinned_host("launcher.zelmora.test", "launcher.zelmora.test"));
    EXPECT_TRUE(tls::is_pinned_host("LAUNCHER.Zelmora.test..", "launcher.zelmora.test"));
    EXPECT_FALSE(tls::is_pinned_host("cdn.launcher.zelmora.test", "launcher.zelmora.test"));
    EXPECT_FALSE(tls::is_pinned_host("127.0.0.1", "launcher.zelmora.test"));
}

TEST(TlsConfigTest, ExtraRootThatIsNotACertificateFailsTheBuild) {
    tls::TlsOptions options;
    options.extra_root_certs = {"not a certificate"};
    auto config = tls::TlsConfig::build(options);
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().starts_with("TLS configuration error: ")) << config.error();
}

class HttpClientTest : public NetTest {};

TEST_F(HttpClientTest, NamesWithATrailingDotAreCheckedWithoutIt) {
    server_.add_json("*", "/dot", "dot");
    // The certificate's names have no trailing dot, so this passes only because configure strips
    // it before the name check.
    EXPECT_EQ(get_text(*this, *clients_, "https://launcher.zelmora.test./dot"), "200 dot");
    EXPECT_EQ(get_text(*this, *clients_, "https://libraries.minecraft.test./dot"), "200 dot");

    // Pins the fixture's leaf does not match: the dotted API host is still the
    // pinned host, and its handshake fails on the pin, not on the name.
    auto deployment = zm_build::compiled_deployment();
    deployment.api_base_url = "https://launcher.zelmora.test.";
    // 64 characters is the length of a SHA-256 digest in hex, so these are well-formed pins that
    // the leaf's digests do not equal.
    deployment.cert_pin = std::string(64, '0');
    deployment.key_pins = {std::string(64, '1'), std::string(64, '2'), std::string(64, '3')};
    auto options = HttpClientsOptions::from(deployment);
    options.connect_to = {server_.connect_to()};
    // Read before options is moved from below; PinSet::from has already taken the dot off.
    EXPECT_EQ(options.tls.pins.host, "launcher.zelmora.test");
    auto wrong_pins = make_http_clients(http::make_engine(rt_->executor()), std::move(options));
    ASSERT_TRUE(wrong_pins) << wrong_pins.error();
    for (const char* url :
         {"https://launcher.zelmora.test./dot", "https://launcher.zelmora.test/dot"}) {
        // nullopt means the request got through, so a value here is the refusal the test wants.
        auto failure = run([&]() -> zm_rt::Awaitable<std::optional<http::HttpError>> {
            http::Request request;
            request.url = url;
            auto response = co_await wrong_pins->client.send(std::move(request), 5s);
            if (response) co_return std::nullopt;
            co_return response.error();
        });
        ASSERT_TRUE(failure) << url << " was accepted";
        EXPECT_TRUE(failure->pin_mismatch) << url << ": " << failure->message;
    }
    EXPECT_EQ(get_text(*this, *wrong_pins, "https://libraries.minecraft.test./dot"), "200 dot")
        << "a download host is not pinned";
}

TEST_F(HttpClientTest, ClientFollowsTwentyRedirectsAndRawNone) {
    // /r0 to /r20 redirect and /r21 ends the chain. From /r1 that is 20 hops, the most allowed;
    // from /r0 it is 21 and fails.
    for (int i = 0; i < 21; ++i) {
        server_.add_redirect("*", "/r" + std::to_string(i), "/r" + std::to_string(i + 1));
    }
    server_.add_json("*", "/r21", "end");
    EXPECT_EQ(get_text(*this, *clients_, "https://launcher.zelmora.test/r1"), "200 end");
    EXPECT_TRUE(
        get_text(*this, *clients_, "https://launcher.zelmora.test/r0").starts_with("error: "));

    auto raw_status = run([&]() -> zm_rt::Awaitable<int> {
        http::Request request;
        request.url = "https://launcher.zelmora.test/r0";
        auto response = co_await clients_->raw.send(std::move(request), 5s);
        co_return response ? response->status() : -1;
    });
    EXPECT_EQ(raw_status, 302);
}

TEST_F(HttpClientTest, ProxyVariablesAreIgnored) {
    server_.add_json("*", "/direct", "yes");
    // Nothing is expected to answer on port 9, so a client that obeyed one of these variables
    // would fail to connect.
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "http_proxy"}) {
        ::setenv(name, "http://127.0.0.1:9", 1);
    }
    const std::string text = get_text(*this, *clients_, "https://launcher.zelmora.test/direct");
    // The environment is shared by the whole process, so the variables go before the result is
    // checked.
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "http_proxy"}) {
        ::unsetenv(name);
    }
    EXPECT_EQ(text, "200 yes");
}

TEST_F(HttpClientTest, SendsUserAgentAndKeepsLargeBodiesStreaming) {
    const std::string big(8 << 20, 'z');
    server_.add_file("*", "/big", big);
    auto got = run([&]() -> zm_rt::Awaitable<std::size_t> {
        http::Request request;
        request.url = "https://libraries.minecraft.test/big";
        auto response = co_await clients_->raw.send(std::move(request), 5s);
        if (!response) co_return 0;
        std::size_t total = 0;
        for (;;) {
            auto chunk = co_await response->next_chunk(5s);
            // A failed chunk and the end of the body both stop the loop; a failure shows as a
            // total below the 8 MiB expected.
            if (!chunk || !*chunk) break;
            total += (*chunk)->size();
        }
        co_return total;
    });
    EXPECT_EQ(got, big.size());
    const auto stats = server_.stats("libraries.minecraft.test", "/big");
    ASSERT_EQ(stats.log.size(), 1u);
    EXPECT_EQ(stats.log[0].user_agent, "Zelmora-Launcher/2.0.0");
}

// The body's length, or -1 when the request or the body failed.
zm_rt::Awaitable<long> body_length(const http::Client& client, std::string url) {
    // url is held by value in the coroutine frame, since the body may run after the caller's
    // expression is over; client is a reference and must outlive the task.
    http::Request request;
    request.url = std::move(url);
    auto response = co_await client.send(std::move(request), 10s);
    if (!response) co_return -1;
    long total = 0;
    for (;;) {
        auto chunk = co_await response->next_chunk(10s);
        if (!chunk) co_return -1;
        if (!*chunk) co_return total;
        total += static_cast<long>((*chunk)->size());
    }
}

TEST_F(HttpClientTest, ParallelWindowsReuseTheConnectionsOfThoseBefore) {
    // Windows of parallel requests with lone requests between them, as a sync
    // runs its stages: the lone requests must not shrink the idle connections
    // below a window, or each window pays fresh handshakes.
    constexpr int kWindow = 8;
    server_.add_file("*", "/small", std::string(3000, 's'));
    const std::string url = std::string(kApiBase) + "/small";
    auto failures = run([&]() -> zm_rt::Awaitable<int> {
        auto ex = co_await asio::this_coro::executor;
        int failed = 0;
        // Each round sends 8 requests at once and then 8 one by one, 64 over the four rounds; a
        // reply of any length but 3000 counts as failed.
        for (int round = 0; round < 4; ++round) {
            std::vector<zm_rt::JoinHandle<long>> window;
            for (int i = 0; i < kWindow; ++i) {
                window.push_back(zm_rt::spawn(ex, body_length(clients_->raw, url)));
            }
            for (auto& task : window) {
                auto length = co_await task.join();
                if (!length || *length != 3000) ++failed;
            }
            for (int i = 0; i < kWindow; ++i) {
                if (co_await body_length(clients_->raw, url) != 3000) ++failed;
            }
        }
        co_return failed;
    });
    EXPECT_EQ(failures, 0);
    // Every full handshake with the pinned host logs its pin check. Generous:
    // a window now and then finds a few of its kept connections closed by the
    // server (up to six more handshakes seen); shrinking idle connections
    // costs about four per round, eleven or more over the three later rounds.
    const auto handshakes = zm_test::LogCapture::instance().wait_for(
        "TLS pin OK for launcher.zelmora.test", 3 * kWindow, 1s);
    // At least one handshake shows that the log line is captured, without which the upper bound
    // would prove nothing.
    EXPECT_GE(handshakes.size(), 1u);
    // 16 allows 8 for the first window and 8 more for all that follows.
    EXPECT_LE(handshakes.size(), static_cast<std::size_t>(2 * kWindow));
}

TEST_F(HttpClientTest, AShortTimeOutCountsWhileALongerOneIsPending) {
    // The waits share one timer: a deadline earlier than every pending one
    // must bring the timer forward. The stall outlasts the short time-out, so
    // a timer left at the long deadline would let the short request succeed.
    server_.add_file("*", "/stall", "late");
    // The 3 s stall lies between the two limits of 200 ms and 30 s, so one request has to time out
    // and the other succeed.
    server_.set_fault("*", "/stall", zm_test::Fault{.stall_before_head = 3s});
    auto outcome = run([&]() -> zm_rt::Awaitable<std::pair<bool, bool>> {
        auto ex = co_await asio::this_coro::executor;
        // clients is a parameter and not a capture: captures live in the lambda object, which is
        // gone after this statement, while the coroutine still runs and uses its parameters.
        auto long_wait = zm_rt::spawn(ex, [](const HttpClients& clients) -> zm_rt::Awaitable<bool> {
            http::Request request;
            request.url = std::string(kApiBase) + "/stall";
            auto response = co_await clients.raw.send(std::move(request), 30s);
            co_return response.has_value();
        }(*clients_));
        co_await zm_rt::sleep_for(100ms);  // the long wait's deadline is set
        http::Request request;
        request.url = std::string(kApiBase) + "/stall";
        auto response = co_await clients_->raw.send(std::move(request), 200ms);
        const bool short_timed_out = !response && response.error().timed_out;
        auto long_done = co_await long_wait.join();
        co_return std::pair{short_timed_out, long_done && *long_done};
    });
    EXPECT_TRUE(outcome.first) << "the 200 ms request was not timed out";
    EXPECT_TRUE(outcome.second) << "the 30 s request did not get its late head";
}

}  // namespace
}  // namespace zm_net::testing

namespace zm_net::testing {
namespace {

// The last owner may let go while the runtime is stopping, after the engine's
// deletion was posted and before it ran. The dropped job must still free the
// engine (AddressSanitizer's leak check reports it otherwise).
TEST(HttpEngineTest, AnEngineLetGoAsItsRuntimeStopsIsStillFreed) {
    asio::io_context io;  // never run: the posted deletion is dropped unrun
    auto engine = http::make_engine(io.get_executor());
    // Lets the last owner go. io, declared before engine, is destroyed later with the queued
    // deletion still in it; nothing is asserted because the leak check is the judge.
    engine.reset();
}

}  // namespace
}  // namespace zm_net::testing

/*
 * Gives network tests a server, clients that reach it under real host names, and a blocking way to
 * run coroutines. The runtime and server exist once the fixture is constructed; SetUp then clears
 * the shared log and builds the clients from the server's connect rules, and TearDown drops them
 * before the remaining members go.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "zm_build/build_config.h"
#include "zm_net/api.h"
#include "zm_net/clients.h"
#include "zm_net/download.h"
#include "zm_rt/block_on.h"
#include "zm_rt/sleep.h"
#include "zm_test/download_domains.h"
#include "zm_test/fixture_server.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_net::testing {

inline constexpr const char* kApiHost = "launcher.zelmora.test";
inline constexpr const char* kApiBase = "https://launcher.zelmora.test";

// One attempt with short time-outs: the fixture answers at once.
inline download::DownloadOptions quick_download_options() {
    download::DownloadOptions options;
    options.request_timeout = std::chrono::seconds(5);
    options.chunk_timeout = std::chrono::seconds(5);
    options.max_attempts = 1;
    return options;
}

// A runtime, the fixture server and the core's two clients reaching it under the
// real host names.
class NetTest : public ::testing::Test {
  public:
    template <class F>
    auto run(F body) {
        // block_on wraps the body's value in an expected of its own. Only that outer layer is
        // removed here, so a body that itself returns an expected hands its error on to the test.
        auto result = zm_rt::block_on(rt_->executor(), std::move(body));
        EXPECT_TRUE(result) << (result ? "" : result.error().display());
        return std::move(*result);
    }

  protected:
    explicit NetTest(zm_test::LeafCert leaf = zm_test::LeafCert::Pinned) : server_(leaf) {}

    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        clients_ = make_clients({server_.connect_to()});
    }

    void TearDown() override { clients_.reset(); }

    std::unique_ptr<HttpClients> make_clients(std::vector<std::string> connect_to) {
        auto options = HttpClientsOptions::from(zm_build::compiled_deployment());
        options.user_agent = "Zelmora-Launcher/2.0.0";
        options.connect_to = std::move(connect_to);
        options.allowed_download_domains = zm_test::download_domains();
        auto made = make_http_clients(http::make_engine(rt_->executor()), std::move(options));
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return std::make_unique<HttpClients>(std::move(*made));
    }

    api::ApiClient api(std::string base = kApiBase) const {
        return api::ApiClient{std::move(base), *clients_};
    }

    // Members are destroyed in reverse order, so the runtime, declared first, outlives the server
    // and the clients, whose engine runs on its executor.
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::FixtureServer server_;
    std::unique_ptr<HttpClients> clients_;
    zm_test::TempDir dir_;
};

}  // namespace zm_net::testing

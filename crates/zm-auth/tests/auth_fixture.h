/*
 * Gives the sign-in tests a complete AuthService that talks to a local server instead of the real
 * hosts. SetUp builds the HTTP clients first, because make_auth takes one of them, and TearDown
 * lets go in the reverse order. Tests script the peer, pass a coroutine to run() and look at the
 * store file afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "fake_secret_store.h"
#include "zm_auth/auth_service.h"
#include "zm_build/build_config.h"
#include "zm_net/clients.h"
#include "zm_rt/block_on.h"
#include "zm_test/auth_peer.h"
#include "zm_test/fixture_server.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_auth::testing {

inline constexpr std::uint64_t kNow = 1'800'000'000'000;  // the injected clock's start

// A runtime, the fixture server playing every sign-in host, and an AuthService
// over them with a fake keychain holding a password and an injected clock.
class AuthTest : public ::testing::Test {
  protected:
    // The peer is built on server_, so server_ must stay declared before it.
    AuthTest() : peer_(server_, zm_build::compiled_deployment().microsoft_auth) {}

    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        auto options = zm_net::HttpClientsOptions::from(zm_build::compiled_deployment());
        // Sends connections to the fixture server while the settings keep their configured
        // addresses.
        options.connect_to = {server_.connect_to()};
        auto clients = zm_net::make_http_clients(zm_net::http::make_engine(rt_->executor()),
                                                 std::move(options));
        ASSERT_TRUE(clients) << clients.error();
        clients_ = std::make_unique<zm_net::HttpClients>(std::move(*clients));
        auth_ = make_auth(keychain_);
    }

    void TearDown() override {
        auth_.reset();
        clients_.reset();
    }

    // Needs clients_ to be set. A test may call it again with another keychain to get a second
    // service over the same store path, but with its own mutex.
    std::shared_ptr<AuthService> make_auth(std::shared_ptr<safe_storage::SecretStore> keychain) {
        const auto settings = zm_build::compiled_deployment().microsoft_auth;
        auto auth = std::make_shared<AuthService>(AuthService{
            dir_ / "data" / ".microsoft_auth.json", dir_.path(), std::chrono::seconds(30),
            clients_->client, std::make_shared<std::atomic<bool>>(false),
            std::make_shared<zm_rt::AsyncMutex>(), settings,
            std::make_shared<safe_storage::SafeStorage>(
                std::move(keychain), settings.safe_storage_salt, settings.safe_storage_iv),
            [this] { return now_.load(); }, std::chrono::seconds(15)});
        return auth;
    }

    // Takes a callable that creates the coroutine, blocks the test thread until it has finished,
    // and reports an error as a test failure.
    template <class F>
    auto run(F body) {
        auto result = zm_rt::block_on(rt_->executor(), std::move(body));
        EXPECT_TRUE(result) << (result ? "" : result.error().display());
        return std::move(*result);
    }

    std::filesystem::path store_path() const { return auth_->store_path; }

    // Declared first so that it is destroyed last, after the clients whose engine uses its
    // executor.
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::FixtureServer server_;
    zm_test::AuthPeer peer_;
    zm_test::TempDir dir_;
    std::unique_ptr<zm_net::HttpClients> clients_;
    std::shared_ptr<FakeSecretStore> keychain_ = FakeSecretStore::holding("peanuts");
    std::atomic<std::uint64_t> now_{kNow};
    std::shared_ptr<AuthService> auth_;
};

}  // namespace zm_auth::testing

/*
 * Connects a SyncSession to local test parts so that its requests, progress reports and
 * cancellation can be observed. A test publishes documents with serve_manifest or through server_,
 * makes a session, and executes coroutines with run, which blocks until they end. Sessions from
 * make_session share the hash cache, the report list and core_cancel_, so cancelling that token
 * reaches all of them.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "zm_build/build_config.h"
#include "zm_net/clients.h"
#include "zm_rt/block_on.h"
#include "zm_sync/session.h"
#include "zm_test/download_domains.h"
#include "zm_test/fixture_server.h"
#include "zm_test/log_capture.h"
#include "zm_test/signer.h"
#include "zm_test/temp_dir.h"

namespace zm_sync::testing {

inline constexpr const char* kApiHost = "launcher.zelmora.test";
inline constexpr const char* kApiBase = "https://launcher.zelmora.test";
// The test deployment's asset host (a mirrored vendor host the URL policy allows).
inline constexpr const char* kAssetBase = "https://resources.download.minecraft.test/";

// A small manifest in the shape the launcher API serves, unsigned.
inline nlohmann::ordered_json sample_manifest() {
    // The ordered type keeps the keys as written, so b.jar stays before a.jar.
    return nlohmann::ordered_json::parse(R"({
        "version": "1.21.1-demo",
        "timestamp": 1700000000,
        "client": {"url": "https://launcher.zelmora.test/client.jar", "sha1": "ab", "size": 3},
        "libraries": {"org/demo/lib.jar": {"sha1": "cd", "size": 4}},
        "mods": {"b.jar": {"sha256": "01", "size": 2}, "a.jar": {"sha256": "02", "size": 5}},
        "config": null
    })");
}

// A runtime, the HTTPS test peer playing the launcher API, the core's clients
// reaching it under the real host name, and sessions over them.
class SyncTest : public ::testing::Test {
  protected:
    SyncTest() {
        // The log capture is one object for the whole process, so lines from an earlier test must
        // be dropped first.
        zm_test::LogCapture::instance().clear();
        auto options = zm_net::HttpClientsOptions::from(zm_build::compiled_deployment());
        options.user_agent = "Zelmora-Launcher/2.0.0";
        options.connect_to = {server_.connect_to()};
        options.allowed_download_domains = zm_test::download_domains();
        auto made = zm_net::make_http_clients(zm_net::http::make_engine(rt_->executor()),
                                              std::move(options));
        EXPECT_TRUE(made) << (made ? "" : made.error());
        clients_ = std::make_unique<zm_net::HttpClients>(std::move(*made));
    }

    // Drops the clients while the runtime and the server still exist.
    void TearDown() override { clients_.reset(); }

    template <class F>
    auto run(F body) {
        // block_on wraps the value of the body in a result of its own. A failure at that level
        // fails the test; an error inside the body's value is returned to the caller.
        auto result = zm_rt::block_on(rt_->executor(), std::move(body));
        EXPECT_TRUE(result) << (result ? "" : result.error().display());
        return std::move(*result);
    }

    std::shared_ptr<session::SyncSession> make_session(
        zm_net::api::Duration manifest_timeout = kManifestTimeout,
        std::string asset_base = kAssetBase) {
        // The callback holds the fixture by pointer, so a session must not report after the
        // fixture is gone. The lock covers reports that arrive from the runtime.
        auto record = [this](SyncProgress progress) {
            std::lock_guard lock(reports_mutex_);
            reports_.push_back(std::move(progress));
        };
        session::SessionParts parts{
            .api = zm_net::api::ApiClient{kApiBase, *clients_, zm_test::Signer().signing_key()},
            .data_dir = dir_ / "data",
            .game_dir = dir_ / "game",
            .hash_cache = cache_,
            .progress = std::move(record),
            .parent_cancel = core_cancel_,
            .manifest_timeout = manifest_timeout,
            .asset_base_url = std::move(asset_base)};
        return session::SyncSession::create(std::move(parts));
    }

    // Signs the document's sections and serves it as /meta/manifest.
    void serve_manifest(nlohmann::ordered_json document) {
        // The signature is written into the document itself, so dump() must come after it.
        auto signed_ok = zm_test::Signer().sign_document(zm_test::SignedKind::Manifest, document);
        ASSERT_TRUE(signed_ok) << signed_ok.error();
        server_.add_json(kApiHost, "/meta/manifest", document.dump());
    }

    int manifest_requests() const { return server_.stats(kApiHost, "/meta/manifest").requests; }

    std::vector<SyncProgress> reports() {
        std::lock_guard lock(reports_mutex_);
        return reports_;
    }

    // Members are built in this order and destroyed in reverse: the runtime comes first and
    // outlives the rest, and dir_ must precede cache_, whose path lies inside it.
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::FixtureServer server_;
    std::unique_ptr<zm_net::HttpClients> clients_;
    zm_test::TempDir dir_;
    std::shared_ptr<zm_hash::cache::HashCache> cache_ =
        std::make_shared<zm_hash::cache::HashCache>(dir_ / "data" / ".hash_cache.json");
    zm_rt::CancellationToken core_cancel_;
    std::mutex reports_mutex_;
    std::vector<SyncProgress> reports_;
};

}  // namespace zm_sync::testing

/*
 * Lets add-on tests run the real service against a local HTTPS server. Set-up builds an HTTP
 * client that connects to the fixture's port while still asking for the launcher's host name, then
 * wraps it in an API client and the service. A test first registers a reply with serve_list or
 * directly on the server, then drives a coroutine to its end with run. Files live in a temporary
 * directory that belongs to the single test.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zm_addons/service.h"
#include "zm_build/build_config.h"
#include "zm_json/writer.h"
#include "zm_net/clients.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/fixture_server.h"
#include "zm_test/log_capture.h"
#include "zm_test/signer.h"
#include "zm_test/temp_dir.h"

namespace zm_addons::testing {

inline constexpr const char* kApiHost = "launcher.zelmora.test";

// A runtime, the HTTPS fixture playing the launcher API, and an add-on service
// reaching it under its real name and pins.
class AddonServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log capture is one instance for the whole process; without clearing, lines of
        // earlier tests would be counted.
        zm_test::LogCapture::instance().clear();
        auto options = zm_net::HttpClientsOptions::from(zm_build::compiled_deployment());
        options.user_agent = "Zelmora-Launcher/2.0.0";
        options.connect_to = {fmt::format("{}:443:127.0.0.1:{}", kApiHost, server_.port())};
        auto made = zm_net::make_http_clients(zm_net::http::make_engine(rt_->executor()),
                                              std::move(options));
        // A fatal failure leaves SetUp here, before the result is dereferenced below, and the test
        // body is then not run.
        ASSERT_TRUE(made) << made.error();
        zm_net::api::ApiClient api{std::string("https://") + kApiHost, std::move(*made),
                                   zm_test::Signer().signing_key()};
        service_ = std::make_shared<AddonService>(AddonService{
            std::move(api), root_ / "launcher",
            std::make_shared<zm_hash::cache::HashCache>(root_ / "data" / ".hash_cache.json"),
            [] { return false; }});
        std::filesystem::create_directories(service_->launcher_dir);
    }

    // Drops the fixture's hold on the service while the runtime, server and directory still exist.
    void TearDown() override { service_.reset(); }

    // Blocks the test's thread until the coroutine ends. Only a failure of the task itself throws;
    // an error the body returns, such as an expected holding an AddonError, comes back as the
    // value for the test to inspect. Throwing is needed because fatal assertions work only in
    // functions returning void.
    template <class F>
    auto run(F body) {
        auto result = zm_rt::block_on(rt_->executor(), std::move(body));
        if (!result) throw std::runtime_error("task failed: " + result.error().display());
        return std::move(*result);
    }

    // Serves `list` at /api/addons, signed unless told otherwise.
    void serve_list(zm_security::AddonsResponse list, bool sign = true) {
        // Signing writes into the by-value copy, so the caller's list is unchanged. With `sign`
        // false, whatever signature the list already carries is served, or none.
        if (sign) {
            ASSERT_TRUE(zm_test::Signer().sign_addon_list(list));
        }
        server_.add_json(kApiHost, "/api/addons", list_json(list));
    }

    // Absent optional members are left out instead of being written as null, so a reader meets a
    // truly missing member. The slug and each file's size are always written.
    static std::string list_json(const zm_security::AddonsResponse& list) {
        nlohmann::ordered_json addons = nlohmann::ordered_json::array();
        for (const auto& addon : list.addons) {
            nlohmann::ordered_json a = nlohmann::ordered_json::object();
            a["slug"] = addon.slug;
            if (addon.name) a["name"] = *addon.name;
            if (addon.files) {
                a["files"] = nlohmann::ordered_json::array();
                for (const auto& file : *addon.files) {
                    nlohmann::ordered_json f = nlohmann::ordered_json::object();
                    if (file.file_name) f["fileName"] = *file.file_name;
                    if (file.sha256) f["sha256"] = *file.sha256;
                    f["size"] = file.size;
                    a["files"].push_back(std::move(f));
                }
            }
            if (addon.tags) a["tags"] = *addon.tags;
            addons.push_back(std::move(a));
        }
        nlohmann::ordered_json document = nlohmann::ordered_json::object();
        document["addons"] = std::move(addons);
        if (list.signature) document["signature"] = *list.signature;
        return zm_json::write_compact(document);
    }

    // Members are destroyed in reverse order, so the runtime, whose executor the HTTP engine uses,
    // must stay declared first.
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::FixtureServer server_;
    zm_test::TempDir root_;
    std::shared_ptr<const AddonService> service_;
};

}  // namespace zm_addons::testing

/*
 * Gives tests a core whose API requests go to a fixture server, together with the events it
 * publishes. SetUp starts the core and subscribes to its events; a test then runs commands through
 * wait_future, reads events with drain and counts requests with api_requests. To use another
 * configuration, a test calls stop_core and then start_core, which subscribes afresh.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core.h"
#include "core_test_config.h"
#include "zm_rt/unique_function.h"
#include "zm_test/fixture_server.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_core::testing {

inline constexpr const char* kApiHost = "launcher.zelmora.test";
// Where the launcher asks for the newest launcher version.
inline constexpr const char* kVersionPath = "/meta/launcher-version";

// Waits for a command's future from the test thread.
template <class T>
T wait_future(Future<T> future, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    future.then([](zm_rt::UniqueFunction<void()> f) { f(); },
                [done](T value) { done->set_value(std::move(value)); });
    EXPECT_EQ(result.wait_for(limit), std::future_status::ready);
    return result.get();
}

// A core whose launcher API is a fixture server, with its event stream.
class CoreWithServer : public ::testing::Test {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        start_core(test_core_config(home_.path(), {server_.connect_to()}));
    }

    void TearDown() override { stop_core(); }

    // Overwrites the interval in the given seams with reconnect_interval_, so a test sets that
    // field and not the seam. The subscription follows the start, so events published during the
    // start are not in events_.
    void start_core(CoreConfig config, CoreSeams seams = {}) {
        seams.reconnect_interval = reconnect_interval_;
        auto started = Core::start(std::move(config), std::move(seams));
        ASSERT_TRUE(started) << started.error();
        core_ = *started;
        events_ = core_->subscribe_events();
    }

    // Does nothing without a core, so a test may stop it early and TearDown can still run.
    void stop_core() {
        if (!core_) return;
        core_->stop();
        core_.reset();
    }

    // Every event that arrives within `quiet` of the previous one.
    std::vector<CoreEvent> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        std::vector<CoreEvent> found;
        while (auto e = events_.recv_for(quiet)) found.push_back(std::move(*e));
        return found;
    }

    int api_requests(const std::string& path) const {
        return server_.stats(kApiHost, path).requests;
    }

    std::chrono::steady_clock::duration reconnect_interval_ = std::chrono::seconds(30);
    zm_test::TempDir home_;
    zm_test::FixtureServer server_;
    std::shared_ptr<Core> core_;
    EventReceiver events_;
};

}  // namespace zm_core::testing

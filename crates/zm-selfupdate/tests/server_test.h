/*
 * Test support for the launcher's update checks: it stands up a local HTTPS server in place of the
 * API host and records what a check reports. A test sets up responses on `server_`, passes
 * `log_.callback()` to the code under test, drives it through `run`, then compares the log with
 * events built by `progress` and `status`. The callback may fire on worker threads while the test
 * thread reads, so the log is guarded by a mutex.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "update_test_support.h"
#include "zm_build/build_config.h"
#include "zm_net/clients.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_selfupdate/types.h"
#include "zm_test/fixture_server.h"
#include "zm_test/log_capture.h"

namespace zm_selfupdate {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UpdateEvent. The cast makes a percent of 65 print as 65, not as the character "A".
inline void PrintTo(const UpdateEvent& event, std::ostream* os) {
    if (const auto* p = std::get_if<UpdateEvent::Progress>(&event.value)) {
        *os << "Progress(" << static_cast<unsigned>(p->percent) << ", \"" << p->text << "\")";
    } else {
        *os << "Status(\"" << std::get<UpdateEvent::Status>(event.value).text << "\")";
    }
}

}  // namespace zm_selfupdate

namespace zm_selfupdate::testing {

inline constexpr const char* kApiHost = "launcher.zelmora.test";

inline std::string api_url(const std::string& path) {
    return std::string("https://") + kApiHost + path;
}

// The events a check reported, in order; filled from worker threads.
class EventLog {
  public:
    // The callback holds a bare pointer to this log, so the log must outlive every copy of it.
    UpdateCallback callback() {
        return [this](const UpdateEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // Returns a copy made under the lock, so callers can iterate while more events arrive. The
    // filters below go through it and must not hold `mutex_` themselves, as it is not recursive.
    std::vector<UpdateEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::vector<unsigned> percents() const {
        std::vector<unsigned> out;
        for (const UpdateEvent& event : events()) {
            if (const auto* p = std::get_if<UpdateEvent::Progress>(&event.value)) {
                out.push_back(p->percent);
            }
        }
        return out;
    }

    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const UpdateEvent& event : events()) {
            if (const auto* s = std::get_if<UpdateEvent::Status>(&event.value)) {
                out.push_back(s->text);
            }
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<UpdateEvent> events_;
};

inline UpdateEvent progress(std::uint8_t percent, std::string text) {
    // Progress takes its text first, the reverse of this helper's parameters.
    return UpdateEvent{UpdateEvent::Progress{std::move(text), percent}};
}

inline UpdateEvent status(std::string text) {
    return UpdateEvent{UpdateEvent::Status{std::move(text)}};
}

// A runtime, the HTTPS fixture playing the launcher API host, and the core's
// HTTP clients reaching it under its real name, URL, SNI and pins.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        auto options = zm_net::HttpClientsOptions::from(zm_build::compiled_deployment());
        options.user_agent = "Zelmora-Launcher/2.0.0";
        // Only the API host goes to the fixture; other hosts are reached directly.
        options.connect_to = {fmt::format("{}:443:127.0.0.1:{}", kApiHost, server_.port())};
        auto made = zm_net::make_http_clients(zm_net::http::make_engine(rt_->executor()),
                                              std::move(options));
        // A failure returns from here, so `*made` below is reached only with a value, and
        // GoogleTest then skips the test body.
        ASSERT_TRUE(made) << made.error();
        clients_ = std::make_unique<zm_net::HttpClients>(std::move(*made));
    }

    void TearDown() override { clients_.reset(); }

    // Runs a coroutine on the runtime and waits for it.
    template <class F>
    auto run(F body) {
        auto result = zm_rt::block_on(rt_->executor(), std::move(body));
        // ASSERT macros need a void function; a throw fails the test from here too.
        if (!result) throw std::runtime_error("task failed: " + result.error().display());
        return std::move(*result);
    }

    int requests(const std::string& path) const { return server_.stats("*", path).requests; }

    // Declared first and so destroyed last: the clients' engine runs on this runtime's executor.
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::FixtureServer server_;
    std::unique_ptr<zm_net::HttpClients> clients_;
    zm_test::TempDir root_;
    EventLog log_;
};

}  // namespace zm_selfupdate::testing

#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend_slots.h"
#include "fake_platform.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/app_context.h"
#include "zm_ui/draw/time.h"

namespace zm_ui::testing {

// Runs whatever the main thread has queued: posted continuations, paints and
// deferred deletions, until nothing is left.
inline void settle() {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Only the queued continuations: no paints, no window-system events.
inline void run_continuations() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// An application context on the fake platform, a virtual clock and the fake
// backend; stores are created on request.
class ShellTest : public ::testing::Test {
  protected:
    void TearDown() override {
        app_.reset();
        settle();
    }

    AppContext& app() { return *app_; }

    void with_stores() { create_stores(*app_, backend_); }

    void advance(std::chrono::nanoseconds by) {
        time_.advance(by);
        settle();
    }

    // The window states reported to the core so far.
    std::vector<std::string> window_states() const {
        std::vector<std::string> states;
        for (const auto& call : backend_->calls_of(kWindowState)) states.push_back(call.args.at(0));
        return states;
    }

    // The reasons of the shutdown requests so far.
    std::vector<std::string> shutdowns() const {
        std::vector<std::string> reasons;
        for (const auto& call : backend_->calls_of(kShutdown)) reasons.push_back(call.args.at(0));
        return reasons;
    }

    FakePlatform platform_;
    draw::VirtualTime time_;
    std::shared_ptr<zm_test::FakeBackend> backend_ = std::make_shared<zm_test::FakeBackend>();
    std::unique_ptr<AppContext> app_ = std::make_unique<AppContext>(platform_, time_);
};

}  // namespace zm_ui::testing

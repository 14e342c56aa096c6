#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../shell/shell_fixture.h"
#include "event_pump.h"
#include "zm_test/log_capture.h"

namespace zm_ui::testing {

// Stores on the fake backend and the virtual clock, with no windows.
class StoreTest : public ShellTest {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        with_stores();
    }

    const stores::Stores& stores() { return app().stores(); }

    // One core event as the pump applies it.
    void event(const zm_core::CoreEvent& e) {
        apply_event(app(), e);
        settle();
    }

    template <class T>
    void complete(int slot, T value) {
        backend_->complete(slot, std::move(value));
        settle();
    }

    // The settings as the first load delivers them.
    void load_settings(zm_core::Settings read = {}, std::uint64_t system_mb = 16384) {
        stores().settings->apply_loaded(std::move(read), system_mb);
        settle();
    }

    // Counts the store's notifications from now on.
    std::shared_ptr<int> count_changes(Store* store) {
        auto count = std::make_shared<int>(0);
        QObject::connect(store, &Store::changed, [count] { ++*count; });
        return count;
    }

    // The first argument of each call of `slot` so far.
    std::vector<std::string> first_args(int slot) const {
        std::vector<std::string> args;
        for (const auto& call : backend_->calls_of(slot)) args.push_back(call.args.at(0));
        return args;
    }

    bool log_has(const std::string& text) {
        return !zm_test::LogCapture::instance().wait_for(text).empty();
    }
};

}  // namespace zm_ui::testing

#pragma once

#include <functional>
#include <string_view>

#include "zm_rt/asio.h"

namespace zm_rt {

// Told the message of every exception that escapes a task or a blocking job, before
// the task ends as "panicked". It must not throw; it runs on the thread where the
// exception was caught.
using PanicReporter = std::function<void(std::string_view message)>;

namespace detail {

// The reporter a Runtime installs on its context; set once when it starts.
class PanicReporting : public asio::execution_context::service {
  public:
    using key_type = PanicReporting;
    static inline asio::execution_context::id id;

    // Without a reporter (a context no Runtime set up): panics are not told.
    explicit PanicReporting(asio::execution_context& owner)
        : asio::execution_context::service(owner) {}
    PanicReporting(asio::execution_context& owner, PanicReporter reporter)
        : asio::execution_context::service(owner), reporter_(std::move(reporter)) {}

    void report(std::string_view message) const;

  private:
    void shutdown() override {}
    const PanicReporter reporter_;
};

// Hands `message` to the reporter of `context`, when it has one.
void report_panic(asio::execution_context& context, std::string_view message);

}  // namespace detail

}  // namespace zm_rt

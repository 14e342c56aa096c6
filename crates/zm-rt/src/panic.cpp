#include "zm_rt/panic.h"

namespace zm_rt::detail {

void PanicReporting::report(std::string_view message) const {
    if (!reporter_) return;
    try {
        reporter_(message);
    } catch (...) {
        // A failing reporter must not turn a task's failure into a crash.
    }
}

void report_panic(asio::execution_context& context, std::string_view message) {
    if (asio::has_service<PanicReporting>(context))
        asio::use_service<PanicReporting>(context).report(message);
}

}  // namespace zm_rt::detail

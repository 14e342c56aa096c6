#include "zm_ui/run.h"

#include "zm_platform/quit_signal.h"

namespace zm_ui {

void run(RunEnvironment env) {
    using namespace std::chrono_literals;
    // Without a window there is nothing to bring forward; requests are taken so
    // they do not pile up.
    while (!zm_platform::quit_signal::wait_for(200ms)) {
        while (env.show_requests.try_recv()) {
        }
    }
}

}  // namespace zm_ui

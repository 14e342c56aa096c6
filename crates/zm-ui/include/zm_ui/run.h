#pragma once

#include <optional>
#include <string>

#include "zm_core/backend.h"
#include "zm_platform/show_requests.h"

namespace zm_ui {

// What the program entry hands to the user interface, in this order.
struct RunEnvironment {
    // Smoke-test state; the program entry always passes none.
    std::optional<std::string> smoke_test;
    // The core, reached only through its command interface.
    std::shared_ptr<zm_core::LauncherBackend> backend;
    // Requests from later starts to bring the window forward; closed when the
    // single-instance lock was not taken.
    zm_platform::ShowRequestReceiver show_requests;
};

// Runs the user interface on the main thread and returns when the application
// quits. Until the windowed interface exists, the application has no window:
// it runs until the process is asked to quit (SIGTERM or SIGINT).
void run(RunEnvironment env);

}  // namespace zm_ui

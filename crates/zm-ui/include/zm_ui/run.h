#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zm_platform/show_requests.h"
#include "zm_ui/core_api.h"
#include "zm_ui/support_contacts.h"
#include "zm_ui/task.h"

namespace zm_ui {

class AppContext;
namespace splash {
class SplashArtLoader;
}

// What the program entry hands to the user interface, in this order.
struct RunEnvironment {
    // Smoke-test state; the program entry always passes none.
    std::optional<std::string> smoke_state;
    // The core, reached only through its command interface.
    std::shared_ptr<zm_core::LauncherBackend> backend;
    // Requests from later starts to bring the window forward; closed when the
    // single-instance lock was not taken (then nobody listens).
    zm_platform::ShowRequestReceiver show_requests;
    // The project's copyright notice, shown in the main window's footer.
    std::string copyright_notice;
    // What the support dialog copies.
    SupportContacts support_contacts;
    // What the header's community links open.
    CommunityLinks community_links;
    // Replaces the system's reduce-motion setting when present.
    std::optional<bool> reduce_motion;
};

// Runs the user interface on the main thread: creates the Qt application,
// starts the interface and returns once it has quit (through a quit request:
// the window, the quit command, the core, or SIGTERM/SIGINT).
void run(RunEnvironment env);

// The interface's start, once the application exists: fonts, actions, sounds,
// stores, the core-event pump, the show listener, the splash window and the
// start-up task. Returns after scheduling; the rest happens in tasks. The
// splash draws the pictures of `splash_art` when given, else decodes its own.
void start(AppContext& app, RunEnvironment env, splash::SplashArtLoader* splash_art = nullptr);

// Awaits the core's start-up check and moves on to the main window, a delayed
// quit after a self-update started, or the fatal-error text on the splash.
Task<> startup_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend);

// The hold of a "splash@<ms>" smoke state: decimal milliseconds with one
// optional "+"; nothing for any other name or a malformed number.
std::optional<std::chrono::milliseconds> parse_splash_hold(std::string_view name);

// Records a smoke-test state name and the flags it implies.
void apply_smoke_state(AppContext& app, std::string name);

}  // namespace zm_ui

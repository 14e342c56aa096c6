#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zm_ui {
class MainWindow;
namespace stores {
struct Stores;
}
}  // namespace zm_ui

namespace zm_e2e {

// One thing a player does or waits for. `poll` runs on the interface thread
// every 50 ms until it returns true: it acts once the window shows what the
// step waits for.
struct JourneyStep {
    std::string name;
    std::function<bool(zm_ui::MainWindow&, const zm_ui::stores::Stores&)> poll;
};

// Clicks the element `id` of the main window at its centre; false while the
// window does not show it.
bool click_element(zm_ui::MainWindow& window, std::string_view id);

// What one launcher run got through.
struct JourneyRun {
    std::vector<std::string> done;  // the steps passed, in order
    bool splash_seen = false;       // the splash window was up before the main window
    std::string failure;            // empty when every step passed and the launcher quit
    std::filesystem::path out;      // its standard output and error
    std::filesystem::path err;
};

// Runs the launcher's own entry in a child process (a fresh process, as a
// player starting it again gets) with `steps` driven on its interface thread.
// After the last step the main window is closed, which quits the launcher,
// unless `last_step_quits` (the step itself ends the launcher). The child is
// killed after `limit`. Its standard output and error go to files in `dir`;
// `env` is set in its environment only.
struct JourneyOptions {
    std::vector<std::pair<std::string, std::string>> env;
    std::chrono::seconds limit{240};
    bool last_step_quits = false;
};
JourneyRun run_launcher_journey(const std::filesystem::path& dir, const std::string& name,
                                std::vector<JourneyStep> steps, const JourneyOptions& options);

}  // namespace zm_e2e

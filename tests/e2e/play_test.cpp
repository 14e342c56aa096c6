// Play from the main window to a running game and back, as a person sees it:
// the launcher's own entry in this process (offscreen, driven at its element
// ids on the interface thread) against the demo server as its own process,
// whose start command runs the stand-in game from the synced client jar.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_server_process.h"
#include "launcher_main.h"
#include "launcher_process.h"
#include "process_start.h"
#include "window_pictures.h"
#include "zm_test/standin.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/app_context.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/main_window.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/status.h"
#include "zm_ui/stores.h"

namespace zm_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zm_ui::state::launch::LaunchPhase;

// The whole road: generating the build, the sync, 15 s of play before the
// launcher hides, the exit. Generous for a loaded machine.
constexpr auto kDriverLimit = 170s;

// What the driver saw, step by step.
struct Seen {
    bool clicked = false;
    std::uint32_t status_state = 0;  // the status card's answer when Play was clicked
    bool launching = false;          // the progress dialog at the game's start
    bool running = false;            // the play panel in its running state
    bool hidden_while_running = false;
    bool exited = false;  // the panel back at rest and the window shown again
    std::string failure;
};

// Drives the main window from the interface thread: polls on a timer, acts
// once the interface shows the state the next step waits for.
class Driver : public QObject {
  public:
    Driver(QObject* parent, fs::path game_dir, Seen& seen)
        : QObject(parent), game_dir_(std::move(game_dir)), seen_(seen) {
        deadline_ = std::chrono::steady_clock::now() + kDriverLimit;
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(50);
    }

  private:
    zm_ui::MainWindow* main_window() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<zm_ui::MainWindow*>(widget)) return window;
        }
        return nullptr;
    }

    static void screenshots(zm_ui::MainWindow& window, const char* name) {
        save_window_pictures(window, name);
    }

    void finish(zm_ui::MainWindow* window, std::string failure = {}) {
        timer_.stop();
        seen_.failure = std::move(failure);
        // Closing the main window quits the launcher, as the window's close button does.
        if (window != nullptr) {
            window->close();
        } else {
            QApplication::quit();
        }
    }

    void poll() {
        zm_ui::MainWindow* window = main_window();
        if (std::chrono::steady_clock::now() > deadline_) {
            finish(window, fmt::format("timed out at step {}", step_));
            return;
        }
        if (window == nullptr || window->root_view() == nullptr) return;
        auto& stores = window->app().stores();
        switch (step_) {
            case 0: {
                // The main screen is up with the saved nickname and the status answered.
                const auto play = window->root()->bounds_of("play-btn");
                if (!window->isVisible() || !play || stores.auth->nickname().empty() ||
                    stores.status->state() == 0) {
                    return;
                }
                seen_.status_state = stores.status->state();
                screenshots(*window, "demo-main");
                QTest::mouseClick(window->root(), Qt::LeftButton, {}, play->center().toPoint());
                seen_.clicked = true;
                step_ = 1;
                return;
            }
            case 1:
                // The game has started and the progress dialog shows its output.
                if (stores.launch->phase() == LaunchPhase::Launching && !seen_.launching) {
                    seen_.launching = true;
                    screenshots(*window, "demo-game-starting");
                }
                if (stores.launch->phase() != LaunchPhase::GameRunning) return;
                seen_.running = true;
                screenshots(*window, "demo-game-running");
                step_ = 2;
                return;
            case 2:
                // The hide follows the running mark as an event of its own.
                if (window->isVisible()) return;
                seen_.hidden_while_running = true;
                zm_test::standin::stop(game_dir_);
                step_ = 3;
                return;
            case 3:
                if (stores.launch->phase() != LaunchPhase::Idle || !window->isVisible()) return;
                seen_.exited = true;
                screenshots(*window, "demo-game-exited");
                finish(window);
                return;
            default:
                return;
        }
    }

    fs::path game_dir_;
    Seen& seen_;
    QTimer timer_;
    int step_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

// qAddPreRoutine takes a plain function: the test hands the driver its
// inputs through these, set before the launcher starts and read once.
fs::path* g_game_dir = nullptr;
Seen* g_seen = nullptr;

// Runs on the interface thread as the application object is made, which owns the driver.
void start_driver() {
    new Driver(qApp, *g_game_dir, *g_seen);
}

TEST(LauncherPlay, PlayRunsTheDemoGameAndTheLauncherReturnsWhenItExits) {
    DemoServerProcess server;
    ASSERT_GT(server.port(), 0) << "the demo server did not start";
    ASSERT_GT(server.game_port(), 0);

    zm_test::TempDir root;
    const fs::path home = root / "home";
    const fs::path launcher_dir = home / "Library/Application Support/Zelmora Launcher";
    fs::path game_dir = home / "Library/Application Support/Zelmora/game";
    fs::create_directories(home / "tmp");
    // A player who has played before: the nickname is saved, and the launcher
    // comes back after the game.
    zm_test::standin::write_text(launcher_dir / "settings.json",
                                 R"({"username":"DemoPlayer","ram":512,"reopenLauncher":true})");

    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    server.export_connect_env();
    // The stand-in plays until the driver tells it to stop.
    ::setenv("ZM_STANDIN_CONTROL", "wait", 1);

    Seen seen;
    g_game_dir = &game_dir;
    g_seen = &seen;
    qAddPreRoutine(start_driver);
    // As the program's own entry prepares the process (SIGPIPE ignored above all).
    zelmora_launcher::prepare_process();
    zelmora_launcher::main({});

    const std::string log = zm_test::read_file(todays_log_for(home));
    EXPECT_EQ(seen.failure, "") << log;
    EXPECT_TRUE(seen.clicked);
    EXPECT_EQ(seen.status_state, 1u) << "the status card did not read the demo game server";
    EXPECT_TRUE(seen.launching);
    EXPECT_TRUE(seen.running);
    EXPECT_TRUE(seen.hidden_while_running);
    EXPECT_TRUE(seen.exited);

    EXPECT_EQ(count_of(log, "[Security] Start command signature verified"), 1) << log;
    EXPECT_EQ(count_of(log, "[GameController] Game exited normally"), 1) << log;
    const std::string record = zm_test::read_file(game_dir / "standin-record.json");
    EXPECT_NE(record.find(R"("--username", "DemoPlayer")"), std::string::npos) << record;
    EXPECT_NE(record.find(fmt::format(R"("cwd": "{}")", game_dir.string())), std::string::npos)
        << record;
}

}  // namespace
}  // namespace zm_e2e

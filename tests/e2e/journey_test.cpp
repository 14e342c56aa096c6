// A player's journey through the whole launcher, as the player meets it: the
// launcher's own entry (offscreen, driven at its element ids on the interface
// thread) against the demo server as a process of its own, with the stand-in
// game. Two launcher runs, each a fresh process: the first online, the second
// started while the server is down, which then comes back. Afterwards every
// file the launcher wrote and everything it printed is scanned for the
// secrets the services handed out.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo_server_process.h"
#include "journey_steps.h"
#include "launcher_process.h"
#include "secret_scan.h"
#include "window_pictures.h"
#include "xvfb_display.h"
#include "zm_test/standin.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/main_window.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/news.h"
#include "zm_ui/state/offline.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/settings.h"
#include "zm_ui/state/status.h"
#include "zm_ui/stores.h"

namespace zm_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zm_ui::MainWindow;
using zm_ui::state::launch::LaunchPhase;
using zm_ui::state::overlay::ModalKind;
using zm_ui::stores::Stores;

// Each run's whole road on a loaded machine: generous.
constexpr auto kRunLimit = 240s;
constexpr const char* kNickname = "DemoPlayer";

struct Paths {
    fs::path home;
    fs::path launcher_dir;
    fs::path data_dir;
    fs::path game_dir;
};

Paths paths_under(const fs::path& root) {
    Paths paths;
    paths.home = root / "home";
    paths.launcher_dir = paths.home / "Library/Application Support/Zelmora Launcher";
    paths.data_dir = paths.home / "Library/Application Support/Zelmora";
    paths.game_dir = paths.data_dir / "game";
    return paths;
}

QLineEdit* nickname_field(MainWindow& window) {
    for (auto* field : window.root()->findChildren<QLineEdit*>()) {
        if (field->isVisible()) return field;
    }
    return nullptr;
}

// The game has ended and the launcher is back at rest: ready for the next Play.
bool back_at_rest(MainWindow& window, const Stores& stores, const fs::path& game_dir) {
    if (stores.launch->phase() != LaunchPhase::Idle || stores.launch->busy() ||
        !window.isVisible()) {
        return false;
    }
    std::error_code ec;
    fs::remove(game_dir / "standin-stop", ec);
    return true;
}

// Where the pictures of this journey go: "journey-<platform>-<name>".
std::string g_picture_prefix = "journey";

JourneyStep picture(std::string name) {
    return {"picture " + name, [name](MainWindow& window, const Stores&) {
                save_window_pictures(window, g_picture_prefix + "-" + name);
                return true;
            }};
}

// Play, the game running, and the launcher back after the game. With
// `wait_for_hide` the game plays until the launcher has hidden itself.
std::vector<JourneyStep> play_round(const std::string& what, const fs::path& game_dir,
                                    bool wait_for_hide) {
    std::vector<JourneyStep> steps = {
        {"Play " + what,
         [](MainWindow& window, const Stores&) { return click_element(window, "play-btn"); }},
        {"progress dialog " + what,
         [](MainWindow&, const Stores& stores) {
             return stores.overlay->is_open(zm_ui::state::overlay::ModalKind::Progress);
         }},
        picture("progress-" + what),
        {"game running " + what,
         [game_dir, wait_for_hide](MainWindow&, const Stores& stores) {
             if (stores.launch->phase() != LaunchPhase::GameRunning) return false;
             if (!wait_for_hide) zm_test::standin::stop(game_dir);
             return true;
         }},
    };
    if (wait_for_hide) {
        steps.push_back(
            {"window hidden while playing " + what, [game_dir](MainWindow& window, const Stores&) {
                 if (window.isVisible()) return false;
                 zm_test::standin::stop(game_dir);
                 return true;
             }});
    }
    steps.push_back(
        {"back after the game " + what, [game_dir](MainWindow& window, const Stores& stores) {
             return back_at_rest(window, stores, game_dir);
         }});
    return steps;
}

void append(std::vector<JourneyStep>& steps, std::vector<JourneyStep> more) {
    for (auto& step : more) steps.push_back(std::move(step));
}

JourneyStep click(std::string name, std::string id) {
    return {std::move(name),
            [id](MainWindow& window, const Stores&) { return click_element(window, id); }};
}

JourneyStep wait_open(ModalKind kind, std::string name) {
    return {std::move(name),
            [kind](MainWindow&, const Stores& stores) { return stores.overlay->is_open(kind); }};
}

JourneyStep wait_closed(ModalKind kind, std::string name) {
    return {std::move(name),
            [kind](MainWindow&, const Stores& stores) { return !stores.overlay->is_open(kind); }};
}

// Clicks at `fraction` of the width of element `id`, at its middle height.
bool click_along(MainWindow& window, std::string_view id, double fraction) {
    const auto bounds = window.root()->bounds_of(id);
    if (!bounds) return false;
    const QPointF at(bounds->left() + bounds->width() * fraction, bounds->center().y());
    QTest::mouseClick(window.root(), Qt::LeftButton, {}, at.toPoint());
    return true;
}

bool holds_addon_jar(const fs::path& mods) {
    std::error_code ec;
    for (fs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("zm_addon_", 0) == 0) return true;
    }
    return false;
}

// The what's-new dialog after the update, settings (memory and "reopen the
// launcher") saved, and an add-on installed from the add-ons dialog.
std::vector<JourneyStep> first_visit(const Paths& paths) {
    return {
        wait_open(ModalKind::Changelog, "what's-new dialog after the update"),
        picture("whats-new"),
        click("close what's new", "changelog-close-btn"),
        wait_closed(ModalKind::Changelog, "what's new closed"),

        click("open settings", "settings-btn"),
        {"settings dialog",
         [](MainWindow&, const Stores& stores) {
             return stores.overlay->is_open(ModalKind::Settings) &&
                    stores.settings->draft().has_value();
         }},
        {"memory moved",
         [](MainWindow& window, const Stores& stores) {
             if (!click_along(window, "ram-track", 0.3)) return false;
             return stores.settings->shown().ram != stores.settings->saved().ram;
         }},
        {"reopen the launcher switched on",
         [](MainWindow& window, const Stores& stores) {
             if (stores.settings->shown().reopen_launcher) return true;
             click_element(window, "reopen-launcher");
             return stores.settings->shown().reopen_launcher;
         }},
        picture("settings"),
        click("save settings", "save-settings"),
        {"settings saved",
         [](MainWindow&, const Stores& stores) {
             return !stores.overlay->is_open(ModalKind::Settings) &&
                    stores.settings->saved().reopen_launcher &&
                    stores.settings->saved().ram != zm_core::Settings{}.ram;
         }},

        click("open add-ons", "addons-btn"),
        {"add-on list",
         [](MainWindow&, const Stores& stores) {
             return stores.overlay->is_open(ModalKind::Addons) &&
                    stores.addons->list() == zm_ui::state::addons::AddonListState::Loaded;
         }},
        picture("addons"),
        click("install an add-on", "addon-action:minimap"),
        {"add-on installed",
         [mods = paths.game_dir / "mods"](MainWindow&, const Stores& stores) {
             return stores.addons->installing().empty() && holds_addon_jar(mods);
         }},
        picture("addon-installed"),
        click("close add-ons", "addons-close-btn"),
        wait_closed(ModalKind::Addons, "add-ons closed"),
    };
}

// A first start with the server up: the main screen fills, the player types a
// nickname and plays twice.
std::vector<JourneyStep> online_run(const Paths& paths) {
    std::vector<JourneyStep> steps = {
        {"main window with news, header, version and server status",
         [](MainWindow& window, const Stores& stores) {
             return window.isVisible() &&
                    stores.news->feed_state() == zm_ui::state::news::NewsFeedState::Loaded &&
                    stores.status->state() == 1 && !stores.launch->busy() &&
                    window.root()->bounds_of("header-view").has_value();
         }},
        picture("main"),
    };
    append(steps, first_visit(paths));
    steps.push_back({"nickname typed", [](MainWindow& window, const Stores& stores) {
                         QLineEdit* field = nickname_field(window);
                         if (field == nullptr) return false;
                         field->setFocus();
                         QTest::keyClicks(field, kNickname);
                         return stores.auth->nickname() == kNickname;
                     }});
    append(steps, play_round("first", paths.game_dir, true));
    append(steps, play_round("again", paths.game_dir, false));
    return steps;
}

// The launcher started while the server is down: offline, it plays from the
// saved start command; the server comes back, the player signs in with a
// Microsoft account, plays with it, signs out and uninstalls the launcher,
// keeping its settings.
std::vector<JourneyStep> offline_then_online_run(const Paths& paths,
                                                 const DemoServerProcess& server,
                                                 const fs::path& snapshot) {
    std::vector<JourneyStep> steps = {
        {"offline banner, no what's-new again",
         [](MainWindow& window, const Stores& stores) {
             return window.isVisible() && stores.offline->offline() &&
                    window.root()->bounds_of("offline-banner").has_value() &&
                    !stores.overlay->is_open(ModalKind::Changelog);
         }},
        picture("offline"),
    };
    append(steps, play_round("offline", paths.game_dir, false));
    append(steps, {
                      {"server back up",
                       [&server](MainWindow&, const Stores&) {
                           server.set_down(false);
                           return true;
                       }},
                      {"back online",
                       [](MainWindow& window, const Stores& stores) {
                           return !stores.offline->offline() &&
                                  !window.root()->bounds_of("offline-banner").has_value();
                       }},
                      {"sign in",
                       [](MainWindow& window, const Stores&) {
                           return click_element(window, "microsoft-login-btn");
                       }},
                      {"signed in",
                       [](MainWindow&, const Stores& stores) {
                           return stores.auth->account().has_value() && !stores.auth->signing_in();
                       }},
                      picture("signed-in"),
                  });
    append(steps, play_round("with the account", paths.game_dir, false));
    append(
        steps,
        {
            {"sign out",
             [](MainWindow& window, const Stores&) { return click_element(window, "logout-btn"); }},
            {"signed out",
             [](MainWindow&, const Stores& stores) { return !stores.auth->account().has_value(); }},
            picture("signed-out"),
            {"what the launcher wrote, kept before the uninstall",
             [home = paths.home, snapshot](MainWindow&, const Stores&) {
                 std::error_code ec;
                 fs::copy(home, snapshot,
                          fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
                 return true;
             }},
            click("open settings again", "settings-btn"),
            wait_open(ModalKind::Settings, "settings dialog again"),
            click("uninstall", "uninstall-btn"),
            wait_open(ModalKind::Uninstall, "uninstall dialog"),
            picture("uninstall"),
            click("uninstall keeping the settings", "uninstall-keep-btn"),
        });
    return steps;
}

// What is left under `dir`, a path a line.
std::string left_in(const fs::path& dir) {
    std::string text;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        text += it->path().string() + "\n";
    }
    return text;
}

std::string describe(const JourneyRun& run) {
    std::string text = "steps passed:";
    for (const auto& step : run.done) text += "\n  " + step;
    return text + "\nfailure: " + run.failure + "\nstderr:\n" + zm_test::read_file(run.err);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// What the stand-in game writes is the game's, not the launcher's: the game
// is handed its tokens.
bool written_by_the_game(const fs::path& file) {
    return file.filename().string().rfind("standin-", 0) == 0;
}

// The journey on the offscreen platform, and on a private X server where the
// machine has one.
struct Platform {
    const char* name;
    bool x_server;
};

class LauncherJourney : public ::testing::TestWithParam<Platform> {};

TEST_P(LauncherJourney, APlayersJourneyOnTheRealCoreLeavesNoSecretBehind) {
    const Platform platform = GetParam();
    std::optional<XvfbDisplay> x_server;
    if (platform.x_server) {
        x_server.emplace();
        if (x_server->display().empty()) GTEST_SKIP() << x_server->missing_reason();
    }
    g_picture_prefix = fmt::format("journey-{}", platform.name);

    zm_test::TempDir root;
    const Paths paths = paths_under(root.path());
    const fs::path secrets_file = root / "secrets.txt";
    DemoServerProcess server({"--secrets", secrets_file.string()});
    ASSERT_GT(server.port(), 0) << "the demo server did not start";

    fs::create_directories(paths.home / "tmp");
    // A player who had 1.9.0 and now starts 2.0.0: the what's-new dialog is due.
    zm_test::standin::write_text(paths.launcher_dir / "changelog-state.json",
                                 R"({"lastVersion":"1.9.0","shown":[]})");
    JourneyOptions options;
    options.limit = kRunLimit;
    options.env = server.connect_env();
    options.env.insert(
        options.env.end(),
        {
            {"HOME", paths.home.string()},
            {"TMPDIR", (paths.home / "tmp").string()},
            {"QT_QPA_PLATFORM", platform.x_server ? "xcb" : "offscreen"},
            {"DISPLAY", x_server ? x_server->display() : ""},
            {"BROWSER", ZM_DEMO_BROWSER},
            // The stand-in plays until a step tells it to stop.
            {"ZM_STANDIN_CONTROL", "wait"},
            // This machine has no sound card: the system's audio
            // back ends, probed from the sound thread, may fork a
            // helper, and a child forked while another thread
            // holds the address sanitizer's lock never runs on.
            {"SDL_AUDIODRIVER", "dummy"},
            // Nor a session bus: without an address, libdbus
            // (under SDL's start and Qt's) forks to launch one,
            // and that child hangs the same way. An address
            // that refuses the connection at once launches none.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (paths.home / "no-session-bus").string()},
        });

    const JourneyRun online =
        run_launcher_journey(root.path(), "online", online_run(paths), options);
    ASSERT_EQ(online.failure, "") << describe(online);
    EXPECT_TRUE(online.splash_seen);
    const std::string first_log = zm_test::read_file(todays_log_for(paths.home));

    const std::string settings = zm_test::read_file(paths.launcher_dir / "settings.json");
    EXPECT_NE(settings.find(R"("reopenLauncher": true)"), std::string::npos) << settings;

    server.set_down(true);
    const fs::path snapshot = root / "before-uninstall";
    JourneyOptions last_run = options;
    last_run.last_step_quits = true;
    const JourneyRun offline = run_launcher_journey(
        root.path(), "offline", offline_then_online_run(paths, server, snapshot), last_run);
    ASSERT_EQ(offline.failure, "") << describe(offline);
    const std::string log = zm_test::read_file(todays_log_for(paths.home));
    const std::string second_log = log.substr(std::min(first_log.size(), log.size()));

    // The first run synced and played twice, the second time with nothing to fetch.
    EXPECT_EQ(count_of(first_log, "[GameController] Game exited normally"), 2) << first_log;
    EXPECT_EQ(count_of(first_log, "(0 to download)"), 1) << first_log;
    EXPECT_EQ(count_of(first_log, "(3000 objects, 0 missing)"), 1) << first_log;
    // The second run: offline from the saved start command, then online with the account.
    EXPECT_EQ(count_of(second_log, "[IPC] Game started successfully in offline mode"), 1)
        << second_log;
    EXPECT_EQ(count_of(second_log, "[App] Server is back online! Switching to online mode"), 1)
        << second_log;
    EXPECT_EQ(count_of(second_log, "[MicrosoftAuth] Token exchange result: true OK"), 1)
        << second_log;
    // The game's record of its last start, as it was before the uninstall.
    const std::string record = zm_test::read_file(
        snapshot / fs::relative(paths.game_dir, paths.home) / "standin-record.json");
    EXPECT_NE(record.find("demo.launch-token"), std::string::npos) << record;
    EXPECT_NE(record.find(R"("--username", "Zelmora")"), std::string::npos) << record;

    // The uninstall kept the settings and the sign-in, and removed the game data.
    EXPECT_TRUE(fs::exists(paths.launcher_dir / "settings.json"));
    EXPECT_EQ(left_in(paths.data_dir), (paths.data_dir / ".microsoft_auth.json").string() + "\n");
    EXPECT_EQ(count_of(second_log, "[IPC] Uninstall done (removed: game-home), quitting"), 1)
        << second_log;

    // No secret anywhere the launcher wrote or printed.
    ASSERT_TRUE(server.stop());
    const std::vector<std::string> secrets = lines_of(zm_test::read_file(secrets_file));
    ASSERT_GE(secrets.size(), 5u) << "the services handed out no secrets";
    const auto found =
        find_secrets({snapshot, paths.home, online.out, online.err, offline.out, offline.err},
                     secrets, written_by_the_game);
    EXPECT_TRUE(found.empty()) << describe(found);
}

INSTANTIATE_TEST_SUITE_P(Platforms, LauncherJourney,
                         ::testing::Values(Platform{"offscreen", false}, Platform{"xvfb", true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The scan itself: a token logged by mistake is found, the game's own record is not.
TEST(SecretScan, FindsALoggedTokenAndLeavesTheGamesRecordAlone) {
    zm_test::TempDir root;
    zm_test::standin::write_text(root / "logs/today.log", "[INFO] token MS-ACCESS-1 sent\n");
    zm_test::standin::write_text(root / "game/standin-record.json", R"({"t":"MC-ACCESS-1"})");
    zm_test::standin::write_text(root / "settings.json", "{}");
    const auto found =
        find_secrets({root.path()}, {"MS-ACCESS-1", "MC-ACCESS-1", ""}, written_by_the_game);
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].file, root / "logs/today.log");
    EXPECT_EQ(found[0].secret, "MS-ACCESS-1");
}

}  // namespace
}  // namespace zm_e2e

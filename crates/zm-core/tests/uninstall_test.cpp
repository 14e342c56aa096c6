/*
 * Runs the uninstall task on a real core whose directories all lie in a temporary tree, then
 * checks the disk, the log and the event stream. Data and game folders are removed while the task
 * runs. The launcher directory is left to a detached shell job that first waits for the launcher's
 * process to end, a part played here by a forked child or an unused process id. A successful task
 * is followed by a delayed quit event; one that could not remove everything returns an error,
 * schedules no job and sends no quit. Tests set dirs_ and their files before start(), because the
 * core receives its directories there.
 */
#include "uninstall.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "core_test_config.h"
#include "zm_rt/block_on.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"
#include "zm_test/undeletable.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Short enough to keep the tests quick, yet long enough to observe that the quit has not come yet.
// Tests that expect no quit listen for four times this, 1.2 s.
constexpr std::chrono::milliseconds kShortQuit{300};

void put(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    zm_test::write_file(file, text);
}

// Lists the diagnostic logs of deferred deletes. A directory that cannot be opened gives an empty
// list instead of an exception.
std::vector<fs::path> uninstall_logs(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("zm-uninstall-") && name.ends_with(".log"))
            out.push_back(entry.path());
    }
    return out;
}

// Polls every 20 ms, since the deletion happens in another process that gives no signal when it is
// done. It looks at the path itself without following links, so a dangling symlink still counts as
// present.
bool gone_within(const fs::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A child process that lives for `millis` and is then reaped, standing in for
// the launcher the deferred job waits for.
class ShortLivedChild {
  public:
    // A process id far above any pid_max: the job finds it gone at once.
    static std::uint32_t gone_pid() { return 99999999; }

    // The child sleeps and leaves through _exit, so it runs none of the test program's exit
    // handlers and flushes no output buffers copied from the parent. For 1200 ms the pause is 1 s
    // plus 200 * 1000000 ns.
    explicit ShortLivedChild(long millis) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const timespec pause{millis / 1000, (millis % 1000) * 1000000};
            ::nanosleep(&pause, nullptr);
            ::_exit(0);
        }
    }
    ~ShortLivedChild() { reap(); }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    // Blocks until the child has ended. An ended child that has not been reaped is still found by
    // kill -0, so the job would go on waiting for it. Resetting the id makes a second call, such
    // as the destructor's, do nothing.
    void reap() {
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// A core whose home, and therefore every directory of the installation, lies in a
// temporary tree; HOME points there so that folders under it are valid game folders.
class UninstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv below. Empty means that HOME was not set, and TearDown then unsets it again.
        saved_home_ =
            std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        ::setenv("HOME", home_.string().c_str(), 1);
        fs::create_directories(tmp_);
        // The lookup answers for HOME and TMPDIR only, so no other variable of the machine running
        // the tests can move a directory out of the temporary tree.
        dirs_ = zm_paths::app_dirs_from(
                    [&](const char* name) -> std::optional<std::string> {
                        if (std::string_view(name) == "HOME") return home_.string();
                        if (std::string_view(name) == "TMPDIR") return tmp_.string();
                        return std::nullopt;
                    },
                    std::nullopt)
                    .value();
    }

    void TearDown() override {
        // The core stops before HOME is put back, so it never runs with the real home folder in
        // its environment.
        stop();
        if (saved_home_) {
            ::setenv("HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    // Gives up the receiver and the settings handle before stopping the core they came from. It
    // may be called with no core running, as happens before the first start() in the table test
    // and again in TearDown.
    void stop() {
        events_ = EventReceiver();
        state_.reset();
        if (core_) core_->stop();
        core_.reset();
    }

    void start() {
        CoreConfig config;
        // The core gets a copy: changing dirs_ later affects only the test's own expectations
        // until the next start().
        config.dirs = dirs_;
        config.deployment = zm_core::testing::test_deployment();
        config.user_agent = "Zelmora-Launcher/2.0.0";
        auto started = Core::start(config);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(started) << started.error();
        core_ = *started;
        state_ = core_->settings();
        events_ = core_->events()->subscribe();
    }

    // Runs the task on the core's executor and blocks until it has answered. The lambda's
    // references stay valid because of that wait. The quit delay is overwritten here, so a value
    // set by a test has no effect.
    std::expected<void, CommandError> try_uninstall(UninstallMode mode, UninstallSeams seams) {
        seams.quit_delay = kShortQuit;
        return zm_rt::block_on(core_->executor(),
                               [&] {
                                   return uninstall_task(core_->state(), state_, core_->events(),
                                                         mode, seams);
                               })
            .value();
    }

    void uninstall(UninstallMode mode, UninstallSeams seams) {
        auto done = try_uninstall(mode, std::move(seams));
        // The error is read only if the expectation fails, as gtest evaluates the streamed message
        // only then; a successful result holds no error to read.
        EXPECT_TRUE(done) << done.error().display;
    }

    // Gives an empty string unless exactly one line matches, so a search in the result fails both
    // when the line is missing and when it is doubled. A test that uninstalls twice must clear the
    // log in between.
    std::string done_line() {
        auto lines = zm_test::LogCapture::instance().wait_for("Uninstall done");
        return lines.size() == 1 ? lines.front() : "";
    }

    // The quit arrives after the delay, not with the answer.
    void expect_quit_follows() {
        // This holds only while the delay is still running, so whatever a test does between the
        // uninstall and this call must fit into kShortQuit. Any other event in the stream would
        // fail it too.
        EXPECT_FALSE(events_.try_recv()) << "the quit must wait for its delay";
        auto event = events_.recv_for(5s);
        ASSERT_TRUE(event);
        const auto* command = std::get_if<event::WindowCommand>(&*event);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->action, WindowAction::Quit);
    }

    // Declared first because home_ and tmp_ are built from it in declaration order; it is also
    // destroyed after them and after the core.
    zm_test::TempDir root_;
    // A quote in the home folder's name reaches every path of the installation.
    const fs::path home_ = root_ / "it's home";
    const fs::path tmp_ = root_ / "tmp";
    zm_paths::AppDirs dirs_;
    std::optional<std::string> saved_home_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<SettingsService> state_;
    EventReceiver events_;
};

TEST_F(UninstallTest, KeepSettingsRemovesTheDataAndLeavesTheLauncherDirectory) {
    put(dirs_.game_dir / "versions" / "client.jar");
    put(dirs_.launcher_dir / "settings.json", "{}");
    start();

    uninstall(UninstallMode::KeepSettings, {});
    expect_quit_follows();

    EXPECT_FALSE(fs::exists(dirs_.data_dir));
    // Keeping the settings means that the launcher directory is not touched at all, so no deferred
    // job or diagnostic log is needed either.
    EXPECT_TRUE(fs::exists(dirs_.launcher_dir / "settings.json"));
    EXPECT_TRUE(uninstall_logs(tmp_).empty());
    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(log.wait_for("[IPC] Uninstall requested, mode=keep-settings").size(), 1u);
    EXPECT_TRUE(log.matching("Scheduled deferred delete").empty());
    EXPECT_EQ(log.wait_for("[IPC] No program uninstaller on this platform — data removed, app "
                           "will just quit")
                  .size(),
              1u);
    EXPECT_NE(done_line().find("[IPC] Uninstall done (removed: game-home), quitting"),
              std::string::npos);
}

TEST_F(UninstallTest, AllRemovesTheLauncherDirectoryOnceTheLauncherHasExited) {
    const fs::path custom = home_ / "Games" / "zm";
    put(dirs_.game_dir / "assets" / "a.bin");
    put(custom / "mods" / "m.jar");
    put(dirs_.launcher_dir / "settings.json", "{}");
    put(dirs_.launcher_dir / "it's" / "nested");
    // Neighbours a badly quoted script would hit instead.
    put(root_ / "it" / "keep");
    // Appending to the string makes a sibling whose name starts with the launcher directory's full
    // path; the / operator would have made a child that is rightly deleted.
    put(fs::path(dirs_.launcher_dir.string() + "2") / "keep");
    start();
    state_->set_game_dir_override(custom);

    // The child must outlive the quit delay and the checks before reap(), because the test looks
    // for the launcher directory while the job is still waiting: 1200 ms against a 300 ms delay.
    ShortLivedChild launcher(1200);
    // A mode value of 7 is handled as All, which the "mode=all" log line below confirms.
    uninstall(static_cast<UninstallMode>(7), UninstallSeams{launcher.pid()});

    // At once: the data and the custom game folder.
    EXPECT_FALSE(fs::exists(dirs_.data_dir));
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_NE(done_line().find("(removed: game-home, custom-game-dir)"), std::string::npos);
    EXPECT_EQ(zm_test::LogCapture::instance().matching("mode=all").size(), 1u);
    const auto logs = uninstall_logs(tmp_);
    ASSERT_EQ(logs.size(), 1u);
    // Read while the child is alive; after it ends, the job deletes this file along with the
    // launcher directory.
    const std::string diag = zm_test::read_file(logs.front());
    const std::string tail = fmt::format(" scheduleDetachedDelete pid={} targets={}\r\n",
                                         launcher.pid(), dirs_.launcher_dir.string());
    EXPECT_TRUE(diag.starts_with("[main] ")) << diag;
    // Only the start and the end of the line are compared; what stands between "[main] " and the
    // tail is left open.
    EXPECT_TRUE(diag.ends_with(tail)) << diag;
    EXPECT_EQ(
        zm_test::LogCapture::instance()
            .matching(fmt::format("[IPC] Scheduled deferred delete (wait pid {}), diag log: {}",
                                  launcher.pid(), logs.front().string()))
            .size(),
        1u);
    expect_quit_follows();

    // The job waits while the launcher runs...
    EXPECT_TRUE(fs::exists(dirs_.launcher_dir / "settings.json"));
    launcher.reap();
    // ...and then removes the launcher directory and its own log, nothing else.
    EXPECT_TRUE(gone_within(dirs_.launcher_dir, 10s));
    EXPECT_TRUE(gone_within(logs.front(), 5s));
    EXPECT_TRUE(fs::exists(root_ / "it" / "keep"));
    EXPECT_TRUE(fs::exists(dirs_.launcher_dir.string() + "2/keep"));
    EXPECT_TRUE(fs::exists(home_));
}

TEST_F(UninstallTest, CustomGameFolderCases) {
    struct Case {
        const char* name;
        bool with_data;
        std::optional<fs::path> custom;
        const char* removed;
    };
    // The removed list names the custom folder only if it was deleted in its own right. A missing
    // folder, one inside the data folder that goes with it, and the refused home folder all leave
    // just "game-home". The case without data comes first, before anything has created the data
    // folder.
    const std::vector<Case> cases = {
        {"nothing there", false, std::nullopt, "nothing"},
        {"custom folder missing", true, home_ / "Games" / "gone", "game-home"},
        {"inside the data folder", true, dirs_.data_dir / "custom", "game-home"},
        {"the home folder is refused", true, home_, "game-home"},
    };
    put(home_ / "marker");
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zm_test::LogCapture::instance().clear();
        // The previous case deleted the data folder, so each case that needs one builds it again.
        if (c.with_data) put(dirs_.data_dir / "custom" / "file");
        state_->set_game_dir_override(c.custom);
        uninstall(UninstallMode::KeepSettings, {});
        EXPECT_NE(done_line().find(fmt::format("(removed: {}), quitting", c.removed)),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(dirs_.data_dir));
        EXPECT_TRUE(zm_test::LogCapture::instance().matching("Failed to remove").empty());
        expect_quit_follows();
    }
    EXPECT_TRUE(fs::exists(home_ / "marker"));
}

TEST_F(UninstallTest, KeepingTheDataKeepsAccountsAndThePlayersOwnFiles) {
    const fs::path custom = home_ / "Documents" / "Game";
    // The store and its set-aside copy must survive, whereas the half-written .tmp file beside
    // them is removed. The data folder itself therefore stays, although the log still counts
    // game-home as removed.
    put(dirs_.data_dir / ".microsoft_auth.json", "accounts");
    put(dirs_.data_dir / ".microsoft_auth.json.unreadable-1700000000000", "older accounts");
    put(dirs_.data_dir / ".microsoft_auth.json.tmp", "half written");
    put(dirs_.game_dir / "versions" / "client.jar");
    put(custom / "mods" / "zm_core.jar");
    put(custom / "config" / "options.cfg");
    put(custom / ".game_version", "1.21");
    // In the custom folder only the game's own entries go: mods, config and .game_version. A save
    // and a stray note belong to the player, so they and the folder around them stay.
    put(custom / "saves" / "world" / "level.dat", "mine");
    put(custom / "notes.txt", "mine too");
    start();
    state_->set_game_dir_override(custom);

    uninstall(UninstallMode::KeepSettings, {});
    EXPECT_EQ(zm_test::read_file(dirs_.data_dir / ".microsoft_auth.json"), "accounts");
    EXPECT_EQ(zm_test::read_file(dirs_.data_dir / ".microsoft_auth.json.unreadable-1700000000000"),
              "older accounts");
    EXPECT_FALSE(fs::exists(dirs_.data_dir / ".microsoft_auth.json.tmp"));
    EXPECT_FALSE(fs::exists(dirs_.game_dir));
    EXPECT_FALSE(fs::exists(custom / "mods"));
    EXPECT_FALSE(fs::exists(custom / "config"));
    EXPECT_FALSE(fs::exists(custom / ".game_version"));
    EXPECT_EQ(zm_test::read_file(custom / "saves" / "world" / "level.dat"), "mine");
    EXPECT_EQ(zm_test::read_file(custom / "notes.txt"), "mine too");
    EXPECT_NE(done_line().find("(removed: game-home, custom-game-dir)"), std::string::npos);
    expect_quit_follows();

    // Removing everything takes the account store too; a folder left empty goes.
    zm_test::LogCapture::instance().clear();
    // With the player's files out of the way, the folder holds only what the uninstall removes. It
    // ends up empty and is deleted as well.
    fs::remove_all(custom / "saves");
    fs::remove(custom / "notes.txt");
    put(custom / "resourcepacks" / "zm_pack.zip");
    uninstall(UninstallMode::All, UninstallSeams{ShortLivedChild::gone_pid()});
    EXPECT_FALSE(fs::exists(dirs_.data_dir));
    EXPECT_FALSE(fs::exists(custom));
    expect_quit_follows();
}

TEST_F(UninstallTest, WhatCannotBeRemovedIsReportedAndTheLauncherStays) {
    const fs::path stuck = dirs_.data_dir / "game" / "stuck";
    put(stuck / "file");
    put(dirs_.launcher_dir / "settings.json", "{}");
    start();
    // Protected after start() so that the core starts on an ordinary tree. The guard stays in
    // scope for the whole test, which keeps the folder undeletable during the uninstall.
    const auto guard = zm_test::make_undeletable(stuck);
    if (!guard) GTEST_SKIP() << "this machine cannot protect a folder from its user";

    auto failed = try_uninstall(UninstallMode::All, UninstallSeams{ShortLivedChild::gone_pid()});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().kind.is(CommandErrorCode::AccessDenied));
    EXPECT_NE(failed.error().display.find("Не удалось удалить: "), std::string::npos);
    EXPECT_NE(failed.error().display.find(dirs_.data_dir.string()), std::string::npos);
    // The launcher must keep running so that the user can see the error. Listening for 1.2 s
    // covers the 300 ms delay after which a quit would arrive.
    EXPECT_FALSE(events_.recv_for(kShortQuit * 4)) << "no quit";
    EXPECT_TRUE(uninstall_logs(tmp_).empty()) << "no deferred delete";
    EXPECT_TRUE(fs::exists(dirs_.launcher_dir / "settings.json"));
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("Uninstall done").empty());
}

TEST_F(UninstallTest, AFailedStartLeavesTheLauncherDirectoryAndStillQuits) {
    put(dirs_.launcher_dir / "settings.json", "{}");
    start();
    UninstallSeams seams;
    // A path that does not exist makes starting the job fail, while the rest of the uninstall
    // still counts as successful.
    seams.shell = (root_ / "no-such-shell").string();
    uninstall(UninstallMode::All, seams);
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[IPC] Failed to schedule deferred delete: No such file or directory")
                  .size(),
              1u);
    // The log is written before the shell is started, and removing it is the job's last step. A
    // job that never ran leaves it there.
    EXPECT_EQ(uninstall_logs(tmp_).size(), 1u) << "the diagnostic log stays behind";
    EXPECT_NE(done_line().find("(removed: nothing)"), std::string::npos);
    expect_quit_follows();
    EXPECT_TRUE(fs::exists(dirs_.launcher_dir / "settings.json"));
}

// Keeps a folder from being listed while it lives; its entries can still be
// reached by name. Permissions do not stop root, so a root test acts as
// "nobody" meanwhile (seteuid applies to every thread of the process).
class Unlistable {
  public:
    // Returns null if the protection does not take hold, and the test then skips. The guard exists
    // before the first change, so each early return also restores the permissions through the
    // destructor. The entry must already exist, because it is used to probe access by name.
    static std::unique_ptr<Unlistable> protect(const fs::path& dir, const fs::path& entry) {
        const bool root = ::geteuid() == 0;
        std::unique_ptr<Unlistable> guard(new Unlistable(dir, root));
        // Search but no read permission; root keeps its group while acting as nobody.
        if (::chmod(dir.c_str(), root ? 0711 : 0300) != 0) return nullptr;
        // Comes after chmod, since "nobody" may not change the mode of a folder owned by root.
        if (root && ::seteuid(kNobody) != 0) return nullptr;
        // Set only once the switch of user has succeeded, so the destructor does not try to undo
        // one that never happened.
        guard->active_ = true;
        // Only a folder that is reachable but cannot be listed does.
        DIR* listing = ::opendir(dir.c_str());
        if (listing != nullptr) ::closedir(listing);
        struct stat status {};
        // Both halves matter: listing must fail and reaching the entry by name must work. A system
        // that ignores the permission bits fails the first, a folder closed altogether fails the
        // second.
        if (listing != nullptr || ::stat(entry.c_str(), &status) != 0) return nullptr;
        return guard;
    }
    ~Unlistable() {
        // Root's identity comes back first; as "nobody" the chmod that follows would be denied.
        if (root_ && active_) (void)::seteuid(0);
        ::chmod(dir_.c_str(), 0755);
    }

  private:
    static constexpr uid_t kNobody = 65534;
    Unlistable(fs::path dir, bool root) : dir_(std::move(dir)), root_(root) {}
    fs::path dir_;
    bool root_;
    bool active_ = false;
};

// A data directory that is refused (it holds the home folder) or cannot be
// listed while the accounts are kept: nothing of it is removed, so the
// operation fails and the launcher stays, its directory with it. A launcher
// directory that may not be removed fails removing everything the same way.
TEST_F(UninstallTest, ADataDirectoryThatCannotBeGoneThroughFailsTheUninstall) {
    // data_left and launcher_left say which directories the error must name as not removed, in
    // that order. They also set how many log lines are expected.
    struct Case {
        const char* name;
        bool data_is_home;
        bool launcher_is_home;
        UninstallMode mode;
        const char* log_line;
        bool data_left;
        bool launcher_left;
    };
    // The home folder's parent holds it too: as the launcher directory it is
    // refused beside the data directory.
    const Case cases[] = {
        {"refused: it holds the home folder", true, false, UninstallMode::All,
         "[IPC] Refusing to remove", true, true},
        {"the launcher directory is refused", false, true, UninstallMode::All,
         "[IPC] Refusing to remove", false, true},
        {"cannot be listed", false, false, UninstallMode::KeepSettings, "[IPC] Failed to list ",
         true, false},
    };
    // Each case rewrites dirs_, so the original set is kept and restored at the start of every
    // round.
    const zm_paths::AppDirs installed = dirs_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directories are fixed when a core starts, so each case needs a new one, and the
        // files must be in place before it.
        stop();
        zm_test::LogCapture::instance().clear();
        dirs_ = installed;
        if (c.data_is_home) {
            dirs_.data_dir = home_;
            dirs_.launcher_dir = root_.path();
        }
        if (c.launcher_is_home) dirs_.launcher_dir = home_;
        const fs::path accounts = dirs_.data_dir / ".microsoft_auth.json";
        put(accounts, "accounts");
        put(dirs_.data_dir / "game" / "versions" / "client.jar");
        put(dirs_.launcher_dir / "settings.json", "{}");
        start();
        std::unique_ptr<Unlistable> unlistable;
        if (c.mode == UninstallMode::KeepSettings) {
            unlistable = Unlistable::protect(dirs_.data_dir, accounts);
            // Skipping ends the whole test, not just this round. The case that needs the guard is
            // the last in the table, so the other two have been checked by then.
            if (!unlistable) GTEST_SKIP() << "this machine cannot keep a folder from being listed";
        }
        ShortLivedChild launcher(0);
        launcher.reap();

        auto failed = try_uninstall(c.mode, UninstallSeams{launcher.pid()});
        // Lifts the restriction, and for root the change of user, before the checks below; the
        // whole process would otherwise go on acting as "nobody".
        unlistable.reset();

        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().kind.is(CommandErrorCode::AccessDenied));
        // Rebuilds the list in the message. If both stay, it reads "data, launcher" with a comma
        // and a space between; in the other two cases it is a single path.
        std::string left;
        if (c.data_left) left = dirs_.data_dir.string();
        if (c.data_left && c.launcher_left) left += ", ";
        if (c.launcher_left) left += dirs_.launcher_dir.string();
        EXPECT_EQ(failed.error().display, "Не удалось удалить: " + left);
        // The writer thread may hand the lines over one at a time: wait for all.
        const std::size_t refused = c.data_left && c.launcher_left ? 2u : 1u;
        EXPECT_EQ(zm_test::LogCapture::instance().wait_for(c.log_line, refused).size(), refused);
        EXPECT_FALSE(events_.recv_for(kShortQuit * 4)) << "no quit";
        EXPECT_TRUE(uninstall_logs(tmp_).empty()) << "no deferred delete";
        EXPECT_TRUE(zm_test::LogCapture::instance().matching("Uninstall done").empty());
        EXPECT_TRUE(fs::exists(dirs_.launcher_dir / "settings.json"));
        // In the case that refuses only the launcher directory the data has really been deleted,
        // so there are no accounts left to read.
        if (!c.data_left) continue;
        EXPECT_EQ(zm_test::read_file(accounts), "accounts");
        EXPECT_TRUE(fs::exists(dirs_.data_dir / "game" / "versions" / "client.jar"));
    }
}

TEST(DeferredDeleteScriptTest, QuotesEveryPathAndLeavesOutWhatQuotingWouldAlter) {
    // The wait is at most 60 rounds of half a second, about 30 s, and kill -0 only asks whether
    // the process exists. Inside single quotes a quote is written as '\'' (close, escaped quote,
    // reopen), so "it's" becomes 'it'\''s'. The log is deleted only if the directory is really
    // gone; otherwise it stays as evidence.
    EXPECT_EQ(deferred_delete_script(4242, {"/h/it's/Zelmora Launcher"}, "/t/zm-uninstall-1.log"),
              "for i in $(seq 1 60); do kill -0 4242 2>/dev/null || break; sleep 0.5; done; "
              "sleep 0.5; rm -rf '/h/it'\\''s/Zelmora Launcher'; left=0; "
              "[ -e '/h/it'\\''s/Zelmora Launcher' ] && left=1; "
              "[ $left -eq 0 ] && rm -f '/t/zm-uninstall-1.log'");
    // Not valid UTF-8: the quoted text would name another file.
    EXPECT_EQ(deferred_delete_script(1, {"/h/bad\xff"}, "/t/\xfe.log"),
              "for i in $(seq 1 60); do kill -0 1 2>/dev/null || break; sleep 0.5; done; "
              "sleep 0.5; left=0;");
}

}  // namespace
}  // namespace zm_core

/*
 * Forks the test process, runs the launcher in the child and works its window through a list of
 * steps, then turns what the child left behind into a JourneyRun. Nothing in memory is shared
 * after the fork, so progress travels through a report file: the child's driver appends to it and
 * the parent reads it once the child has ended. The driver is created by a Qt pre-routine while
 * the launcher constructs its QApplication, and a timer then polls the current step on the
 * interface thread.
 */
#include "journey_steps.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher_main.h"
#include "process_start.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/app_context.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/main_window.h"
#include "zm_ui/splash_window.h"
#include "zm_ui/stores.h"

namespace zm_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// True means only that the click was sent to the root widget, not that anything reacted; a step
// that needs the effect has to check for it itself.
bool click_element(zm_ui::MainWindow& window, std::string_view id) {
    const auto bounds = window.root()->bounds_of(id);
    if (!bounds || !window.isVisible()) return false;
    QTest::mouseClick(window.root(), Qt::LeftButton, {}, bounds->center().toPoint());
    return true;
}

namespace {

// Drives the steps in order and writes each one passed to the report file at
// once, so that the parent learns how far a run got even when it crashed.
class StepDriver : public QObject {
  public:
    StepDriver(std::vector<JourneyStep> steps, fs::path report, std::chrono::seconds limit,
               bool last_step_quits)
        : QObject(qApp),
          steps_(std::move(steps)),
          report_(report, std::ios::binary | std::ios::app),
          last_step_quits_(last_step_quits),
          deadline_(std::chrono::steady_clock::now() + limit) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(50);
        // The splash may come and go between two polls: its showing is heard.
        qApp->installEventFilter(this);
    }

    // Returning false lets every event go on to its receiver, so the launcher behaves as it would
    // without the filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!splash_seen_ && event->type() == QEvent::Show &&
            dynamic_cast<zm_ui::SplashWindow*>(watched) != nullptr) {
            splash_seen_ = true;
            write("seen splash");
        }
        return false;
    }

  private:
    static zm_ui::MainWindow* main_window() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<zm_ui::MainWindow*>(widget)) return window;
        }
        return nullptr;
    }

    void write(const std::string& line) {
        report_ << line << '\n';
        // Flushing hands the line to the operating system, where it outlives a crash or SIGKILL of
        // this process.
        report_.flush();
    }

    void finish(zm_ui::MainWindow* window, const std::string& failure) {
        // The timer stops first: after the last step next_ equals steps_.size(), and another poll
        // would index past the end.
        timer_.stop();
        write(failure.empty() ? "ok" : "failed " + failure);
        if (!failure.empty() || !last_step_quits_) {
            // Closing the main window quits the launcher, as its close button does.
            if (window != nullptr) {
                window->close();
            } else {
                QApplication::quit();
            }
        }
    }

    // The splash is seen when it is up before the main window.
    void look_for_splash() {
        if (splash_seen_) return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (dynamic_cast<zm_ui::SplashWindow*>(widget) != nullptr && widget->isVisible()) {
                splash_seen_ = true;
                write("seen splash");
            }
        }
    }

    // Passes at most one step per tick, so the event loop runs between steps. The deadline is
    // checked before the window, so a launcher that never opens one still times out. A hidden
    // window does not hold the steps back, since a step may wait for exactly that. The list must
    // hold at least one step.
    void poll() {
        zm_ui::MainWindow* window = main_window();
        if (window == nullptr || !window->isVisible()) look_for_splash();
        if (std::chrono::steady_clock::now() > deadline_) {
            finish(window, fmt::format("timed out at \"{}\"", steps_[next_].name));
            return;
        }
        if (window == nullptr || window->root_view() == nullptr) return;
        if (!steps_[next_].poll(*window, window->app().stores())) return;
        write("done " + steps_[next_].name);
        if (++next_ == steps_.size()) finish(window, {});
    }

    std::vector<JourneyStep> steps_;
    std::ofstream report_;
    const bool last_step_quits_;
    const std::chrono::steady_clock::time_point deadline_;
    QTimer timer_;
    std::size_t next_ = 0;
    bool splash_seen_ = false;
};

// qAddPreRoutine takes a plain function: the child hands it the driver's
// inputs through this, set before the launcher starts.
struct DriverInputs {
    std::vector<JourneyStep> steps;
    fs::path report;
    std::chrono::seconds limit{};
    bool last_step_quits = false;
};
// Points at a local of run_launcher_journey in the child's copy of the stack; it stays valid
// because run_child never returns.
DriverInputs* g_inputs = nullptr;

void start_driver() {
    new StepDriver(std::move(g_inputs->steps), g_inputs->report, g_inputs->limit,
                   g_inputs->last_step_quits);
}

[[noreturn]] void run_child(DriverInputs& inputs, const JourneyOptions& options,
                            const fs::path& out, const fs::path& err) {
    // A group of its own, so that giving up on it ends what it started too.
    ::setpgid(0, 0);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Reaches the parent as "the launcher exited with 120".
    if (out_fd < 0 || err_fd < 0) ::_exit(120);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    g_inputs = &inputs;
    qAddPreRoutine(start_driver);
    // As the program's own entry prepares the process (SIGPIPE ignored above all).
    zelmora_launcher::prepare_process();
    // Once this returns the child exits with 0 in any case, so a failed step shows in the report
    // and not in the exit status. Leaving by _exit skips the exit handlers inherited from the test
    // process, and stdio's buffers with them, hence the explicit flushes.
    zelmora_launcher::main({});
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace

JourneyRun run_launcher_journey(const fs::path& dir, const std::string& name,
                                std::vector<JourneyStep> steps, const JourneyOptions& options) {
    const std::chrono::seconds limit = options.limit;
    JourneyRun run;
    run.out = dir / (name + ".stdout");
    run.err = dir / (name + ".stderr");
    const fs::path report = dir / (name + ".report");
    // The driver opens the report for appending, so lines of an earlier run with the same name
    // would count as this one's.
    fs::remove(report);
    DriverInputs inputs{std::move(steps), report, limit, options.last_step_quits};

    const pid_t child = ::fork();
    if (child < 0) {
        run.failure = "fork failed";
        return run;
    }
    // Parent and child both set the group because either may run first after the fork; the later
    // kill(-child) needs it to exist.
    if (child == 0) run_child(inputs, options, run.out, run.err);
    ::setpgid(child, child);

    // The driver gives up at `limit`; the process gets a minute more to quit.
    const auto deadline = std::chrono::steady_clock::now() + limit + 60s;
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (!exited) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, &status, 0);
    }

    std::istringstream lines(zm_test::read_file(report));
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("done ", 0) == 0) {
            run.done.push_back(line.substr(5));
        } else if (line == "seen splash") {
            run.splash_seen = true;
        } else {
            // Leaves the driver's closing line, "ok" or "failed ...", as the result; it stays
            // empty when the child ended before writing one.
            result = line;
        }
    }
    // The order matters: a child killed for being late also has a signal status, and would
    // otherwise be reported as having died of signal 9. A bad exit also outranks an "ok" in the
    // report.
    if (!exited) {
        run.failure = "the launcher did not quit";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.failure = WIFSIGNALED(status)
                          ? fmt::format("the launcher died of signal {}", WTERMSIG(status))
                          : fmt::format("the launcher exited with {}", WEXITSTATUS(status));
    } else if (result != "ok") {
        run.failure = result.empty() ? "the driver wrote no result" : result;
    }
    return run;
}

}  // namespace zm_e2e

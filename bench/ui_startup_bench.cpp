// Start-up latency of the launcher as a person sees it: from the moment the
// process is started to the splash window's first frame, and to the main
// window's first frame (with the play panel), against the local demo server.
// The reference, measured in the same run, is a bare Qt window of the main
// window's size started the same way: process start to its first frame.
//
//   zm_bench_ui_startup                 offscreen, then under Xvfb when xvfb-run exists
//   zm_bench_ui_startup --suite <qpa> [<label>]   the rounds on one Qt platform
//   zm_bench_ui_startup --bare          (child) the bare window
//   zm_bench_ui_startup --launcher      (child) the launcher itself
//
// Under Xvfb it runs twice: inside a session bus of its own, as a desktop
// session has, and without one. Without a session bus, libdbus looks for one by
// forking the whole process (Qt's menu and accessibility look-ups, SDL's audio
// start), which a desktop never pays; that second run shows what it costs.
//
// A child reports "<what> <monotonic ns>" lines on the descriptor named by
// ZM_BENCH_FRAME_FD once a window's first paint has been delivered. Exits
// non-zero when the reference or a launcher run did not draw; a missed target
// is printed.

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher_main.h"
#include "server_process.h"
#include "zm_ui/main_window.h"
#include "zm_ui/splash_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 5;
constexpr auto kChildLimit = 15s;
constexpr double kSplashTargetMs = 300.0;
constexpr double kSplashBehindBareMs = 100.0;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

int report_fd() {
    const char* fd = std::getenv("ZM_BENCH_FRAME_FD");
    return fd ? std::atoi(fd) : -1;
}

void report(const char* what) {
    const int fd = report_fd();
    if (fd < 0) return;
    const std::string line = fmt::format("{} {}\n", what, now_ns());
    (void)!::write(fd, line.data(), line.size());
}

// Notes the first paint delivered to a widget of each watched top-level
// window; the note is taken once that paint (and the flush after it) is done:
// by an event posted at high priority, which runs before anything the window
// had queued earlier (its next frame, say) and so marks this frame alone.
class FirstFrames : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() != kReport) return QObject::event(event);
        const char* what = static_cast<Report*>(event)->what;
        report(what);
        if (std::strcmp(what, "splash") != 0) ::_exit(0);  // the run is measured
        return true;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        const QWidget* top = static_cast<QWidget*>(watched)->window();
        const char* what = nullptr;
        if (dynamic_cast<const zm_ui::SplashWindow*>(top)) what = "splash";
        if (dynamic_cast<const zm_ui::MainWindow*>(top)) what = "main";
        if (top->property("zm_bench_bare").toBool()) what = "bare";
        if (what == nullptr || seen_.contains(what)) return false;
        seen_[what] = true;
        QCoreApplication::postEvent(this, new Report(what), Qt::HighEventPriority);
        return false;
    }

  private:
    static constexpr QEvent::Type kReport = static_cast<QEvent::Type>(QEvent::User + 1);
    struct Report : QEvent {
        explicit Report(const char* w) : QEvent(kReport), what(w) {}
        const char* what;
    };
    std::map<std::string, bool> seen_;
};

// Installed as soon as the launcher has made its application object.
void install_probe() {
    if (report_fd() < 0) return;
    qApp->installEventFilter(new FirstFrames);
}
Q_COREAPP_STARTUP_FUNCTION(install_probe)

int bare_run() {
    int argc = 1;
    char name[] = "zm_bench_ui_startup";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget window;
    window.setProperty("zm_bench_bare", true);
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(1000, 700);
    window.show();
    return application.exec();
}

struct Times {
    std::optional<double> first;   // splash or bare
    std::optional<double> second;  // main
};

// Starts this program in `mode` and collects its reports, measured from just
// before the process is created.
Times run_child(const char* self, const char* mode, const std::string& home,
                const std::string& connect_to) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const std::int64_t start = now_ns();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::setenv("ZM_BENCH_FRAME_FD", std::to_string(pipe_fds[1]).c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("ZM_DEV_CONNECT_TO", connect_to.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(self, self, mode, nullptr);
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    Times times;
    std::string buffer;
    const auto deadline = Clock::now() + kChildLimit;
    const bool wants_main = std::strcmp(mode, "--launcher") == 0;
    while (Clock::now() < deadline) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 1))) <= 0) break;
        char chunk[256];
        const ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t eol;
        while ((eol = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            const auto space = line.find(' ');
            const double ms = static_cast<double>(std::stoll(line.substr(space + 1)) - start) / 1e6;
            const std::string what = line.substr(0, space);
            if (what == "main")
                times.second = ms;
            else
                times.first = ms;
        }
        if (times.first && (!wants_main || times.second)) break;
    }
    ::close(pipe_fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return times;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

int suite(const char* self, const std::string& platform, const std::string& label) {
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    ServerProcess server(ZM_DEMO_SERVER);
    if (server.port == 0) {
        fmt::print("demo server did not start\n");
        return 1;
    }
    const std::string connect_to = fmt::format("::127.0.0.1:{}", server.port);
    const auto work =
        std::filesystem::temp_directory_path() / fmt::format("zm-bench-ui-startup-{}", ::getpid());
    std::vector<double> bare, splash, main_window;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        const std::string home = (work / fmt::format("home-{}", round)).string();
        std::filesystem::create_directories(home);
        const Times b = run_child(self, "--bare", home, connect_to);
        const Times l = run_child(self, "--launcher", home, connect_to);
        if (!b.first) {
            fmt::print("  round {}: the bare window drew no frame\n", round);
            failed = true;
            continue;
        }
        if (!l.first || !l.second) {
            fmt::print("  round {}: the launcher drew {} (splash) and {} (main)\n", round,
                       l.first ? "a frame" : "no frame", l.second ? "a frame" : "no frame");
            failed = true;
            continue;
        }
        bare.push_back(*b.first);
        splash.push_back(*l.first);
        main_window.push_back(*l.second);
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    if (bare.empty() || splash.empty()) return 1;

    const double m_bare = median(bare);
    const double m_splash = median(splash);
    const double m_main = median(main_window);
    fmt::print("{} ({} rounds, medians; process start to first frame):\n", label, bare.size());
    fmt::print("  bare Qt window (reference)          {:7.1f} ms\n", m_bare);
    fmt::print(
        "  splash                              {:7.1f} ms  ({:+.1f} ms beside the bare "
        "window; targets < {:.0f} ms and < +{:.0f} ms)\n",
        m_splash, m_splash - m_bare, kSplashTargetMs, kSplashBehindBareMs);
    fmt::print("  main window with the play panel     {:7.1f} ms\n", m_main);
    const bool met = m_splash < kSplashTargetMs && m_splash - m_bare <= kSplashBehindBareMs;
    fmt::print("  {}\n", met ? "targets met" : "TARGET MISSED");
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = std::filesystem::absolute(argv[0]).string();
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bare_run();
    if (argc > 1 && std::strcmp(argv[1], "--launcher") == 0) {
        zelmora_launcher::main({});
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--suite") == 0)
        return suite(self.c_str(), argv[2], argc > 3 ? argv[3] : argv[2]);

    int status = suite(self.c_str(), "offscreen", "offscreen");
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        fmt::print("xcb: xvfb-run not found, no figures under Xvfb\n");
        return status;
    }
    const bool has_bus_tool = std::system("command -v dbus-run-session >/dev/null 2>&1") == 0;
    if (!has_bus_tool)
        fmt::print("xcb: dbus-run-session not found, no figures with a session bus\n");
    const auto run_xvfb = [&](bool with_bus, const char* label) {
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (with_bus) {
                ::execlp("dbus-run-session", "dbus-run-session", "--", "xvfb-run", "-a",
                         self.c_str(), "--suite", "xcb", label, nullptr);
            } else {
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
                ::execlp("xvfb-run", "xvfb-run", "-a", self.c_str(), "--suite", "xcb", label,
                         nullptr);
            }
            ::_exit(127);
        }
        int xvfb = 0;
        ::waitpid(pid, &xvfb, 0);
        if (!WIFEXITED(xvfb) || WEXITSTATUS(xvfb) != 0) status = 1;
    };
    if (has_bus_tool) run_xvfb(true, "xcb, with a session bus");
    run_xvfb(false, "xcb, without a session bus");
    return status;
}

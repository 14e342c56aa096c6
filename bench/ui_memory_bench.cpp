// Resident memory of the idle launcher as a person leaves it: the main window
// with the news loaded, after the add-ons dialog was opened (its list loaded)
// and closed, against the local demo server. The reference, measured in the
// same run, is a bare Qt window of the main window's size, idle as long.
//
//   zm_bench_ui_memory               the rounds, offscreen
//   zm_bench_ui_memory --bare        (child) the bare window
//   zm_bench_ui_memory --launcher    (child) the launcher itself
//
// A child reports "<what> <resident bytes>" on the descriptor named by
// ZM_BENCH_MEMORY_FD once it has been idle for a while. Exits non-zero when the
// reference or a launcher run reported nothing; a missed target is printed.

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#if defined(__APPLE__)
#include <mach/mach.h>
#endif

#include "launcher_main.h"
#include "server_process.h"
#include "zm_ui/app_context.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/main_window.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/news.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/stores.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 3;
constexpr auto kChildLimit = 60s;
// How long a window stays idle before its memory is read.
constexpr auto kIdle = 3s;
constexpr double kTargetMib = 80.0;

// The process's resident set now, in bytes; 0 when it cannot be read.
std::uint64_t resident_bytes() {
#if defined(__linux__)
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
#elif defined(__APPLE__)
    mach_task_basic_info_data_t info{};
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info),
                  &count) != KERN_SUCCESS) {
        return 0;
    }
    return info.resident_size;
#else
    return 0;
#endif
}

void report(const char* what) {
    const char* fd_text = std::getenv("ZM_BENCH_MEMORY_FD");
    if (fd_text == nullptr) return;
    const std::string line = fmt::format("{} {}\n", what, resident_bytes());
    (void)!::write(std::atoi(fd_text), line.data(), line.size());
}

int bare_run() {
    int argc = 1;
    char name[] = "zm_bench_ui_memory";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(1000, 700);
    window.show();
    QTimer::singleShot(kIdle, [] {
        report("bare");
        ::_exit(0);
    });
    return application.exec();
}

// Walks the launcher to the idle state measured: news loaded, the add-ons
// dialog opened with its list and closed again, then a quiet while.
class LauncherDriver : public QObject {
  public:
    LauncherDriver() : QObject(qApp) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(50);
    }

  private:
    static zm_ui::MainWindow* main_window() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<zm_ui::MainWindow*>(widget)) return window;
        }
        return nullptr;
    }

    void poll() {
        zm_ui::MainWindow* window = main_window();
        if (window == nullptr || !window->isVisible() || window->root_view() == nullptr) return;
        const auto& stores = window->app().stores();
        using zm_ui::state::overlay::ModalKind;
        switch (step_) {
            case 0: {
                if (stores.news->feed_state() != zm_ui::state::news::NewsFeedState::Loaded) return;
                const auto button = window->root()->bounds_of("addons-btn");
                if (!button) return;
                QTest::mouseClick(window->root(), Qt::LeftButton, {}, button->center().toPoint());
                step_ = 1;
                return;
            }
            case 1:
                if (!stores.overlay->is_open(ModalKind::Addons) ||
                    stores.addons->list() == zm_ui::state::addons::AddonListState::Loading) {
                    return;
                }
                stores.overlay->close(ModalKind::Addons);
                step_ = 2;
                timer_.stop();
                QTimer::singleShot(kIdle, [] {
                    report("launcher");
                    ::_exit(0);
                });
                return;
            default:
                return;
        }
    }

    QTimer timer_;
    int step_ = 0;
};

void install_driver() {
    if (std::getenv("ZM_BENCH_MEMORY_FD") == nullptr) return;
    new LauncherDriver;
}

// Starts this program in `mode`; its report in bytes, if one came in time.
std::optional<std::uint64_t> run_child(const char* self, const char* mode, const std::string& home,
                                       const std::string& connect_to) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::setenv("ZM_BENCH_MEMORY_FD", std::to_string(pipe_fds[1]).c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("ZM_DEV_CONNECT_TO", connect_to.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(self, self, mode, nullptr);
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::optional<std::uint64_t> bytes;
    std::string buffer;
    const auto deadline = Clock::now() + kChildLimit;
    while (!bytes && Clock::now() < deadline) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 1))) <= 0) break;
        char chunk[256];
        const ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        const auto eol = buffer.find('\n');
        if (eol == std::string::npos) continue;
        const auto space = buffer.find(' ');
        const std::uint64_t value = std::stoull(buffer.substr(space + 1, eol - space - 1));
        if (value > 0) bytes = value;
        break;
    }
    ::close(pipe_fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return bytes;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double mib(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = std::filesystem::absolute(argv[0]).string();
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bare_run();
    if (argc > 1 && std::strcmp(argv[1], "--launcher") == 0) {
        qAddPreRoutine(install_driver);
        zelmora_launcher::main({});
        return 0;
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ServerProcess server(ZM_DEMO_SERVER);
    if (server.port == 0) {
        fmt::print("demo server did not start\n");
        return 1;
    }
    const std::string connect_to = fmt::format("::127.0.0.1:{}", server.port);
    const auto work =
        std::filesystem::temp_directory_path() / fmt::format("zm-bench-ui-memory-{}", ::getpid());
    std::vector<double> bare, launcher;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        const std::string home = (work / fmt::format("home-{}", round)).string();
        std::filesystem::create_directories(home);
        const auto b = run_child(self.c_str(), "--bare", home, connect_to);
        const auto l = run_child(self.c_str(), "--launcher", home, connect_to);
        if (!b || !l) {
            fmt::print("  round {}: {} reported no memory\n", round,
                       !b ? "the bare window" : "the launcher");
            failed = true;
            continue;
        }
        bare.push_back(mib(*b));
        launcher.push_back(mib(*l));
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    if (bare.empty() || launcher.empty()) return 1;

    const double m_launcher = median(launcher);
    fmt::print("idle resident memory ({} rounds, medians, offscreen):\n", bare.size());
    fmt::print("  bare Qt window (reference)                           {:6.1f} MiB\n",
               median(bare));
    fmt::print(
        "  launcher: news loaded, add-ons dialog opened and closed {:6.1f} MiB  (target <= "
        "{:.0f} MiB)\n",
        m_launcher, kTargetMib);
    fmt::print("  {}\n", m_launcher <= kTargetMib ? "target met" : "TARGET MISSED");
    return failed ? 1 : 0;
}

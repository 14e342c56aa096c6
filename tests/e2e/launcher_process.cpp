/*
 * Starts the launcher binary as a child under a home directory given by the test, and helps to
 * await its exit and read its log. The constructor spawns it, the signal and wait calls act on the
 * stored pid, and the destructor kills and reaps a child that has not been reaped yet.
 */
#include "launcher_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "zm_log/format.h"
#include "zm_platform/child.h"
#include "zm_test/temp_dir.h"

namespace zm_e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

LauncherProcess::LauncherProcess(const fs::path& home, Options options) {
    fs::create_directories(home / "tmp");
    zm_platform::ChildSpec spec;
    if (options.close_stdout) {
        // The shell closes descriptor 1 and then becomes the launcher.
        spec.program = "/bin/sh";
        // After -c and the script, sh takes the next argument as $0 and the rest as "$@", so the
        // binary comes first and the options appended below follow it. exec keeps the pid, so
        // signals and waits reach the launcher itself.
        spec.args = {"-c", "exec \"$0\" \"$@\" >&-", ZM_LAUNCHER_BINARY};
    } else {
        spec.program = ZM_LAUNCHER_BINARY;
    }
    spec.args.insert(spec.args.end(), options.args.begin(), options.args.end());
    const char* path = std::getenv("PATH");
    spec.env = zm_platform::EnvPairs{
        {"HOME", home.string()},
        {"TMPDIR", (home / "tmp").string()},
        {"PATH", path ? path : "/usr/bin:/bin"},
        // The launcher opens its windows; there is no display here.
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    auto pid = zm_platform::spawn_child(spec);
    if (pid) pid_ = *pid;
}

LauncherProcess::~LauncherProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void LauncherProcess::signal(int sig) const {
    ::kill(pid_, sig);
}

std::optional<int> LauncherProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Keeps the destructor from signalling a pid the system may have given to another
            // process.
            reaped_ = true;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Negative to stand apart from exit codes: an end by SIGKILL gives -9.
            return -WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

fs::path logs_dir_for(const fs::path& home) {
    return home / "Library/Application Support/Zelmora Launcher/logs";
}

fs::path todays_log_for(const fs::path& home) {
    return logs_dir_for(home) / zm_log::daily_file_name(std::chrono::system_clock::now());
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Succeeds on `count` or more matches, rereading the whole file each round.
bool wait_for_text(const fs::path& path, const std::string& needle, int count,
                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (count_of(zm_test::read_file(path), needle) >= count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace zm_e2e

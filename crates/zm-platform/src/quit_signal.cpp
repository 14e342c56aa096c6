/*
 * Turns SIGTERM and SIGINT into a readable pipe that code can poll or sleep on. The handler writes
 * one byte to the pipe, and the waiting functions poll its read end without consuming it. Call
 * install before relying on the other functions; wait is the one that installs on demand.
 */
#include "zm_platform/quit_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace zm_platform::quit_signal {

namespace {

// The self-pipe is process-wide because signal handlers can reach nothing else.
// The read end is never drained, so it stays readable once a signal arrived.
int g_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool install() {
    // A repeated call keeps the existing pipe, so descriptors already handed out by fd stay valid.
    if (g_pipe[0] >= 0) return true;
    if (::pipe(g_pipe) != 0) return false;
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool wait_for(std::chrono::milliseconds timeout) {
    if (g_pipe[0] < 0) return false;
    pollfd p{g_pipe[0], POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        // poll is not resumed by SA_RESTART; polling again finds the byte if a quit signal
        // interrupted it.
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;
    }
}

bool sleep_unless_quit(std::chrono::milliseconds duration) {
    if (g_pipe[0] < 0) {
        // Without a pipe there is nothing to watch, so this is a plain sleep that reports
        // completion.
        std::this_thread::sleep_for(duration);
        return true;
    }
    return !wait_for(duration);
}

void wait() {
    if (g_pipe[0] < 0 && !install()) return;
    while (!wait_for(std::chrono::hours(1))) {
    }
}

int fd() {
    return g_pipe[0];
}

}  // namespace zm_platform::quit_signal

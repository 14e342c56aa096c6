#include "zm_platform/open.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "zm_paths/text.h"
#include "zm_platform/child.h"

namespace zm_platform::open {

namespace {

using zm_paths::ErrorKind;
using zm_paths::SysError;

// Enough of the opener's complaint for a log line; the rest is drained and dropped.
constexpr std::size_t kMaxErrorBytes = 4096;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what is ready on `fd` into `out` (up to the cap); false once it hit EOF.
bool drain(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        const std::size_t room = kMaxErrorBytes - std::min(out.size(), kMaxErrorBytes);
        out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
}

// Waits for `pid` while collecting its error output. Stops at the opener's exit,
// not at EOF: a file manager it starts may inherit the pipe and live for hours.
std::expected<int, SysError> wait_collecting(pid_t pid, int fd, std::string& errors) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool open = true;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done < 0 && errno != EINTR) return std::unexpected(SysError::last());
        if (done == pid) {
            if (open) drain(fd, errors);
            return status;
        }
        if (!open) return wait_child(pid);
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) > 0) open = drain(fd, errors);
    }
}

SysError wrap(std::string text) {
    return SysError::of_kind(ErrorKind::Other, std::move(text));
}

std::expected<void, SysError> open_with_browser(const std::string& browser,
                                                const std::string& url) {
    ChildSpec spec;
    spec.program = browser;
    spec.args = {url};
    auto pid = spawn_child(spec);
    if (!pid) return std::unexpected(wrap(pid.error().text()));
    // Reap the browser in the background so it never lingers as a finished child.
    std::thread([child = *pid] { (void)wait_child(child); }).detach();
    return {};
}

std::expected<void, SysError> open_with_system(const ToolPaths& tools, const std::string& url) {
    auto opened = run_system_opener(tools, url);
    if (!opened) return std::unexpected(wrap(opened.error().text()));
    return {};
}

}  // namespace

std::expected<void, SysError> run_system_opener(const ToolPaths& tools, const std::string& target) {
    auto pipe = make_cloexec_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    int read_fd = pipe->first;
    int write_fd = pipe->second;
    ChildSpec spec;
    spec.program = tools.opener.string();
    spec.args = {target};
    spec.stderr_fd = write_fd;
    auto pid = spawn_child(spec);
    close_fd(write_fd);
    if (!pid) {
        close_fd(read_fd);
        return std::unexpected(pid.error());
    }
    std::string errors;
    auto status = wait_collecting(*pid, read_fd, errors);
    close_fd(read_fd);
    if (!status) return std::unexpected(status.error());
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
    const std::string how = WIFEXITED(*status)
                                ? fmt::format("exit status: {}", WEXITSTATUS(*status))
                                : fmt::format("signal: {}", WTERMSIG(*status));
    return std::unexpected(SysError::of_kind(
        zm_paths::ErrorKind::Other, fmt::format("{}: {}", how, zm_paths::utf8_lossy(errors))));
}

std::expected<void, SysError> open_url(const std::string& url, const ToolPaths& tools) {
    if (const char* browser = std::getenv("BROWSER");
        browser != nullptr && zm_paths::is_valid_utf8(browser)) {
        return open_with_browser(browser, url);
    }
    return open_with_system(tools, url);
}

}  // namespace zm_platform::open

#include "zm_platform/open.h"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "zm_paths/text.h"
#include "zm_platform/child.h"

namespace zm_platform::open {

namespace {

using zm_paths::ErrorKind;
using zm_paths::SysError;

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
    auto pipe = make_cloexec_pipe();
    if (!pipe) return std::unexpected(wrap(pipe.error().text()));
    const int pipe_fds[2] = {pipe->first, pipe->second};
    ChildSpec spec;
    spec.program = tools.opener.string();
    spec.args = {url};
    spec.stderr_fd = pipe_fds[1];
    auto pid = spawn_child(spec);
    ::close(pipe_fds[1]);
    if (!pid) {
        ::close(pipe_fds[0]);
        return std::unexpected(wrap(pid.error().text()));
    }
    const std::string errors = read_all_fd(pipe_fds[0]);
    ::close(pipe_fds[0]);
    auto status = wait_child(*pid);
    if (!status) return std::unexpected(wrap(status.error().text()));
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
    const std::string how = WIFEXITED(*status)
                                ? fmt::format("exit status: {}", WEXITSTATUS(*status))
                                : fmt::format("signal: {}", WTERMSIG(*status));
    return std::unexpected(wrap(fmt::format("{}: {}", how, errors)));
}

}  // namespace

std::expected<void, SysError> open_url(const std::string& url, const ToolPaths& tools) {
    if (const char* browser = std::getenv("BROWSER");
        browser != nullptr && zm_paths::is_valid_utf8(browser)) {
        return open_with_browser(browser, url);
    }
    return open_with_system(tools, url);
}

}  // namespace zm_platform::open

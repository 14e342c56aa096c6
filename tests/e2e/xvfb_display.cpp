/*
 * Starts an Xvfb child process, learns its display number through a pipe and stops it on
 * destruction. The constructor does not throw on failure: it leaves the display empty and records
 * a reason.
 */
#include "xvfb_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zm_e2e {

namespace {

// Xvfb on PATH; empty when none.
std::string find_xvfb() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/Xvfb";
        // An empty PATH entry would turn into "/Xvfb" in the root directory, so it is skipped.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
    const std::string xvfb = find_xvfb();
    if (xvfb.empty()) {
        missing_reason_ = "no Xvfb on PATH";
        return;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        missing_reason_ = "no pipe for Xvfb";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        // -displayfd: the server picks a free display and writes its number here.
        const std::string fd = std::to_string(ready[1]);
        ::execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24",
                "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    // The read blocks until a newline or end of file. With the parent's write end closed, a child
    // that exits early ends the loop and leaves the number empty.
    std::string number;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) {
        missing_reason_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
    // With no child the pid is -1, and kill(-1) would signal every process this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace zm_e2e

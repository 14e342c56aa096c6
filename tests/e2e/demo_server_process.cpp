/*
 * Runs the demo server as a child process for the end-to-end tests. The constructor starts it and
 * reads two port numbers from its standard output, which the connect settings are then built from.
 * Signals switch it down and up, and stopping it reaps the child and reports how it exited.
 */
#include "demo_server_process.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace zm_e2e {

DemoServerProcess::DemoServerProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<std::string> argv_text = {ZM_DEMO_SERVER};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to argv_text's strings, which must stay unchanged until the exec.
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(ZM_DEMO_SERVER, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char c = 0;
    // Blocks until two full lines have arrived or the pipe ends. The parent's write end is closed
    // first, or a child that died early would never produce an end of file.
    while (std::count(text.begin(), text.end(), '\n') < 2 && ::read(out[0], &c, 1) == 1) {
        text += c;
    }
    ::close(out[0]);
    const auto eol = text.find('\n');
    if (eol == std::string::npos || text.size() <= eol + 1) return;
    port_ = std::atoi(text.substr(0, eol).c_str());
    game_port_ = std::atoi(text.substr(eol + 1).c_str());
}

DemoServerProcess::~DemoServerProcess() {
    stop();
}

void DemoServerProcess::set_down(bool down) const {
    if (pid_ > 0) ::kill(pid_, down ? SIGUSR1 : SIGUSR2);
}

bool DemoServerProcess::stop() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second stop, such as the destructor's, a no-op that returns false.
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::pair<std::string, std::string>> DemoServerProcess::connect_env() const {
    return {{"ZM_DEV_CONNECT_TO", fmt::format("::127.0.0.1:{}", port_)},
            {"ZM_DEV_GAME_CONNECT_TO", fmt::format("127.0.0.1:{}", game_port_)}};
}

void DemoServerProcess::export_connect_env() const {
    for (const auto& [name, value] : connect_env()) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace zm_e2e

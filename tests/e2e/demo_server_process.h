#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zm_e2e {

// zm-demo-server as a child process. Its first line of output is the HTTPS
// port, the second the game server's; a port of 0 means it did not start.
class DemoServerProcess {
  public:
    explicit DemoServerProcess(std::vector<std::string> args = {});
    // Stops the server (SIGTERM) and waits for it.
    ~DemoServerProcess();
    DemoServerProcess(const DemoServerProcess&) = delete;
    DemoServerProcess& operator=(const DemoServerProcess&) = delete;

    int port() const { return port_; }
    int game_port() const { return game_port_; }
    pid_t pid() const { return pid_; }

    // Takes the HTTPS server down (every connection reset) or brings it back
    // on the same port; the game server's status ping keeps answering.
    void set_down(bool down) const;
    // Stops the server and waits for it; true when it exited normally.
    bool stop();

    // ZM_DEV_CONNECT_TO and ZM_DEV_GAME_CONNECT_TO for a launcher reaching it.
    std::vector<std::pair<std::string, std::string>> connect_env() const;
    // The same, set in this process's environment.
    void export_connect_env() const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    int game_port_ = 0;
};

}  // namespace zm_e2e

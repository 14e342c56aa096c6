#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zm_paths/sys_error.h"
#include "zm_platform/child.h"
#include "zm_platform/local_socket.h"
#include "zm_rt/asio.h"

namespace zm_game {

// A started game: its process id and the read ends of its two output pipes.
struct GameChild {
    std::uint32_t pid = 0;
    zm_platform::UniqueFd stdout_pipe;
    zm_platform::UniqueFd stderr_pipe;
};

struct GameSpawn {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::filesystem::path working_dir;
    zm_platform::EnvPairs env;  // the child's whole environment
};

// Starts the game: standard input on the null device, standard output and error
// to pipes, leading a process group of its own. The process is never killed
// when its handle goes.
std::expected<GameChild, zm_paths::SysError> spawn_game(const GameSpawn& spawn);

// How a process ended: an exit code, the signal that ended it, or neither (the
// wait failed or reported a stopped process).
struct ExitOutcome {
    std::optional<int> code;
    std::optional<int> signal;
};
ExitOutcome exit_outcome(const std::expected<int, zm_paths::SysError>& wait_status);

// Waits for one process to end on a thread of its own: a game may run for hours,
// which no pool thread should spend blocked. Only this pid is reaped.
class ExitWatch {
  public:
    explicit ExitWatch(pid_t pid);
    // A watch whose process still runs leaves its thread to end with the game.
    ~ExitWatch();
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    // Suspends the calling task until the process has ended.
    zm_rt::Awaitable<ExitOutcome> wait();

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::unique_ptr<std::thread> thread_;
};

}  // namespace zm_game

/*
 * Starts the game as a child process with its output on two pipes, and reports how a process
 * ended. The blocking wait runs on a thread of its own, while coroutines await the result through
 * ExitWatch::wait(). Thread and coroutines meet only in the shared State, which lives as long as
 * any of them holds it.
 */
#include "zm_game/process.h"

#include <sys/wait.h>

#include <mutex>
#include <thread>

#include "zm_platform/thread_name.h"
#include "zm_rt/waiter.h"

namespace zm_game {

struct ExitWatch::State {
    std::mutex mutex;  // guards the fields below
    std::optional<ExitOutcome> outcome;
    std::shared_ptr<zm_rt::Waiter> waiter;
};

std::expected<GameChild, zm_paths::SysError> spawn_game(const GameSpawn& spawn) {
    auto out = zm_platform::make_cloexec_pipe();
    if (!out) return std::unexpected(out.error());
    zm_platform::UniqueFd out_read(out->first);
    zm_platform::UniqueFd out_write(out->second);
    auto err = zm_platform::make_cloexec_pipe();
    if (!err) return std::unexpected(err.error());
    zm_platform::UniqueFd err_read(err->first);
    zm_platform::UniqueFd err_write(err->second);

    zm_platform::ChildSpec spec;
    spec.program = spawn.program.string();
    spec.args = spawn.args;
    spec.env = spawn.env;
    spec.new_process_group = true;
    spec.working_dir = spawn.working_dir.string();
    spec.stdout_fd = out_write.get();
    spec.stderr_fd = err_write.get();
    auto pid = zm_platform::spawn_child(spec);
    if (!pid) return std::unexpected(pid.error());
    GameChild child;
    child.pid = static_cast<std::uint32_t>(*pid);
    // Only the read ends leave this function. The parent's write ends close on return; left open,
    // they would keep the readers from ever seeing the end of the output.
    child.stdout_pipe = std::move(out_read);
    child.stderr_pipe = std::move(err_read);
    return child;
}

// Sets the code or the signal, not both: a game that returns 3 gives code 3, one killed by SIGKILL
// gives signal 9. A failed wait leaves the outcome at its defaults.
ExitOutcome exit_outcome(const std::expected<int, zm_paths::SysError>& wait_status) {
    ExitOutcome outcome;
    if (!wait_status) return outcome;
    const int status = *wait_status;
    if (WIFEXITED(status)) {
        outcome.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

ExitWatch::ExitWatch(pid_t pid) : state_(std::make_shared<State>()) {
    // Captures the state and the pid but not `this`, because a detached thread outlives the
    // ExitWatch.
    thread_ = std::make_unique<std::thread>([state = state_, pid] {
        zm_platform::set_current_thread_name("zm-game-wait");
        const ExitOutcome outcome = exit_outcome(zm_platform::wait_child(pid));
        zm_rt::change_and_wake(*state, [&] { state->outcome = outcome; });
    });
}

ExitWatch::~ExitWatch() {
    bool ended = false;
    {
        std::lock_guard lock(state_->mutex);
        ended = state_->outcome.has_value();
    }
    // The runtime can stop while the game plays on: the thread then owns nothing
    // but the shared state and ends when the game does.
    if (ended) {
        thread_->join();
    } else {
        thread_->detach();
    }
}

zm_rt::Awaitable<ExitOutcome> ExitWatch::wait() {
    // This copy keeps the state alive while the coroutine is suspended, even if the ExitWatch goes
    // away.
    auto state = state_;
    const std::error_code ec =
        co_await zm_rt::wait_until(state, [](const State& s) { return s.outcome.has_value(); });
    if (ec) throw std::system_error(ec);
    std::lock_guard lock(state->mutex);
    co_return *state->outcome;
}

}  // namespace zm_game

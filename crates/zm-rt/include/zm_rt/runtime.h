#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zm_paths/sys_error.h"
#include "zm_rt/asio.h"
#include "zm_rt/panic.h"

namespace zm_rt {

struct RuntimeOptions {
    std::size_t worker_threads = 2;
    std::size_t blocking_threads = 8;
    std::string thread_name = "zm-io";
    // Told of every exception escaping a task or a blocking job (the process's
    // panic hook); the failure handling of the task goes on as without it.
    PanicReporter panic_reporter;
};

class BlockingPool;

// The core's asynchronous runtime: worker threads running every task, timer and
// socket, and a separate pool for blocking work (files, digests, archives,
// process waits). Owned by the core service; shut down once at exit.
class Runtime {
  public:
    static std::expected<std::unique_ptr<Runtime>, zm_paths::SysError> create(
        const RuntimeOptions& options = {});

    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Executor of the worker threads.
    Executor executor() { return io_.get_executor(); }
    asio::io_context& io_context() { return io_; }

    // Stops the worker threads, drops blocking jobs that have not started, waits
    // for blocking jobs that are already running, then destroys every suspended
    // task without resuming it: those queued on the runtime and those whose waiter
    // is held elsewhere (even by the task itself). No coroutine frame is left once
    // this returns; executors and I/O objects stay valid to destroy. Idempotent.
    void shutdown();

  private:
    explicit Runtime(const RuntimeOptions& options);
    std::expected<void, zm_paths::SysError> start();

    // An io_context whose services can be shut down (every pending handler
    // destroyed) before the context itself goes.
    class Context : public asio::io_context {
      public:
        using asio::io_context::io_context;
        void shut_down_services() { shutdown(); }
    };

    RuntimeOptions options_;
    Context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    BlockingPool* blocking_ = nullptr;  // a service of io_, owned by it
    bool shut_down_ = false;
};

// Process-unique, increasing ids of spawned tasks and blocking jobs, per runtime.
std::uint64_t next_task_id(const Executor& ex);

}  // namespace zm_rt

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

namespace zm_rt {

struct RuntimeOptions {
    std::size_t worker_threads = 2;
    std::size_t blocking_threads = 8;
    std::string thread_name = "zm-io";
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

    // Ends every asynchronous task (their coroutines are destroyed without being
    // resumed), drops blocking jobs that have not started, and waits for blocking
    // jobs that are already running. Idempotent.
    void shutdown();

  private:
    explicit Runtime(const RuntimeOptions& options);
    std::expected<void, zm_paths::SysError> start();

    RuntimeOptions options_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    BlockingPool* blocking_ = nullptr;  // a service of io_, owned by it
    bool shut_down_ = false;
};

// Process-unique, increasing ids of spawned tasks and blocking jobs, per runtime.
std::uint64_t next_task_id(const Executor& ex);

}  // namespace zm_rt

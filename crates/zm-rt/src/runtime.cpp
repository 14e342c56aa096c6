/*
 * Builds an asio context with its services, blocking pool and worker threads, and takes them down
 * in a fixed order. create() hands out a runtime once start() has succeeded. shutdown() does its
 * work a single time, whether a caller, a failed start or the destructor gets there first. It
 * joins the workers before it shuts the services down, so no worker can be running a handler while
 * the pending ones are destroyed.
 */
#include "zm_rt/runtime.h"

#include "zm_platform/thread_name.h"
#include "zm_rt/blocking.h"
#include "zm_rt/waiter.h"

namespace zm_rt {

Runtime::Runtime(const RuntimeOptions& options)
    : options_(options), io_(static_cast<int>(options.worker_threads)) {}

std::expected<std::unique_ptr<Runtime>, zm_paths::SysError> Runtime::create(
    const RuntimeOptions& options) {
    std::unique_ptr<Runtime> runtime(new Runtime(options));
    if (auto started = runtime->start(); !started) return std::unexpected(started.error());
    return runtime;
}

std::expected<void, zm_paths::SysError> Runtime::start() {
    blocking_ =
        &asio::make_service<BlockingPool>(io_, options_.blocking_threads, options_.thread_name);
    asio::make_service<detail::WaiterRegistry>(io_);
    if (options_.panic_reporter)
        asio::make_service<detail::PanicReporting>(io_, options_.panic_reporter);
    // Without this guard run() would return as soon as the context had no work, and the worker
    // would end.
    work_.emplace(io_.get_executor());
    try {
        for (std::size_t i = 0; i < options_.worker_threads; ++i) {
            workers_.emplace_back([this] {
                zm_platform::set_current_thread_name(options_.thread_name.c_str());
                io_.run();
            });
        }
    } catch (const std::system_error& e) {
        // Joins the threads already started; destroying a joinable std::thread would terminate the
        // process.
        shutdown();
        return std::unexpected(zm_paths::SysError::from_errno(e.code().value()));
    }
    return {};
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    work_.reset();
    io_.stop();
    for (auto& t : workers_) t.join();
    workers_.clear();
    // Running jobs post their results to the stopped context as they end.
    if (blocking_ != nullptr) blocking_->shutdown();
    // Destroys every pending handler and every waiter's handler, and with them the
    // suspended coroutines; nothing runs on the context any more.
    io_.shut_down_services();
}

std::uint64_t next_task_id(const Executor& ex) {
    return asio::use_service<BlockingPool>(asio::query(ex, asio::execution::context)).next_id();
}

}  // namespace zm_rt

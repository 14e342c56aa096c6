#include "zm_rt/blocking.h"

#include "zm_platform/thread_name.h"
#include "zm_rt/unique_function.h"

namespace zm_rt {

BlockingPool::BlockingPool(asio::execution_context& owner, std::size_t max_threads,
                           std::string thread_name)
    : asio::execution_context::service(owner),
      max_threads_(max_threads == 0 ? 1 : max_threads),
      thread_name_(std::move(thread_name)) {}

BlockingPool::~BlockingPool() {
    shutdown();
}

void BlockingPool::submit(zm_rt::UniqueFunction<void(bool)> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        job(false);
        return;
    }
    queue_.push_back(std::move(job));
    // Idle threads that were notified but have not woken yet still count as idle:
    // compare with the queue, not with zero, or bursts would be left to one thread.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back(&BlockingPool::worker_loop, this);
        } catch (const std::system_error&) {
            // The queued job waits for a thread that is already running.
            if (threads_.empty()) {
                auto dropped = std::move(queue_.back());
                queue_.pop_back();
                lock.unlock();
                dropped(false);
                return;
            }
        }
    }
    lock.unlock();
    cv_.notify_one();
}

void BlockingPool::worker_loop() {
    zm_platform::set_current_thread_name(thread_name_.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job(true);
        job = nullptr;  // release captured state before taking the lock again
        lock.lock();
    }
}

void BlockingPool::submit_serial(zm_rt::UniqueFunction<void(bool)> job) {
    {
        std::lock_guard lock(serial_mutex_);
        serial_.push_back(std::move(job));
        if (serial_draining_) return;
        serial_draining_ = true;
    }
    submit([this](bool run) { drain_serial(run); });
}

bool BlockingPool::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void BlockingPool::drain_serial(bool run) {
    for (;;) {
        zm_rt::UniqueFunction<void(bool)> job;
        {
            std::lock_guard lock(serial_mutex_);
            if (serial_.empty()) {
                serial_draining_ = false;
                return;
            }
            job = std::move(serial_.front());
            serial_.pop_front();
        }
        job(run && !stopping());
    }
}

void BlockingPool::shutdown() {
    std::deque<zm_rt::UniqueFunction<void(bool)>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty() && queue_.empty()) return;
        stopping_ = true;
        dropped.swap(queue_);
        threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& job : dropped) job(false);
    for (auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();  // a job that shuts the runtime down cannot wait for itself
        } else {
            t.join();
        }
    }
}

}  // namespace zm_rt

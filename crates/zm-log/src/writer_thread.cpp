/*
 * Moves lines from producer threads to one sink through a bounded queue under a single mutex.
 * Producers append and signal not_empty_; the writer takes everything queued as one batch, signals
 * not_full_ and writes with the lock released, so slow output does not hold the mutex. Releasing
 * the guard sets stopping_ and a deadline, then waits for finished_ before it joins or detaches
 * the thread.
 */
#include "zm_log/writer_thread.h"

#include <vector>

namespace zm_log {

void LineQueue::push(std::string line) {
    std::unique_lock lock(mutex_);
    // Stopping also ends the wait, so a producer blocked on a full queue cannot hang at shutdown.
    not_full_.wait(lock, [&] { return lines_.size() < capacity_ || stopping_; });
    if (stopping_) return;
    lines_.push_back(std::move(line));
    lock.unlock();
    not_empty_.notify_one();
}

bool LineQueue::try_push(std::string line) {
    std::unique_lock lock(mutex_);
    if (stopping_ || lines_.size() >= capacity_) return false;
    lines_.push_back(std::move(line));
    lock.unlock();
    not_empty_.notify_one();
    return true;
}

WriterGuard::WriterGuard(std::shared_ptr<LineQueue> queue, std::unique_ptr<LineSink> sink)
    : queue_(std::move(queue)) {
    // The thread shares the queue so that a guard which gives up waiting can detach it.
    thread_ = std::thread(&WriterGuard::run, queue_, std::move(sink));
}

WriterGuard::~WriterGuard() {
    release();
}

WriterGuard& WriterGuard::operator=(WriterGuard&& other) noexcept {
    if (this != &other) {
        // Our own thread must be joined or detached first: assigning over a joinable std::thread
        // terminates the process.
        release();
        queue_ = std::move(other.queue_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void WriterGuard::release(std::chrono::milliseconds drain_time) {
    // A moved-from, default-made or already released guard has no queue, so the destructor does
    // nothing after an explicit release.
    if (!queue_) return;
    bool finished = false;
    {
        std::unique_lock lock(queue_->mutex_);
        queue_->stopping_ = true;
        queue_->deadline_ = std::chrono::steady_clock::now() + drain_time;
        queue_->not_empty_.notify_all();
        queue_->not_full_.notify_all();
        // The extra 100 ms lets a writer that stops at the deadline still report finished_; with
        // the default of 1 s the wait lasts about 1.1 s at most.
        finished = queue_->finished_cv_.wait_for(lock, drain_time + std::chrono::milliseconds(100),
                                                 [&] { return queue_->finished_; });
    }
    if (thread_.joinable()) {
        // A writer stuck in a write keeps its own share of the queue and ends later.
        if (finished) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    queue_.reset();
}

void WriterGuard::run(std::shared_ptr<LineQueue> queue, std::unique_ptr<LineSink> sink) {
    std::vector<std::string> batch;
    std::unique_lock lock(queue->mutex_);
    for (;;) {
        queue->not_empty_.wait(lock, [&] { return !queue->lines_.empty() || queue->stopping_; });
        if (queue->lines_.empty()) break;  // stopping and drained
        // Checked between batches only, so a batch already taken is written whole even past the
        // deadline.
        if (queue->stopping_ && std::chrono::steady_clock::now() >= queue->deadline_) break;

        batch.assign(std::make_move_iterator(queue->lines_.begin()),
                     std::make_move_iterator(queue->lines_.end()));
        queue->lines_.clear();
        lock.unlock();
        queue->not_full_.notify_all();
        for (const auto& line : batch) (void)sink->write(line);
        batch.clear();
        lock.lock();
        if (queue->lines_.empty()) {
            lock.unlock();
            sink->flush();
            lock.lock();
        }
    }
    queue->lines_.clear();
    queue->finished_ = true;
    queue->finished_cv_.notify_all();
}

}  // namespace zm_log

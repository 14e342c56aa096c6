#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zm_log/sink.h"

namespace zm_log {

// Bounded queue of formatted lines drained by one writer thread. A full queue
// makes the producer wait: no line is ever dropped while the writer runs.
class LineQueue {
  public:
    static constexpr std::size_t kDefaultCapacity = 128'000;

    explicit LineQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // Queues one line, waiting for room when the queue is full. Lines pushed after
    // the writer stopped are discarded.
    void push(std::string line);

    // Queues one line only when there is room; never waits. False when the line
    // was dropped (queue full or writer stopped).
    bool try_push(std::string line);

  private:
    friend class WriterGuard;

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::condition_variable finished_cv_;
    std::deque<std::string> lines_;
    bool stopping_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point deadline_{};
};

// Owns the writer thread. Releasing it stops the thread after the queued lines are
// written, allowing at most `drain_time` for that; lines still queued then are lost.
class WriterGuard {
  public:
    WriterGuard() = default;
    WriterGuard(std::shared_ptr<LineQueue> queue, std::unique_ptr<LineSink> sink);
    ~WriterGuard();

    WriterGuard(WriterGuard&&) noexcept = default;
    WriterGuard& operator=(WriterGuard&& other) noexcept;

    const std::shared_ptr<LineQueue>& queue() const { return queue_; }

    // Stops the writer now (what the destructor does).
    void release(std::chrono::milliseconds drain_time = std::chrono::seconds(1));

  private:
    static void run(std::shared_ptr<LineQueue> queue, std::unique_ptr<LineSink> sink);

    std::shared_ptr<LineQueue> queue_;
    std::thread thread_;
};

}  // namespace zm_log

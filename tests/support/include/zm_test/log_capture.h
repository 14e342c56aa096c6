/*
 * Collects log lines in memory so that a test can search them. A logged line goes through a queue
 * to a sink, which appends it to a state object shared with the capture; readers copy the lines
 * out under the same mutex. Because a line may arrive some time after the log call, a test waits
 * for its text instead of reading once. There is a single capture per process, so lines from
 * earlier tests stay until they are cleared.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zm_log/logger.h"
#include "zm_log/writer_thread.h"

namespace zm_test {

// Captures what the process logs, for tests that check log lines. The first use
// installs the process-wide subscriber at DEBUG level.
class LogCapture {
  public:
    static LogCapture& instance() {
        static LogCapture capture;
        return capture;
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }

    // Empties only what the sink has already stored; a line still in the queue shows up after the
    // clear.
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->lines.clear();
    }

    // Lines containing `needle`, after waiting up to `timeout` for at least `count`.
    std::vector<std::string> wait_for(const std::string& needle, std::size_t count = 1,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto found = matching(needle);
            // The search comes before the time check, so even a zero timeout looks once. On
            // timeout the result may hold fewer than `count` lines, and the caller has to check
            // its size.
            if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<std::string> matching(const std::string& needle) {
        std::vector<std::string> found;
        // Works on the copy that lines() returns, so the mutex is not held during the search and
        // the sink can go on appending.
        for (const auto& line : lines()) {
            if (line.find(needle) != std::string::npos) found.push_back(line);
        }
        return found;
    }

  private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };

    // Holds its own reference to the state, which keeps the mutex and the lines valid for as long
    // as the sink exists.
    class Sink : public zm_log::LineSink {
      public:
        explicit Sink(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::expected<void, zm_paths::SysError> write(std::string_view line) override {
            std::lock_guard lock(state_->mutex);
            state_->lines.emplace_back(line);
            return {};
        }

      private:
        std::shared_ptr<State> state_;
    };

    LogCapture() : state_(std::make_shared<State>()) {
        auto queue = std::make_shared<zm_log::LineQueue>();
        guard_ = std::make_unique<zm_log::WriterGuard>(queue, std::make_unique<Sink>(state_));
        zm_log::install_subscriber(zm_log::Level::Debug, queue);
    }

    std::shared_ptr<State> state_;
    std::unique_ptr<zm_log::WriterGuard> guard_;
};

}  // namespace zm_test

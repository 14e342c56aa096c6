#include "zm_log/writer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zm_log {
namespace {

// Records lines; the first write can be held until the test opens the gate.
// The test keeps the gate: the sink itself dies with the writer thread.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open;
    bool entered = false;
    std::vector<std::string> lines;

    explicit Gate(bool open_at_start) : open(open_at_start) {}

    void wait_entered() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return entered; });
    }
    void open_gate() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::vector<std::string> written() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class GatedSink : public LineSink {
  public:
    explicit GatedSink(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::expected<void, zm_paths::SysError> write(std::string_view line) override {
        std::unique_lock lock(gate_->mutex);
        gate_->entered = true;
        gate_->cv.notify_all();
        gate_->cv.wait(lock, [&] { return gate_->open; });
        gate_->lines.emplace_back(line);
        return {};
    }

  private:
    std::shared_ptr<Gate> gate_;
};

TEST(WriterThreadTest, WritesQueuedLinesInOrderBeforeStopping) {
    auto gate = std::make_shared<Gate>(true);
    auto queue = std::make_shared<LineQueue>();
    {
        WriterGuard guard(queue, std::make_unique<GatedSink>(gate));
        for (int i = 0; i < 1000; ++i) queue->push(std::to_string(i));
        // The guard's release drains what is queued.
        guard.release();
        const auto lines = gate->written();
        ASSERT_EQ(lines.size(), 1000u);
        EXPECT_EQ(lines.front(), "0");
        EXPECT_EQ(lines.back(), "999");
    }
}

TEST(WriterThreadTest, FullQueueMakesTheCallerWaitInsteadOfDropping) {
    auto gate = std::make_shared<Gate>(false);
    auto queue = std::make_shared<LineQueue>(2);
    WriterGuard guard(queue, std::make_unique<GatedSink>(gate));

    queue->push("l1");
    gate->wait_entered();  // the writer holds l1 in a blocked write
    queue->push("l2");
    queue->push("l3");  // queue now full

    std::atomic<bool> pushed{false};
    auto blocked = std::async(std::launch::async, [&] {
        queue->push("l4");
        pushed = true;
    });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(pushed);

    gate->open_gate();
    blocked.get();
    guard.release();
    EXPECT_EQ(gate->written(), (std::vector<std::string>{"l1", "l2", "l3", "l4"}));
}

TEST(WriterThreadTest, LinesAfterStopAreDiscardedWithoutBlocking) {
    auto queue = std::make_shared<LineQueue>(1);
    WriterGuard guard(queue, std::make_unique<GatedSink>(std::make_shared<Gate>(true)));
    guard.release();
    queue->push("late");
    queue->push("later");  // would block forever if the stopped queue still counted
}

}  // namespace
}  // namespace zm_log

#include "zm_log/logger.h"

#include <atomic>

#include "zm_log/format.h"
#include "zm_log/writer_thread.h"

namespace zm_log {

namespace {

struct Subscriber {
    Level level;
    std::shared_ptr<LineQueue> queue;
};

// The process-wide subscriber: set once by init and never replaced, so readers
// need no lock. It is intentionally never freed; threads may log until exit.
std::atomic<Subscriber*> g_subscriber{nullptr};

}  // namespace

bool install_subscriber(Level level, std::shared_ptr<LineQueue> queue) {
    auto* fresh = new Subscriber{level, std::move(queue)};
    Subscriber* expected = nullptr;
    if (!g_subscriber.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return false;
    }
    return true;
}

bool enabled(Level level) {
    const Subscriber* sub = g_subscriber.load(std::memory_order_acquire);
    return sub != nullptr && level >= sub->level;
}

void log(Level level, std::string_view message) {
    const Subscriber* sub = g_subscriber.load(std::memory_order_acquire);
    if (sub == nullptr || level < sub->level) return;
    sub->queue->push(format_event(level, message, std::chrono::system_clock::now()));
}

void log_nowait(Level level, std::string_view message) {
    const Subscriber* sub = g_subscriber.load(std::memory_order_acquire);
    if (sub == nullptr || level < sub->level) return;
    (void)sub->queue->try_push(format_event(level, message, std::chrono::system_clock::now()));
}

}  // namespace zm_log

#include "panic_hook.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "zm_log/emergency.h"
#include "zm_log/logger.h"

namespace zelmora_launcher {

namespace {

// The handler that was installed before ours; set once at start.
std::atomic<std::terminate_handler> g_previous_handler{nullptr};

PanicInfo describe_current_exception() {
    PanicInfo info;
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            info.message = e.what();
        } catch (...) {
            info.message = "unknown exception";
        }
    } else {
        info.message = "terminate called without an active exception";
    }
    return info;
}

[[noreturn]] void on_terminate() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        panic_hook(describe_current_exception());
        if (auto previous = g_previous_handler.load()) previous();
    }
    std::abort();
}

}  // namespace

std::string panic_description(const PanicInfo& info) {
    std::string text = "panicked at ";
    if (info.location) {
        text += fmt::format("{}:{}:{}", info.location->file_name(), info.location->line(),
                            info.location->column());
    } else {
        // C++ exceptions do not record where they were thrown.
        text += "unknown location";
    }
    if (info.message) text += ":\n" + *info.message;
    return text;
}

void panic_hook(const PanicInfo& info) {
    const std::string text = "[App] Panic: " + panic_description(info);
    // The synchronous line first: the queue may be full or its writer may be the
    // thread that panicked, so the queued copy must not wait for room.
    zm_log::write_emergency(text);
    zm_log::log_nowait(zm_log::Level::Error, text);
}

void install_panic_hook() {
    g_previous_handler.store(std::set_terminate(on_terminate));
}

}  // namespace zelmora_launcher

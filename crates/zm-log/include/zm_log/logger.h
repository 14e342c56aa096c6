#pragma once

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <utility>

#include "zm_log/level.h"

namespace zm_log {

class LineQueue;

// Installs the process-wide subscriber: events at `level` and above are formatted
// on the calling thread and queued for the writer. Returns false (and changes
// nothing) when a subscriber is already installed.
bool install_subscriber(Level level, std::shared_ptr<LineQueue> queue);

// Whether an event at `level` would be written; false before the subscriber exists.
bool enabled(Level level);

// Emits one event with an already formatted message.
void log(Level level, std::string_view message);

// The same, but never waits for room in the queue: the event is dropped when the
// queue is full. For paths that must not block, such as a panic (which may happen
// on the writer thread itself).
void log_nowait(Level level, std::string_view message);

template <class... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Debug)) log(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Info)) log(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Warn)) log(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Error)) log(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace zm_log

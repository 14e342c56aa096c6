#pragma once

#include <optional>
#include <source_location>
#include <string>

namespace zelmora_launcher {

// What is known of a fatal error: where it was raised, when known, and its message.
struct PanicInfo {
    std::optional<std::source_location> location;
    std::optional<std::string> message;
};

// "panicked at <file>:<line>:<column>" plus ":\n<message>" when there is one.
std::string panic_description(const PanicInfo& info);

// Appends "[App] Panic: <description>" synchronously through the emergency writer,
// then queues it at ERROR for the log writer without waiting (dropped when full).
void panic_hook(const PanicInfo& info);

// Makes uncaught exceptions on any thread (and every other std::terminate) go
// through panic_hook before the previously installed terminate handler.
void install_panic_hook();

}  // namespace zelmora_launcher

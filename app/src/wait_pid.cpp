/*
 * Turns an optional process id from the arguments into a bounded wait. The text is parsed first;
 * then a loop polls through a replaceable lookup, clock and pause until the process is gone, the
 * limit has passed or a pause is cut short. No valid id means no wait and a true result.
 */
#include "wait_pid.h"

#include <algorithm>

#include "zm_platform/process.h"
#include "zm_platform/quit_signal.h"

namespace zelmora_launcher {

std::optional<std::uint32_t> parse_wait_pid(const std::vector<std::string>& args) {
    const auto option = std::find(args.begin(), args.end(), "--wait-pid");
    if (option == args.end() || std::next(option) == args.end()) return std::nullopt;
    std::string_view text = *std::next(option);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit: value is at most 4294967295 before the next step, so value *
        // 10 + 9 fits 64 bits however long the text is.
        if (value > 4294967295ULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

WaitDeps WaitDeps::system() {
    return WaitDeps{
        zm_platform::process_exists,
        [] { return std::chrono::steady_clock::now(); },
        zm_platform::quit_signal::sleep_unless_quit,
    };
}

bool wait_until_gone(std::uint32_t pid, const WaitDeps& deps) {
    const auto start = deps.now();
    for (;;) {
        const auto elapsed = deps.now() - start;
        if (!deps.process_exists(pid)) return true;
        if (elapsed >= kWaitPidLimit) return true;
        if (!deps.sleep(kWaitPidPoll)) return false;
    }
}

bool wait_for_pid(const std::vector<std::string>& args) {
    const auto pid = parse_wait_pid(args);
    return !pid || wait_until_gone(*pid);
}

}  // namespace zelmora_launcher

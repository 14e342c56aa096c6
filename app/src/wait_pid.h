#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelmora_launcher {

// The process id after the first "--wait-pid" among the arguments (program name
// excluded): decimal, optional leading "+", at most 4294967295. Anything else: none.
std::optional<std::uint32_t> parse_wait_pid(const std::vector<std::string>& args);

// The system facilities the wait uses; tests replace them.
struct WaitDeps {
    std::function<bool(std::uint32_t)> process_exists;
    std::function<std::chrono::steady_clock::time_point()> now;
    // Pauses between lookups; false when a quit signal cut the pause short.
    std::function<bool(std::chrono::milliseconds)> sleep;

    static WaitDeps system();
};

inline constexpr std::chrono::seconds kWaitPidLimit{30};
inline constexpr std::chrono::milliseconds kWaitPidPoll{100};

// Waits until the process is gone, looking every 100 ms and giving up once 30
// seconds have passed; the process is always looked up once more before giving up.
// False when a quit signal ended the wait early.
[[nodiscard]] bool wait_until_gone(std::uint32_t pid, const WaitDeps& deps = WaitDeps::system());

// With "--wait-pid <pid>" among the arguments, waits for that process. False when
// a quit signal ended the wait early.
[[nodiscard]] bool wait_for_pid(const std::vector<std::string>& args);

}  // namespace zelmora_launcher

/*
 * Reads the machine's memory size from the operating system and recognises platform UUIDs that
 * identify nothing; the two functions share no state.
 */
#include "zm_platform/hw.h"

#include <cctype>

#include "zm_paths/text.h"

#ifdef __APPLE__
#include <sys/sysctl.h>
#else
#include <sys/sysinfo.h>
#endif

namespace zm_platform::hw {

std::uint64_t total_memory() {
#ifdef __APPLE__
    std::uint64_t bytes = 0;
    std::size_t size = sizeof bytes;
    if (sysctlbyname("hw.memsize", &bytes, &size, nullptr, 0) != 0) return 0;
    return bytes;
#else
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes. Widening before the product keeps it in 64 bits:
    // 4194304 units of 4096 give 17179869184.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
#endif
}

bool is_placeholder_uuid(std::string_view text) {
    const std::string_view uuid = zm_paths::trim_white_space(text);
    if (uuid.size() != 36) return false;
    bool zero = true;
    bool all_f = true;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool dash_slot = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = uuid[i];
        if (dash_slot) {
            if (c != '-') return false;
            continue;
        }
        // Any other digit clears both flags, and so does a mix of 0 and F.
        zero = zero && c == '0';
        all_f = all_f && (c == 'F' || c == 'f');
    }
    return zero || all_f;
}

}  // namespace zm_platform::hw

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "zm_platform/tools.h"

namespace zm_platform::hw {

// How long ioreg may run before it is killed and ignored.
inline constexpr std::chrono::milliseconds kIoregTimeout{4000};

// A stable identifier of this machine: 32 lower-case hex digits (the first half of
// a SHA-256). Built from the platform UUID when ioreg reports a real one, else from
// the host name, processor brand and memory size. Blocks for up to kIoregTimeout:
// call it on the blocking pool.
std::string hardware_install_id(const ToolPaths& tools);

// The platform UUID ioreg reports (trimmed, case kept), or nothing when ioreg cannot
// be started, fails, outlives `timeout`, or prints no usable value.
std::optional<std::string> platform_uuid(const ToolPaths& tools,
                                         std::chrono::milliseconds timeout = kIoregTimeout);

// The quoted value of "IOPlatformUUID" in ioreg's output, trimmed; nothing when the
// key, the "=" or either quote is missing, or the value is empty or a placeholder.
std::optional<std::string> platform_uuid_in(std::string_view ioreg_output);

// "no-mac|<host>|<processor brand>|<memory bytes>|darwin|x64": the digest input of a
// machine without a platform UUID.
std::string fallback_digest_input();

}  // namespace zm_platform::hw

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "zm_paths/sys_error.h"
#include "zm_platform/child.h"

namespace zm_platform {

// Starts `program arg1 arg2` detached from the launcher: null standard streams, its
// own process group, never waited for. With `env`, the child gets exactly those
// variables; without, the launcher's environment. Returns the child's process id.
std::expected<std::uint32_t, zm_paths::SysError> spawn_detached(
    const std::string& program, const std::string& arg1, const std::string& arg2,
    const std::optional<EnvPairs>& env = std::nullopt);

}  // namespace zm_platform

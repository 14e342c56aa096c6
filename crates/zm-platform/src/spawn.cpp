/*
 * Starts a program with two arguments and returns its pid without waiting for it; a failed start
 * is returned as an error.
 */
#include "zm_platform/spawn.h"

namespace zm_platform {

std::expected<std::uint32_t, zm_paths::SysError> spawn_detached(
    const std::string& program, const std::string& arg1, const std::string& arg2,
    const std::optional<EnvPairs>& env) {
    ChildSpec spec;
    spec.program = program;
    spec.args = {arg1, arg2};
    spec.env = env;
    // Signals sent to the caller's group, such as Ctrl-C in a terminal, then miss the child.
    spec.new_process_group = true;
    auto pid = spawn_child(spec);
    if (!pid) return std::unexpected(pid.error());
    return static_cast<std::uint32_t>(*pid);
}

}  // namespace zm_platform

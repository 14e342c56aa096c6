#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zm_game/records.h"
#include "zm_platform/child.h"

namespace zm_game::env {

// The launcher's own environment, each variable byte for byte, in its order.
zm_platform::EnvPairs inherited_environment();

// Sets `name` to `value`: in place when present, else at the end.
void set_variable(zm_platform::EnvPairs& env, std::string_view name, std::string value);

// The variables that steer a system with two GPUs; none for the default.
std::vector<std::pair<const char*, const char*>> gpu_variables(GpuPreference preference);

// "system default", "integrated (power saving)" or "discrete (high performance)".
const char* gpu_choice_text(GpuPreference preference);

// `base` with TEMP and TMP pointing at the override (when there is one), then
// the GPU variables.
zm_platform::EnvPairs child_environment(zm_platform::EnvPairs base,
                                        const std::optional<std::filesystem::path>& tmp_override,
                                        GpuPreference preference);

}  // namespace zm_game::env

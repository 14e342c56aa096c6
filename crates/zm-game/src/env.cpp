#include "zm_game/env.h"

extern char** environ;

namespace zm_game::env {

zm_platform::EnvPairs inherited_environment() {
    zm_platform::EnvPairs env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        env.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return env;
}

void set_variable(zm_platform::EnvPairs& env, std::string_view name, std::string value) {
    for (auto& [key, existing] : env) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    env.emplace_back(std::string(name), std::move(value));
}

std::vector<std::pair<const char*, const char*>> gpu_variables(GpuPreference preference) {
    switch (preference) {
        case GpuPreference::Default:
            return {};
        case GpuPreference::Integrated:
            return {{"DXGI_GPU_PREFERENCE", "1"}, {"DRI_PRIME", "0"}};
        default:
            // Every other value asks for the discrete GPU.
            return {{"DXGI_GPU_PREFERENCE", "2"},
                    {"__NV_PRIME_RENDER_OFFLOAD", "1"},
                    {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
                    {"DRI_PRIME", "1"}};
    }
}

const char* gpu_choice_text(GpuPreference preference) {
    switch (preference) {
        case GpuPreference::Default:
            return "system default";
        case GpuPreference::Integrated:
            return "integrated (power saving)";
        default:
            return "discrete (high performance)";
    }
}

zm_platform::EnvPairs child_environment(zm_platform::EnvPairs base,
                                        const std::optional<std::filesystem::path>& tmp_override,
                                        GpuPreference preference) {
    if (tmp_override) {
        const std::string dir = tmp_override->string();
        set_variable(base, "TEMP", dir);
        set_variable(base, "TMP", dir);
    }
    for (const auto& [name, value] : gpu_variables(preference)) set_variable(base, name, value);
    return base;
}

}  // namespace zm_game::env

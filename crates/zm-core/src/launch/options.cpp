/*
 * Translates a launch request from the core interface into the game library's own options, copying
 * the plain fields and mapping the GPU choice between two separate enums.
 */
#include "launch/options.h"

namespace zm_core::launch {

zm_game::GameLaunchOptions game_options_of(const LaunchRequest& request) {
    zm_game::GameLaunchOptions options;
    options.username = request.username;
    options.ram = request.ram;
    options.auto_connect = request.auto_connect;
    options.reopen_launcher = request.reopen_launcher;
    // Mapped case by case, so the two enums need not share numeric values.
    switch (request.gpu_preference) {
        case GpuPreference::Default:
            options.gpu_preference = zm_game::GpuPreference::Default;
            break;
        case GpuPreference::Integrated:
            options.gpu_preference = zm_game::GpuPreference::Integrated;
            break;
        case GpuPreference::Discrete:
            options.gpu_preference = zm_game::GpuPreference::Discrete;
            break;
    }
    return options;
}

}  // namespace zm_core::launch

#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "core_state.h"
#include "zm_json/reader.h"
#include "zm_platform/tools.h"
#include "zm_rt/asio.h"

namespace zm_core::startup {

// The file in the launcher directory that keeps the installation's identifier.
inline constexpr std::string_view kInstallIdFile = ".install_id";
inline constexpr std::chrono::seconds kInstallTimeout{5};

// The reply to an install registration; both members may be absent.
struct InstallResponse {
    std::optional<bool> ok;
    std::optional<bool> is_new;
};

std::expected<InstallResponse, zm_json::JsonError> decode_install_response(zm_json::Value value);

// 8 to 64 characters, each an ASCII letter or digit, "-" or "_".
bool is_valid_install_id(std::string_view id);

// Reports this installation to the launcher API for usage statistics. Reads the
// stored identifier, or derives one from the hardware and stores it; an invalid
// identifier is never sent. Failures are only logged: nothing waits on this task.
zm_rt::Awaitable<void> register_install_task(
    std::shared_ptr<const CoreState> core,
    zm_platform::ToolPaths tools = zm_platform::ToolPaths::system());

}  // namespace zm_core::startup

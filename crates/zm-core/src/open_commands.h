#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zm_core/types.h"
#include "zm_platform/tools.h"
#include "zm_rt/asio.h"

namespace zm_core {

// Hands a web or mail link (http, https, mailto) to the system. Anything else is
// refused with a warning; refusals and opener failures are only logged.
zm_rt::Awaitable<void> open_external_url(
    std::string url, zm_platform::ToolPaths tools = zm_platform::ToolPaths::system());

// Runs the system opener on `folder` and waits for it. Blocks: call it on the
// blocking pool.
FolderResult open_folder_blocking(const std::filesystem::path& folder,
                                  const zm_platform::ToolPaths& tools);

// Creates `folder` when it is missing (a failure is ignored), then opens it on
// the blocking pool.
zm_rt::Awaitable<FolderResult> open_folder(std::filesystem::path folder,
                                           zm_platform::ToolPaths tools);

// "mods" inside `folder` when one is given and not empty, else inside the game directory.
std::filesystem::path mods_folder(const std::optional<std::string>& folder,
                                  const std::filesystem::path& game_dir);

// "logs" inside the game directory.
std::filesystem::path game_logs_folder(const std::filesystem::path& game_dir);

// Logs which folder it opens, then opens the launcher's log folder like open_folder.
zm_rt::Awaitable<FolderResult> open_launcher_logs(std::filesystem::path logs_dir,
                                                  zm_platform::ToolPaths tools);

}  // namespace zm_core

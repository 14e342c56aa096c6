#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zm_rt/asio.h"

// The installed game version that the version corner shows.
namespace zm_core::content {

// The version shown for a client id: the number after the first "Fabric"
// followed by white space and digits or full stops, else the id unchanged.
std::string version_from_id(std::string_view id);

// The "id" of "client/version.json" in the data directory, by
// version_from_id; nothing when the file, its JSON or the id is missing.
std::optional<std::string> installed_game_version(const std::filesystem::path& data_dir);

// The command's task around it.
zm_rt::Awaitable<std::optional<std::string>> installed_game_version_task(
    std::filesystem::path data_dir);

}  // namespace zm_core::content

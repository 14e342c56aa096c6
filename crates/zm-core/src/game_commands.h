#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zm_core/types.h"
#include "zm_rt/asio.h"

namespace zm_core {

// The last crash summary, handed out once: the file is removed as it is read.
zm_rt::Awaitable<std::optional<std::string>> take_last_crash_task(
    std::filesystem::path launcher_dir);

// The Java picker, opening in the "bin" of the first folder in the data
// directory that holds "bin/java".
zm_rt::Awaitable<FileDialogOptions> java_picker_options_task(std::filesystem::path data_dir);

// The picker's start folder alone; nothing when no folder qualifies.
std::optional<std::filesystem::path> java_picker_start_folder(
    const std::filesystem::path& data_dir);

}  // namespace zm_core

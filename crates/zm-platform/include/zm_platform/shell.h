#pragma once

#include <filesystem>
#include <string>

namespace zm_platform {

// The path as one single-quoted word of a POSIX shell command line, whatever it holds.
std::string shell_quote(const std::filesystem::path& path);

}  // namespace zm_platform

#pragma once

#include <expected>
#include <string_view>

#include "zm_paths/sys_error.h"

namespace zm_paths {

// Writes all bytes to a descriptor, repeating writes interrupted by a signal; a
// write that accepts nothing is the error "failed to write whole buffer".
std::expected<void, SysError> write_all_fd(int fd, std::string_view bytes);

}  // namespace zm_paths

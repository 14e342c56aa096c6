#pragma once

#include <cstdint>

namespace zm_platform {

// Whether a live process with this id is in the process table. Thread ids and
// processes that have already exited (zombies) do not count.
bool process_exists(std::uint32_t pid);

}  // namespace zm_platform

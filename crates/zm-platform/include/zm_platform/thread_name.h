#pragma once

namespace zm_platform {

// Names the calling thread as debuggers and process monitors show it (15 bytes on Linux).
void set_current_thread_name(const char* name);

}  // namespace zm_platform

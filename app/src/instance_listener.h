#pragma once

#include <chrono>
#include <cstddef>

#include "zm_platform/local_socket.h"
#include "zm_platform/show_requests.h"

namespace zelmora_launcher {

// A show request is one short line; anything longer is not one.
inline constexpr std::size_t kMaxRequestLine = 256;
// A client that connects and stays silent is dropped after this long.
inline constexpr std::chrono::milliseconds kRequestReadTimeout{1000};

// Serves later starts one connection at a time: a connection whose single line
// reads "show" (white space trimmed) becomes one show request. Returns only when
// the listener is shut down.
void serve_instance_requests(zm_platform::LocalListener listener,
                             zm_platform::ShowRequestSender sender);

// The body of the "zm-instance" thread.
void instance_listener_thread(zm_platform::LocalListener listener,
                              zm_platform::ShowRequestSender sender);

}  // namespace zelmora_launcher

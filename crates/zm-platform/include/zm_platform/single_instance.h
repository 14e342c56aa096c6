#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <variant>

#include "zm_paths/sys_error.h"
#include "zm_platform/local_socket.h"
#include "zm_platform/show_requests.h"

// At most one launcher per user and installation: the first start listens on a
// socket named after the launcher directory; a later start sends it "show\n" and ends.
namespace zm_platform::single_instance {

// "zelmora-launcher-<first 16 hex digits of SHA-256(launcher_dir)>.sock"
std::string socket_name(const std::filesystem::path& launcher_dir);

// The socket file: under "/run/user/<uid>/" when that directory exists, else "/tmp/".
std::filesystem::path socket_path(const std::string& name);

// The thread body that serves show requests on the bound listener.
using ListenerBody = std::function<void(LocalListener, ShowRequestSender)>;

// This process holds the lock. The exclusive file lock is kept for the process's
// life; the listener thread is never joined.
struct Primary {
    ShowRequestReceiver show_requests;
    std::thread listener_thread;
    UniqueFd lock_file;
};

// Another instance holds the lock and has been sent the show request.
struct Secondary {};

using Outcome = std::variant<Primary, Secondary>;

struct AcquireOptions {
    // How long to wait for another start that holds the lock but is not listening yet.
    std::chrono::milliseconds contention_wait = std::chrono::seconds(3);
    // Pauses between tries while waiting for it; false abandons the acquisition
    // (the error is ECANCELED). The default only sleeps.
    std::function<bool(std::chrono::milliseconds)> pause;
};

// Takes the lock for `launcher_dir`, or wakes the instance that holds it. The
// whole acquisition runs under an exclusive flock on "<socket>.lock", so two
// simultaneous starts cannot both become primary, and the peer must be the same user.
std::expected<Outcome, zm_paths::SysError> acquire(const std::filesystem::path& launcher_dir,
                                                   ListenerBody body,
                                                   const AcquireOptions& options = {});

}  // namespace zm_platform::single_instance

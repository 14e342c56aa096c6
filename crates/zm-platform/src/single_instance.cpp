/*
 * Decides whether this process becomes the primary launcher for a directory or hands over to one
 * already running. The directory is hashed into a socket path, and a lock file beside it settles
 * races between starts. Whoever gets the flock binds the socket and runs the listener body on a
 * new thread; the others connect, send a show request and become secondary. The flock must be held
 * before a stale socket is removed, and stays with the primary afterwards.
 */
#include "zm_platform/single_instance.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <system_error>

#include "zm_paths/text.h"

namespace zm_platform::single_instance {

using zm_paths::ErrorKind;
using zm_paths::SysError;

std::string socket_name(const std::filesystem::path& launcher_dir) {
    const std::string text = zm_paths::path_display(launcher_dir);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // Eight digest bytes give 16 hex digits, so the name has a fixed 38 characters however long
    // the directory is. Each spelling of the directory that displays differently gets its own
    // name.
    return "zelmora-launcher-" + zm_paths::lower_hex(std::span(digest, 8)) + ".sock";
}

std::filesystem::path socket_path(const std::string& name) {
    const std::filesystem::path runtime = "/run/user/" + std::to_string(::getuid());
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; it just selects /tmp. Starts
    // must agree on this choice to find each other.
    if (std::filesystem::is_directory(runtime, ec)) return runtime / name;
    return std::filesystem::path("/tmp") / name;
}

namespace {

// True for the two connect errors that mean nobody is serving the path: a socket file without a
// listener, or no file at all.
bool no_listener(const SysError& e) {
    const auto n = e.os_error();
    return n && (*n == ECONNREFUSED || *n == ENOENT);
}

// The lock file must be ours: a file planted by another user in a shared
// directory would otherwise let them decide who is primary.
std::expected<UniqueFd, SysError> open_lock_file(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symlink as the last path component, and mode 0600 keeps other users
    // from opening a file created here.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(SysError::last());
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the file examined is the one that will
    // be locked.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(SysError::last());
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::unexpected(SysError::of_kind(
            ErrorKind::PermissionDenied,
            "lock file " + zm_paths::path_display(path) + " belongs to another user"));
    }
    return fd;
}

// Sends the show request to the instance at the other end, which must run as us.
std::expected<Outcome, SysError> wake_running_instance(LocalStream& stream) {
    auto uid = stream.peer_uid();
    if (!uid) return std::unexpected(uid.error());
    // The uid is compared before anything is written, so another user's process gets no request.
    if (*uid != ::geteuid()) {
        return std::unexpected(SysError::of_kind(ErrorKind::PermissionDenied,
                                                 "single-instance socket belongs to another user"));
    }
    if (auto written = stream.write_all("show\n"); !written) {
        return std::unexpected(written.error());
    }
    return Outcome(Secondary{});
}

std::expected<Outcome, SysError> become_primary(LocalListener listener, UniqueFd lock_file,
                                                ListenerBody& body) {
    auto channel = make_show_request_channel();
    Primary primary;
    primary.show_requests = std::move(channel.second);
    // The flock lasts while this descriptor stays open, so it travels with Primary.
    primary.lock_file = std::move(lock_file);
    // Copied now because the listener moves into the thread's closure, and the failure path below
    // still needs the path for unlink.
    const std::filesystem::path path = listener.path();
    try {
        primary.listener_thread =
            std::thread([body = std::move(body), listener = std::move(listener),
                         sender = std::move(channel.first)]() mutable {
                body(std::move(listener), std::move(sender));
            });
    } catch (const std::system_error& e) {
        ::unlink(path.c_str());
        return std::unexpected(SysError::from_errno(e.code().value()));
    }
    return Outcome(std::move(primary));
}

// Holding the flock: any socket file there is stale or belongs to a launcher
// that does not take the flock.
std::expected<Outcome, SysError> acquire_locked(const std::filesystem::path& path,
                                                UniqueFd lock_file, ListenerBody& body) {
    auto listener = bind_local(path);
    if (!listener) {
        const auto n = listener.error().os_error();
        // These two errors can mean that a socket file is already there, so connecting decides
        // whether it is in use. Other bind errors are returned as they are.
        if (!n || (*n != EADDRINUSE && *n != EACCES)) return std::unexpected(listener.error());
        auto stream = connect_local(path);
        if (stream) return wake_running_instance(*stream);
        if (!no_listener(stream.error())) return std::unexpected(stream.error());
        // Left behind by a process that ended without removing it.
        ::unlink(path.c_str());
        listener = bind_local(path);
        // There is one retry after the stale file is removed; a second bind failure is final.
        if (!listener) return std::unexpected(listener.error());
    }
    return become_primary(std::move(*listener), std::move(lock_file), body);
}

}  // namespace

std::expected<Outcome, SysError> acquire(const std::filesystem::path& launcher_dir,
                                         ListenerBody body, const AcquireOptions& options) {
    const std::filesystem::path path = socket_path(socket_name(launcher_dir));
    // A socket address holds its path in a field of limited size. Checking first also avoids
    // creating a lock file for a start that cannot succeed.
    if (path.native().size() > max_socket_path_length()) {
        return std::unexpected(SysError::from_errno(ENAMETOOLONG));
    }
    auto lock_file = open_lock_file(path.string() + ".lock");
    if (!lock_file) return std::unexpected(lock_file.error());

    const auto deadline = std::chrono::steady_clock::now() + options.contention_wait;
    for (;;) {
        // LOCK_NB returns at once when the lock is held, which leaves time to try the socket
        // between attempts.
        if (::flock(lock_file->get(), LOCK_EX | LOCK_NB) == 0) {
            return acquire_locked(path, std::move(*lock_file), body);
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(SysError::last());

        // Someone else holds the lock: the running instance, or a start in progress.
        auto stream = connect_local(path);
        if (stream) return wake_running_instance(*stream);
        // No listener yet may mean the lock holder has not bound its socket, so only other errors
        // end the loop.
        if (!no_listener(stream.error())) return std::unexpected(stream.error());
        // Tested after a full attempt, so even a zero contention_wait tries the lock and the
        // socket once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(SysError::from_errno(ETIMEDOUT));
        }
        constexpr std::chrono::milliseconds kRetryPause{20};
        if (!options.pause) {
            std::this_thread::sleep_for(kRetryPause);
        } else if (!options.pause(kRetryPause)) {
            return std::unexpected(SysError::from_errno(ECANCELED));
        }
    }
}

}  // namespace zm_platform::single_instance

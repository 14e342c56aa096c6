#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zm_paths/sys_error.h"

namespace zm_platform {

// Owns a descriptor and closes it.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// One accepted or connected Unix-domain stream connection.
class LocalStream {
  public:
    explicit LocalStream(UniqueFd fd) : fd_(std::move(fd)) {}

    // Reads up to and including the first line feed, or to the end of the stream.
    // A line longer than `max_bytes` gives nullopt (it is not cut). The whole line
    // must arrive within `timeout`, else the read fails with ETIMEDOUT.
    std::expected<std::optional<std::string>, zm_paths::SysError> read_line(
        std::size_t max_bytes, std::chrono::milliseconds timeout);

    // Writes all bytes; SIGPIPE never fires for a closed peer.
    std::expected<void, zm_paths::SysError> write_all(std::string_view bytes);

    // The user id of the process at the other end.
    std::expected<unsigned, zm_paths::SysError> peer_uid() const;

    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

// A bound, listening Unix-domain stream socket.
class LocalListener {
  public:
    LocalListener(UniqueFd fd, std::filesystem::path path)
        : fd_(std::move(fd)), path_(std::move(path)) {}

    std::expected<LocalStream, zm_paths::SysError> accept();

    // Stops the listener: a blocked accept returns an error. Used to end test servers.
    void shutdown();

    const std::filesystem::path& path() const { return path_; }

  private:
    UniqueFd fd_;
    std::filesystem::path path_;
};

// Binds and listens on the socket file `path`.
std::expected<LocalListener, zm_paths::SysError> bind_local(const std::filesystem::path& path);

// Connects to the socket file `path`.
std::expected<LocalStream, zm_paths::SysError> connect_local(const std::filesystem::path& path);

// The longest socket file path the platform's socket address can hold.
std::size_t max_socket_path_length();

}  // namespace zm_platform

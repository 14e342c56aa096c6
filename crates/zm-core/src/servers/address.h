#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Game-server addresses: their host and port, and the choice kept on disk.
namespace zm_core::servers {

inline constexpr std::uint16_t kDefaultGamePort = 25565;
inline constexpr const char* kCachedServerFile = "cached-server.json";

struct HostPort {
    std::string host;
    std::uint16_t port = kDefaultGamePort;

    bool operator==(const HostPort&) const = default;
};

// "host[:port[:ignored...]]"; a port that is not a plain number up to 65535
// (an optional '+' allowed) gives the game's default port.
HostPort parse_host_port(std::string_view address);

// The "ip" of "cached-server.json" when it is a non-empty string.
std::optional<std::string> read_cached_server_ip(const std::filesystem::path& launcher_dir);

// Writes {"ip":...,"timestamp":<ms since the epoch>}; a failure is ignored.
void write_cached_server(const std::filesystem::path& launcher_dir, const std::string& address);

}  // namespace zm_core::servers

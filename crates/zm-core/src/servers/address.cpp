/*
 * Splits server addresses into host and port, and keeps the chosen address in a small JSON file.
 * Unusable input does not raise an error here: a bad port becomes the default one, and a missing
 * or malformed cache file reads as no address.
 */
#include "servers/address.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "zm_paths/read.h"

namespace zm_core::servers {

namespace {

// The limit is tested after each digit, so value never exceeds 655359 and cannot overflow. "70000"
// is refused at its fifth digit, a lone "+" is refused as empty, and "0" is accepted as port 0.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

HostPort parse_host_port(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos) return {std::string(address), kDefaultGamePort};
    std::string_view rest = address.substr(colon + 1);
    // Drops whatever follows a second colon: "host:25570:x" leaves "25570".
    rest = rest.substr(0, rest.find(':'));
    return {std::string(address.substr(0, colon)), parse_port(rest).value_or(kDefaultGamePort)};
}

std::optional<std::string> read_cached_server_ip(const std::filesystem::path& launcher_dir) {
    auto text = zm_paths::read_to_string(launcher_dir / kCachedServerFile);
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which the is_object test
    // then rejects.
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto ip = value.find("ip");
    if (ip == value.end() || !ip->is_string()) return std::nullopt;
    auto address = ip->get<std::string>();
    if (address.empty()) return std::nullopt;
    return address;
}

void write_cached_server(const std::filesystem::path& launcher_dir, const std::string& address) {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    // A system clock set before the epoch is stored as 0 instead of a negative time.
    const auto ms = since_epoch.count() < 0 ? 0 : duration_cast<milliseconds>(since_epoch).count();
    nlohmann::ordered_json record;
    record["ip"] = address;
    record["timestamp"] = ms;
    std::ofstream out(launcher_dir / kCachedServerFile, std::ios::binary | std::ios::trunc);
    out << record.dump();
}

}  // namespace zm_core::servers

/*
 * Reports this installation to the launcher API under an identifier that stays the same between
 * starts. register_install_task takes the identifier from its file, or derives it from the
 * hardware and stores it, then checks its form, posts it as JSON and logs the answer. The steps
 * run in that order in one coroutine, and the form check comes last before sending so that it
 * covers stored and derived identifiers alike.
 */
#include "install_registration.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "zm_json/writer.h"
#include "zm_log/logger.h"
#include "zm_net/api.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"
#include "zm_platform/hw_id.h"
#include "zm_rt/blocking.h"

namespace zm_core::startup {

namespace {

constexpr std::size_t kMinIdLength = 8;
constexpr std::size_t kMaxIdLength = 64;

// Explicit ASCII ranges keep the answer independent of the locale; the bytes of a multi-byte UTF-8
// letter fall outside them and are refused.
bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The stored identifier, trimmed; nothing when the file cannot be read as UTF-8.
std::optional<std::string> read_stored_id(const std::filesystem::path& path) {
    // A blank file gives an empty string, not nullopt: it counts as stored, so no new identifier
    // is derived, and the form check later stops the sending.
    auto bytes = zm_paths::read_bytes(path);
    if (!bytes || !zm_paths::is_valid_utf8(*bytes)) return std::nullopt;
    return std::string(zm_paths::trim_white_space(*bytes));
}

// Stores the identifier; a failure only means the next start derives it again.
bool store_id(const std::filesystem::path& dir, const std::filesystem::path& path,
              const std::string& id) {
    std::error_code ignored;
    // The error is ignored here because the outcome of the write below decides the result.
    std::filesystem::create_directories(dir, ignored);
    return zm_paths::write_atomic(path, id).has_value();
}

zm_rt::Awaitable<std::string> generate_id(zm_platform::ToolPaths tools) {
    // The lambda owns the tool paths, so they stay valid for as long as the blocking work needs
    // them.
    auto derive = [tools = std::move(tools)] {
        return zm_platform::hw::hardware_install_id(tools);
    };
    auto hardware = co_await zm_rt::spawn_blocking(std::move(derive));
    // A failed derivation yields "hw-", which the validity check then refuses.
    co_return "hw-" + (hardware ? *hardware : std::string());
}

}  // namespace

std::expected<InstallResponse, zm_json::JsonError> decode_install_response(zm_json::Value value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    InstallResponse response;
    if (auto ok = record->read("ok", response.ok).read("isNew", response.is_new).status(); !ok) {
        return std::unexpected(ok.error());
    }
    return response;
}

bool is_valid_install_id(std::string_view id) {
    // The bare prefix "hw-" has 3 characters and is refused, while "hw-1a2b3" has 8 and just
    // passes.
    if (id.size() < kMinIdLength || id.size() > kMaxIdLength) return false;
    for (const char c : id) {
        if (!is_id_char(c)) return false;
    }
    return true;
}

zm_rt::Awaitable<void> register_install_task(std::shared_ptr<const CoreState> core,
                                             zm_platform::ToolPaths tools) {
    // The coroutine holds `core` by shared pointer, which keeps `core->api` alive across the
    // awaits below.
    const std::filesystem::path dir = core->dirs.launcher_dir;
    const std::filesystem::path path = dir / kInstallIdFile;

    // A readable file is used as it is, even when it is malformed: only a missing or
    // unreadable one is replaced.
    std::string id;
    if (auto stored = read_stored_id(path)) {
        id = std::move(*stored);
    } else {
        id = co_await generate_id(std::move(tools));
        // Only the log line depends on the store: the derived identifier is used for this run even
        // if writing it failed.
        if (store_id(dir, path, id))
            zm_log::info("[App] Generated hardware-based install id for stats");
    }
    if (!is_valid_install_id(id)) co_return;

    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["installId"] = id;
    std::string body = zm_json::write_compact(request);
    std::string endpoint = "/api/install";
    const zm_net::api::Duration timeout = kInstallTimeout;
    zm_net::api::Decoder<InstallResponse> decode = decode_install_response;
    auto reply = co_await zm_net::api::post_json<InstallResponse>(
        core->api, std::move(endpoint), std::move(body), timeout, std::move(decode));
    if (!reply) {
        zm_log::debug("[App] Install registration skipped: {}", reply.error().display());
        co_return;
    }
    // A reply without "isNew" is logged as false.
    zm_log::info("[App] Install registered (new install: {})", reply->is_new.value_or(false));
}

}  // namespace zm_core::startup

/*
 * Housekeeping for the add-on files in a game's mods folder: a sweep that deletes managed files
 * outside a keep set, a digest check that tells whether a file on disk can stay, and
 * percent-encoding for names that go into a URL. The sweep is best effort: a failed deletion is
 * logged and the loop goes on.
 */
#include <fmt/format.h>

#include <system_error>

#include "zm_addons/service.h"
#include "zm_hash/remove.h"
#include "zm_log/logger.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"

namespace zm_addons::service {

void remove_stale_files(const std::filesystem::path& mods, const std::set<std::string>& keep) {
    std::error_code ec;
    std::filesystem::directory_iterator it(mods, ec);
    // A folder that cannot be opened, a missing one included, ends the sweep quietly.
    if (ec) return;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = zm_paths::utf8_lossy(it->path().filename().native());
        // The prefix test spares files in the folder that do not carry the managed name, such as
        // mods put there by hand.
        if (!name.starts_with(state::kManagedPrefix) || keep.contains(name)) continue;
        // The file's own name, not the repaired text: that is what is on disk.
        auto removed = zm_hash::remove::remove_file_now(it->path());
        if (removed) {
            zm_log::info("[IPC] Removed stale addon file: {}", name);
        } else {
            zm_log::warn("[IPC] Failed to remove stale addon {}: {}", name, removed.error().text());
        }
    }
}

std::string encode_uri_component(std::string_view text) {
    static constexpr std::string_view kKept = "-_.!~*'()";
    std::string out;
    out.reserve(text.size());
    // Works on bytes, so a multi-byte UTF-8 character becomes one escape per byte: "é" gives
    // "%C3%A9", a space "%20".
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool letter_or_digit = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                     (byte >= '0' && byte <= '9');
        if (letter_or_digit || kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            fmt::format_to(std::back_inserter(out), "%{:02X}", byte);
        }
    }
    return out;
}

zm_rt::Awaitable<bool> file_matches(const AddonService& service, std::filesystem::path target,
                                    std::string expected) {
    // Without an expected digest nothing can match, so refresh_files downloads such a file on each
    // run.
    if (expected.empty()) co_return false;
    if (!zm_paths::stat_file(target)) co_return false;
    auto digest = co_await zm_hash::cache::digest_cached(service.hash_cache, std::move(target),
                                                         zm_hash::HashKind::Sha256);
    co_return digest&& zm_paths::digests_equal(*digest, expected);
}

}  // namespace zm_addons::service

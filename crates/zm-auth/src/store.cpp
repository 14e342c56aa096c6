/*
 * Keeps players' accounts in one JSON object on disk, keyed by player name and normally sealed
 * inside an envelope of the form {"enc":1,"data":"<Base64>"}. A read goes from bytes to text to
 * JSON, opens the envelope if there is one, and flags a file that is present but gave no store.
 * save_user_auth relies on that flag to set such a file aside before it writes the new store over
 * it. Nothing here takes a lock, so callers that read, change and write back must serialise those
 * steps themselves.
 */
#include "zm_auth/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "base64.h"
#include "zm_json/reader.h"
#include "zm_json/writer.h"
#include "zm_log/logger.h"
#include "zm_paths/array_index.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/fs_error.h"
#include "zm_paths/read.h"
#include "zm_paths/sys_error.h"
#include "zm_paths/text.h"

namespace zm_auth::store {

namespace fs = std::filesystem;

namespace {

// Owner read and write. set_aside also uses it as a mask, where it can take permission bits away
// but not add them.
constexpr mode_t kStoreMode = 0600;

// A plain store with a player named "enc" is not mistaken for an envelope as long as that entry is
// an object, because the number 1 is required here.
bool is_envelope(const Json& value) {
    if (!value.is_object()) return false;
    auto enc = value.find("enc");
    auto data = value.find("data");
    return enc != value.end() && enc->is_number() && enc->get<double>() == 1.0 &&
           data != value.end() && data->is_string();
}

// The envelope's "data" as strict standard Base64: URL-safe letters mapped,
// stray characters dropped, a lone final character dropped, padding restored.
std::string normalised_base64(std::string_view data) {
    // This also drops any '=' already present, so the padding below is rebuilt from the length
    // alone.
    std::string text = base64url_to_standard(data);
    // Four characters carry three bytes, so one left over holds 6 bits, less than a byte. "QUJDR"
    // becomes "QUJD", while "QUI" is padded to "QUI=".
    if (text.size() % 4 == 1) text.pop_back();
    while (text.size() % 4 != 0) text += '=';
    return text;
}

// Saturating truncation toward zero; not-a-number gives 0.
std::int64_t saturating_i64(double value) {
    if (std::isnan(value)) return 0;
    // The bound is 2^63, which a double holds exactly, unlike the largest int64. Both ends are
    // tested before the cast because casting an out-of-range double is undefined behaviour.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// What a file that gave no store reads as.
ReadOutcome unused_file(std::optional<std::string> raw) {
    // An empty raw means the bytes were not read, which makes set_aside move the file instead of
    // writing a copy.
    ReadOutcome outcome;
    outcome.unused = true;
    outcome.raw = std::move(raw);
    return outcome;
}

// Whether something other than a directory stands at `path` (a dangling or
// looping link counts).
bool entry_at(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, not its target. An error here answers false, the
    // same as nothing being there.
    const auto status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

// Keeps a file that gave no store at `copy`: its bytes when they could be
// read, else the file itself, moved (it cannot be copied unread), readable by
// no one else.
std::expected<void, std::string> set_aside(const fs::path& path, const fs::path& copy,
                                           const std::optional<std::string>& raw) {
    // The original stays in place on this branch until the caller's later write replaces it, so a
    // failure here loses nothing.
    if (raw) {
        auto kept = zm_paths::write_atomic(copy, *raw, kStoreMode);
        if (!kept) return std::unexpected(kept.error().display());
        return {};
    }
    // Renaming needs rights on the directory rather than read access to the file, so it works for
    // a file that could not be opened.
    if (::rename(path.c_str(), copy.c_str()) != 0) {
        if (errno == ENOENT) return {};  // gone meanwhile: nothing left to keep
        return std::unexpected(
            zm_paths::FsError("rename", path, zm_paths::SysError::last()).display());
    }
    struct stat info {};
    // chmod follows links, so the lstat check keeps it off a link's target. The mask turns 0644
    // into 0600 and leaves 0400 alone; a failed chmod is ignored because the file has already been
    // kept.
    if (::lstat(copy.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        ::chmod(copy.c_str(), info.st_mode & kStoreMode);
    }
    return {};
}

// Starts from the failed outcome and turns it into a success at the very end, so each early return
// still carries the raw bytes for save_user_auth to keep.
ReadOutcome decrypt_envelope(const Json& envelope, safe_storage::SafeStorage& sealing,
                             std::string raw) {
    ReadOutcome outcome = unused_file(std::move(raw));
    if (!sealing.available()) {
        zm_log::warn("[MicrosoftAuth] Auth store is encrypted but safeStorage is unavailable");
        return outcome;
    }
    // Undecodable data becomes an empty blob instead of a separate error; whatever decryption
    // makes of it must still parse as an object below.
    const std::string blob =
        detail::base64_decode(normalised_base64(envelope["data"].get_ref<const std::string&>()))
            .value_or(std::string());
    auto plain = sealing.decrypt_v10(blob);
    std::optional<Json> inner;
    if (plain) {
        // Decrypted text that is valid JSON but not an object, such as an array, is treated as a
        // failed decryption too.
        if (auto parsed = zm_json::parse_bytes(*plain); parsed && parsed->json().is_object()) {
            inner = std::move(*parsed).take_json();
        }
    }
    if (!inner) {
        zm_log::error("[MicrosoftAuth] Failed to read auth store: decrypt failed");
        return outcome;
    }
    outcome.store = order_keys_js(*inner);
    outcome.unused = false;
    // Raw bytes matter only for a file that must be set aside, so a successful read drops them.
    outcome.raw.reset();
    return outcome;
}

}  // namespace

std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A system clock set before 1970 gives a negative count, which would turn into a huge number
    // if cast unsigned.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Characters outside both alphabets, including '=' and line breaks, are skipped, so "a-b_=" gives
// "a+b/". The output is never longer than the input, so one reserve is enough.
std::string base64url_to_standard(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/') {
            out += c;
        } else if (c == '-') {
            out += '+';
        } else if (c == '_') {
            out += '/';
        }
    }
    return out;
}

// Follows JavaScript's property order: array-index keys first in ascending numeric order, then the
// rest in the order the input yields them. Keys "b", "10", "a", "2" come out as "2", "10", "b",
// "a". Only the top level is reordered; nested values are copied as they are.
Json order_keys_js(const Json& object) {
    if (!object.is_object()) return object;
    // These pointers refer to keys inside object, which must stay unchanged until the copy below
    // is finished.
    std::vector<std::pair<std::uint32_t, const std::string*>> indices;
    std::vector<const std::string*> others;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto index = zm_paths::parse_array_index(it.key())) {
            indices.emplace_back(*index, &it.key());
        } else {
            others.push_back(&it.key());
        }
    }
    std::sort(indices.begin(), indices.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json ordered = Json::object();
    for (const auto& [index, key] : indices) ordered[*key] = object.at(*key);
    for (const auto* key : others) ordered[*key] = object.at(*key);
    return ordered;
}

// Tells three cases apart: no file gives an empty outcome, an unusable file sets unused, and a
// usable one fills store. With Migrate::Yes a plain store is also rewritten encrypted, so this
// read can change the file.
ReadOutcome read_auth_store_detailed(const fs::path& path, safe_storage::SafeStorage& sealing,
                                     Migrate migrate) {
    auto bytes = zm_paths::read_bytes(path);
    if (!bytes) {
        // A file that is there but cannot be read may hold every player's
        // account: a save must not replace it unseen.
        const bool missing = bytes.error().source().kind() == zm_paths::ErrorKind::NotFound;
        return !missing && entry_at(path) ? unused_file(std::nullopt) : ReadOutcome{};
    }
    // Decoding and BOM removal affect only the parsed text. The original bytes are left alone so
    // that a copy set aside is exact.
    const std::string text(zm_paths::strip_utf8_bom(zm_paths::utf8_lossy(*bytes)));
    auto parsed = zm_json::parse_text(text);
    if (!parsed) {
        zm_log::error("[MicrosoftAuth] Failed to read auth store: {}", parsed.error().display());
        // An empty file has nothing worth keeping, so it reads as no store and a later save
        // replaces it without making a copy.
        return bytes->empty() ? ReadOutcome{} : unused_file(std::move(*bytes));
    }
    Json value = std::move(*parsed).take_json();
    // An envelope is an object too, so it has to be tested first; otherwise "enc" and "data" would
    // be taken for player names.
    if (is_envelope(value)) return decrypt_envelope(value, sealing, std::move(*bytes));
    if (!value.is_object()) return unused_file(std::move(*bytes));

    ReadOutcome outcome;
    outcome.store = order_keys_js(value);
    if (migrate == Migrate::Yes && sealing.available()) {
        // The store is already in memory, so a failed migration is logged and the read still
        // succeeds.
        if (auto written = write_auth_store(path, outcome.store, sealing); !written) {
            zm_log::warn("[MicrosoftAuth] Auth store migration failed (keeping plaintext): {}",
                         written.error());
        }
    }
    return outcome;
}

// The result does not tell a missing file from an unusable one. Code that means to write the store
// back needs the detailed form.
Json read_auth_store(const fs::path& path, safe_storage::SafeStorage& sealing, Migrate migrate) {
    return read_auth_store_detailed(path, sealing, migrate).store;
}

std::expected<void, std::string> write_auth_store(const fs::path& path, const Json& store,
                                                  safe_storage::SafeStorage& sealing,
                                                  PlainWrite plain) {
    const fs::path dir = path.parent_path();
    // A bare file name has no parent path, and then there is no directory to create.
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            return std::unexpected(zm_paths::FsError("mkdir", dir, ec).display());
        }
    }
    const std::string json = zm_json::write_compact(store);
    std::string content;
    // Without a password, Refuse returns before the existing file is touched; the other choice
    // writes the JSON as plain text and logs a warning.
    if (auto password = sealing.cached_password(); !password) {
        if (plain == PlainWrite::Refuse) {
            zm_log::warn("[MicrosoftAuth] safeStorage unavailable — auth store not written");
            return std::unexpected(password.error());
        }
        zm_log::warn(
            "[MicrosoftAuth] safeStorage unavailable — auth store written WITHOUT encryption");
        content = json;
    } else {
        const std::string blob = sealing.encrypt_v10(json).value_or(std::string());
        // Base64 contains no character that JSON must escape, so the text can be joined by hand.
        // Its shape has to keep matching is_envelope.
        content = "{\"enc\":1,\"data\":\"" + detail::base64_encode(blob) + "\"}";
    }
    if (auto written = zm_paths::write_atomic(path, content, kStoreMode); !written) {
        return std::unexpected(written.error().display());
    }
    ::chmod(path.c_str(), kStoreMode);
    return {};
}

// Appending to the whole path keeps the copy in the store's own directory, so the rename in
// set_aside stays on one file system.
fs::path unreadable_copy_path(const fs::path& store_path, std::uint64_t now_ms) {
    fs::path copy = store_path;
    copy += std::string(kUnreadableSuffix) + std::to_string(now_ms);
    return copy;
}

std::expected<void, std::string> save_user_auth(const AuthService& auth, const std::string& name,
                                                Json entry) {
    auto& sealing = *auth.safe_storage;
    // Without a password nothing is written at all, so nothing is copied either.
    if (auto password = sealing.cached_password(); !password) {
        return std::unexpected(password.error());
    }
    ReadOutcome read = read_auth_store_detailed(auth.store_path, sealing, Migrate::Yes);
    if (read.unused) {
        // Other players' accounts may be in there: keep them before replacing the file.
        const fs::path copy = unreadable_copy_path(auth.store_path, auth.now());
        // If the old file cannot be kept, the save stops here and the new entry is not written.
        if (auto kept = set_aside(auth.store_path, copy, read.raw); !kept) return kept;
        zm_log::warn("[MicrosoftAuth] Unreadable auth store kept as {}",
                     zm_paths::path_display(copy.filename()));
    }
    // Replaces the player's whole entry; fields of an older one are not merged in.
    read.store[name] = std::move(entry);
    if (auto written = write_auth_store(auth.store_path, read.store, sealing); !written) {
        return written;
    }
    zm_log::info("[MicrosoftAuth] Auth data saved (encrypted at rest) for user: {}", name);
    return {};
}

// A missing refresh token leaves its key out, whereas a missing lifetime is stored as an explicit
// null expiry.
Json build_auth_entry(const MicrosoftTokens& tokens, const std::string& minecraft_access_token,
                      const Json& profile, std::uint64_t now_ms) {
    Json entry = Json::object();
    entry["microsoftAccessToken"] = tokens.access_token;
    if (tokens.refresh_token) entry["microsoftRefreshToken"] = *tokens.refresh_token;
    entry["minecraftAccessToken"] = minecraft_access_token;
    if (tokens.expires_in) {
        // Seconds become milliseconds: 3600 at 1800000000000 gives 1800003600000. A negative
        // lifetime also works, because unsigned addition wraps round: -1 second gives now_ms -
        // 1000.
        const std::uint64_t offset =
            static_cast<std::uint64_t>(saturating_i64(*tokens.expires_in * 1000.0));
        entry["expiresAt"] = static_cast<std::int64_t>(now_ms + offset);
    } else {
        entry["expiresAt"] = nullptr;
    }
    entry["profile"] = profile;
    return entry;
}

}  // namespace zm_auth::store

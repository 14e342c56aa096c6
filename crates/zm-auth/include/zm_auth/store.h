#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zm_auth/auth_service.h"
#include "zm_auth/safe_storage.h"
#include "zm_auth/types.h"

// The account store: one file mapping player names to their tokens and
// profile, written as an envelope around a "v10" blob.
namespace zm_auth::store {

// Whether a read may turn a plain store into an encrypted one on disk. Only a
// holder of the AuthService lock may, or it could overwrite a concurrent save.
enum class Migrate { No, Yes };

// Whether a write may put tokens on disk unencrypted: only a logout rewriting a
// store that is plain already.
enum class PlainWrite { Refuse, Allow };

struct ReadOutcome {
    Json store = Json::object();  // ECMAScript key order
    // A file is there but gave no store: it could not be opened or read, is
    // not JSON, not an object, or could not be decrypted. (An empty file has
    // nothing to lose and counts as absent.)
    bool unused = false;
    // Its bytes, when they could be read.
    std::optional<std::string> raw;
};

// Never fails: every problem reads as an empty store.
ReadOutcome read_auth_store_detailed(const std::filesystem::path& path,
                                     safe_storage::SafeStorage& sealing,
                                     Migrate migrate = Migrate::No);
Json read_auth_store(const std::filesystem::path& path, safe_storage::SafeStorage& sealing,
                     Migrate migrate = Migrate::No);

// Fails with an error text; without a password and with PlainWrite::Refuse,
// with the keychain's text, and nothing is written.
std::expected<void, std::string> write_auth_store(const std::filesystem::path& path,
                                                  const Json& store,
                                                  safe_storage::SafeStorage& sealing,
                                                  PlainWrite plain = PlainWrite::Refuse);

// Reads, puts `entry` under `name` (in place, or appended) and writes. A file
// that gave no store is set aside first. The caller holds the refresh lock.
std::expected<void, std::string> save_user_auth(const AuthService& auth, const std::string& name,
                                                Json entry);

Json build_auth_entry(const MicrosoftTokens& tokens, const std::string& minecraft_access_token,
                      const Json& profile, std::uint64_t now_ms);

// Milliseconds since the Unix epoch; 0 before it.
std::uint64_t now_millis();

// Keeps letters, digits, "+" and "/"; "-" and "_" become "+" and "/"; drops the rest.
std::string base64url_to_standard(std::string_view text);

// Array-index names first, ascending; then the others in their order.
Json order_keys_js(const Json& object);

// Where a file that gave no store is set aside before a save replaces it.
std::filesystem::path unreadable_copy_path(const std::filesystem::path& store_path,
                                           std::uint64_t now_ms);
inline constexpr std::string_view kUnreadableSuffix = ".unreadable-";

}  // namespace zm_auth::store

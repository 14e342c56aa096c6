#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The account store's sealing: a password held in the user's keychain (fetched
// or created once per SafeStorage), a PBKDF2-HMAC-SHA1 key and "v10" blobs
// (AES-128-CBC, PKCS#7, fixed IV).
namespace zm_auth::safe_storage {

// Keychain status codes the fetch tells apart (those of the Security framework).
inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusItemNotFound = -25300;
inline constexpr int kStatusDuplicateItem = -25299;
inline constexpr int kStatusIo = -36;

// The keychain calls the password fetch needs: macOS's Security framework, a
// file-backed store elsewhere, a fake in tests.
class SecretStore {
  public:
    struct Lookup {
        int status = kStatusItemNotFound;
        // The first matching item's data; absent with status 0 when the search
        // returned no data item.
        std::optional<std::string> data;
    };

    virtual ~SecretStore() = default;
    // The generic password of `service`, whatever its account.
    virtual Lookup find(const std::string& service) = 0;
    virtual int add(const std::string& service, const std::string& account,
                    const std::string& data) = 0;
    virtual int update(const std::string& service, const std::string& account,
                       const std::string& data) = 0;
    // The platform's text for a status; empty when it has none.
    virtual std::string status_message(int status) = 0;
};

// The platform's keychain: the Security framework on macOS; elsewhere one file
// per item in `fallback_dir`, a directory only the user may enter (0700).
std::shared_ptr<SecretStore> system_secret_store(const std::filesystem::path& fallback_dir);

// The item's names for an application name.
std::string service_name(std::string_view app_name);
std::string account_name(std::string_view app_name);

inline constexpr std::string_view kAppName = "Zelmora Launcher";
inline constexpr std::string_view kNotEncrypted = "Ciphertext does not appear to be encrypted.";
inline constexpr std::string_view kDecryptFailed =
    "Error while decrypting the ciphertext provided to safeStorage.decryptString.";

// Fetches the password, or creates and stores a new one (16 random bytes as
// 24 Base64 characters). Fails with the keychain's text.
std::expected<std::string, std::string> keychain_password(SecretStore& store,
                                                          std::string_view app_name = kAppName);

using Key = std::array<unsigned char, 16>;
Key derive_key(std::string_view password, std::string_view salt);

// The "v10" blob of `plaintext` under a password; pure, for the store and tests.
std::string encrypt_v10_with(std::string_view password, std::string_view salt, std::string_view iv,
                             std::string_view plaintext);
std::expected<std::string, std::string> decrypt_v10_with(std::string_view password,
                                                         std::string_view salt, std::string_view iv,
                                                         std::string_view blob);

// The password cache and the blob operations over it. The keychain is asked at
// most once in the object's life, whatever the outcome; concurrent first
// callers wait for that one fetch.
class SafeStorage {
  public:
    SafeStorage(std::shared_ptr<SecretStore> store, std::string salt, std::string iv,
                std::string app_name = std::string(kAppName));

    // The password, or the fetch's failure text.
    std::expected<std::string, std::string> cached_password();
    bool available() { return cached_password().has_value(); }

    // Fails only when the password is unavailable (with its failure text).
    std::expected<std::string, std::string> encrypt_v10(std::string_view plaintext);
    std::expected<std::string, std::string> decrypt_v10(std::string_view blob);

  private:
    std::shared_ptr<SecretStore> store_;
    const std::string salt_;
    const std::string iv_;
    const std::string app_name_;
    std::once_flag once_;
    std::expected<std::string, std::string> password_ = std::unexpected(std::string());
};

}  // namespace zm_auth::safe_storage

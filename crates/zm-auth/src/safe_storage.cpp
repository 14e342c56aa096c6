/*
 * Encrypts text into blobs that start with "v10", using AES-128-CBC under a key derived from a
 * password kept in the system's secret store. SafeStorage gets the password once, creating it if
 * the store has none, and hands it with its salt and IV to the free functions that do the work.
 * The key is derived anew for an operation and wiped afterwards. To get the plaintext back,
 * password, salt and IV must be those used for encrypting.
 */
#include "zm_auth/safe_storage.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "base64.h"
#include "random.h"
#include "zm_log/logger.h"

namespace zm_auth::safe_storage {

namespace {

// Part of the key derivation: with another count the same password gives another key, and blobs
// already written no longer decrypt.
constexpr int kIterations = 1003;

// The keychain's text for a status, or "error code {n}" when it has none.
std::string message_of(SecretStore& store, int status) {
    std::string text = store.status_message(status);
    if (text.empty()) text = "error code " + std::to_string(status);
    return text;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-128-CBC over whole blocks, no padding of its own.
std::string aes_cbc(const Key& key, std::string_view iv, std::string_view input, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // EVP_CipherUpdate may need room for a block more than its input, hence the 16 spare bytes;
    // the resize below cuts them off.
    std::string out(input.size() + 16, '\0');
    int written = 0;
    int final_len = 0;
    const auto* iv_bytes = reinterpret_cast<const unsigned char*>(iv.data());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv_bytes,
                                  encrypt ? 1 : 0) != 1) {
        // An empty result stands for a failed set-up; decrypt_v10_with notices it by comparing
        // sizes.
        return {};
    }
    // With OpenSSL's padding off the input must be a multiple of 16 bytes. The callers add and
    // check the padding themselves.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                     reinterpret_cast<const unsigned char*>(input.data()),
                     static_cast<int>(input.size()));
    EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                       &final_len);
    out.resize(static_cast<std::size_t>(written + final_len));
    return out;
}

// Overwrites the key when the operation ends, however it ends.
struct KeyWipe {
    // A reference, so the guard is declared after its key: locals go in reverse order, and the
    // wipe runs while the key still exists.
    Key& key;
    ~KeyWipe() { OPENSSL_cleanse(key.data(), key.size()); }
};

}  // namespace

std::string service_name(std::string_view app_name) {
    return std::string(app_name) + " Safe Storage";
}

std::string account_name(std::string_view app_name) {
    return std::string(app_name) + " Key";
}

std::expected<std::string, std::string> keychain_password(SecretStore& store,
                                                          std::string_view app_name) {
    const std::string service = service_name(app_name);
    auto found = store.find(service);
    if (found.status == kStatusSuccess) {
        // Not treated as a missing item, since a new password would make earlier blobs unreadable.
        if (!found.data) return std::unexpected(std::string("Keychain: unexpected search result"));
        return std::move(*found.data);
    }
    // Only a definite "not found" leads on to a new password. After, say, a refused access the old
    // one may still exist, and blobs depend on it.
    if (found.status != kStatusItemNotFound) {
        const std::string text = message_of(store, found.status);
        zm_log::error("[MicrosoftAuth] Keychain lookup failed: {} ({})", text, found.status);
        return std::unexpected(text);
    }
    auto random = detail::random_bytes(16);
    if (!random) return std::unexpected(random.error());
    // The encoded text, not the 16 raw bytes, is what gets stored and later goes into derive_key.
    const std::string password = detail::base64_encode(*random);
    const std::string account = account_name(app_name);
    int status = store.add(service, account, password);
    // An item that the lookup missed but add runs into is overwritten, so that the store holds the
    // same password that is returned.
    if (status == kStatusDuplicateItem) status = store.update(service, account, password);
    if (status != kStatusSuccess) {
        const std::string text = message_of(store, status);
        zm_log::error("[MicrosoftAuth] Keychain add failed: {}", text);
        return std::unexpected(text);
    }
    return password;
}

Key derive_key(std::string_view password, std::string_view salt) {
    Key key{};
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), kIterations, EVP_sha1(),
                      static_cast<int>(key.size()), key.data());
    return key;
}

std::string encrypt_v10_with(std::string_view password, std::string_view salt, std::string_view iv,
                             std::string_view plaintext) {
    Key key = derive_key(password, salt);
    KeyWipe wipe{key};
    std::string padded(plaintext);
    // Adds 1 to 16 bytes that each hold their own count. A text of 20 bytes gets 12 bytes of value
    // 12; one of 32 bytes gets a whole block of 16s, so there is padding to remove in either case.
    const std::size_t pad = 16 - plaintext.size() % 16;
    padded.append(pad, static_cast<char>(pad));
    std::string blob = "v10";
    blob += aes_cbc(key, iv, padded, true);
    OPENSSL_cleanse(padded.data(), padded.size());
    return blob;
}

std::expected<std::string, std::string> decrypt_v10_with(std::string_view password,
                                                         std::string_view salt, std::string_view iv,
                                                         std::string_view blob) {
    // Tested before the costly key derivation, and with its own error, so that plain text can be
    // told from a damaged blob.
    if (blob.size() < 3 || blob.substr(0, 3) != "v10") {
        return std::unexpected(std::string(kNotEncrypted));
    }
    Key key = derive_key(password, salt);
    KeyWipe wipe{key};
    const std::string_view cipher = blob.substr(3);
    // Even an empty plaintext encrypts to one block, so "v10" with nothing after it is refused.
    if (cipher.empty() || cipher.size() % 16 != 0) {
        return std::unexpected(std::string(kDecryptFailed));
    }
    std::string plain = aes_cbc(key, iv, cipher, false);
    // The last byte gives the padding length; an empty result reads as 0 and is refused below.
    const auto n = static_cast<unsigned char>(plain.empty() ? 0 : plain.back());
    if (plain.size() != cipher.size() || n < 1 || n > 16) {
        return std::unexpected(std::string(kDecryptFailed));
    }
    // All n bytes must equal n: an ending of 3, 3, 3 is cut off, while 2, 3, 3 fails.
    for (std::size_t i = plain.size() - n; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) != n) {
            return std::unexpected(std::string(kDecryptFailed));
        }
    }
    plain.resize(plain.size() - n);
    return plain;
}

SafeStorage::SafeStorage(std::shared_ptr<SecretStore> store, std::string salt, std::string iv,
                         std::string app_name)
    : store_(std::move(store)),
      salt_(std::move(salt)),
      iv_(std::move(iv)),
      app_name_(std::move(app_name)) {}

std::expected<std::string, std::string> SafeStorage::cached_password() {
    // Concurrent callers wait for the first one. Its result is kept even when it is an error, so a
    // failed lookup is not repeated by this object.
    std::call_once(once_, [this] { password_ = keychain_password(*store_, app_name_); });
    return password_;
}

std::expected<std::string, std::string> SafeStorage::encrypt_v10(std::string_view plaintext) {
    auto password = cached_password();
    if (!password) return std::unexpected(password.error());
    return encrypt_v10_with(*password, salt_, iv_, plaintext);
}

std::expected<std::string, std::string> SafeStorage::decrypt_v10(std::string_view blob) {
    auto password = cached_password();
    if (!password) return std::unexpected(password.error());
    return decrypt_v10_with(*password, salt_, iv_, blob);
}

}  // namespace zm_auth::safe_storage

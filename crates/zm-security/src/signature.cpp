#include "zm_security/signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <span>

#include "ed448_point.h"

namespace zm_security {

namespace {

int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The RFC 8032 check of a 114-byte signature with a key known to be a valid point.
bool verify_with_valid_key(std::string_view message, const std::string& signature,
                           const Ed448PublicKey& key) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(signature.data());
    const std::span<const std::uint8_t, 57> r(bytes, 57);
    const std::span<const std::uint8_t, 57> s(bytes + 57, 57);

    // Checked here rather than left to the library: the last byte of S is zero
    // (OpenSSL compares S with the group order in full), S is not zero (a zero S
    // verifies any message under a small-order key), R is an exact point encoding.
    if (s[56] != 0) return false;
    if (std::all_of(s.begin(), s.end(), [](std::uint8_t b) { return b == 0; })) return false;
    if (!detail::decodes_as_ed448_point(r)) return false;

    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key_ex(nullptr, "ED448", nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    const bool ok = pkey && ctx &&
                    EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr,
                                            pkey.get(), nullptr) == 1 &&
                    EVP_DigestVerify(ctx.get(), bytes, signature.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size()) == 1;
    // A refusal leaves entries in this thread's error queue; other OpenSSL users
    // on the thread (TLS) must not see them.
    if (!ok) ERR_clear_error();
    return ok;
}

}  // namespace

std::string decode_base64_lenient(std::string_view text) {
    std::string values;
    values.reserve(text.size());
    for (const char c : text) {
        const int v = base64_value(static_cast<unsigned char>(c));
        if (v >= 0) values.push_back(static_cast<char>(v));
    }
    if (values.size() % 4 == 1) values.pop_back();

    std::string out;
    out.reserve(values.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char v : values) {
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // Whatever is left (fewer than 8 bits) is the ignored tail of the last character.
    return out;
}

bool is_valid_point_encoding(const Ed448PublicKey& encoding) {
    return detail::decodes_as_ed448_point(encoding);
}

std::optional<Ed448PublicKey> decode_public_key(std::string_view spki_base64) {
    const std::string der = decode_base64_lenient(spki_base64);
    Ed448PublicKey key{};
    if (der.size() < key.size()) return std::nullopt;
    std::copy(der.end() - static_cast<std::ptrdiff_t>(key.size()), der.end(), key.begin());
    if (!is_valid_point_encoding(key)) return std::nullopt;
    return key;
}

SigningKey::SigningKey(const Ed448PublicKey& key) {
    if (is_valid_point_encoding(key)) key_ = key;
}

SigningKey SigningKey::from_spki_base64(std::string_view spki_base64) {
    SigningKey key;
    key.key_ = decode_public_key(spki_base64);
    return key;
}

bool verify_signature(std::string_view message, std::string_view signature_base64,
                      const SigningKey& key) {
    if (!key.usable()) return false;
    // The length first: a wrong-sized text costs no curve arithmetic.
    const std::string signature = decode_base64_lenient(signature_base64);
    return signature.size() == kEd448SignatureSize &&
           verify_with_valid_key(message, signature, *key.key());
}

}  // namespace zm_security

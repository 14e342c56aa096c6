#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Ed448 signatures (RFC 8032, pure variant, empty context) over the texts the
// launcher API signs. Every problem with a key or a signature is a plain
// "does not verify": nothing here fails in any other way.
namespace zm_security {

// A raw Ed448 public key: the 57-byte point encoding.
using Ed448PublicKey = std::array<std::uint8_t, 57>;

inline constexpr std::size_t kEd448SignatureSize = 114;

// Base64 as the signing side may spell it: "-" and "_" stand for "+" and "/",
// every other character outside the alphabet ("=", white space, non-ASCII) is
// skipped, a lone final character is dropped and stray low bits of the last
// character are ignored. Returns the decoded bytes.
std::string decode_base64_lenient(std::string_view text);

// The key of a Base64 DER SubjectPublicKeyInfo: its last 57 bytes. Nothing when
// the text decodes to fewer than 57 bytes or those bytes are not the encoding
// of a point on the curve.
std::optional<Ed448PublicKey> decode_public_key(std::string_view spki_base64);

// Whether the bytes are a canonical encoding of a point on Ed448.
bool is_valid_point_encoding(const Ed448PublicKey& encoding);

// The deployment's signing key, decoded once from its Base64 SPKI text and then
// handed to every check. A text that does not decode to a usable key gives a
// key that verifies nothing; so does a default-made one.
class SigningKey {
  public:
    SigningKey() = default;
    // Unusable when `key` is not a point on the curve.
    explicit SigningKey(const Ed448PublicKey& key);
    static SigningKey from_spki_base64(std::string_view spki_base64);

    bool usable() const { return key_.has_value(); }
    const std::optional<Ed448PublicKey>& key() const { return key_; }

    bool operator==(const SigningKey&) const = default;

  private:
    std::optional<Ed448PublicKey> key_;
};

// Whether `signature_base64` is a valid signature of exactly `message` under
// `key`; always false for an unusable key.
bool verify_signature(std::string_view message, std::string_view signature_base64,
                      const SigningKey& key);

}  // namespace zm_security

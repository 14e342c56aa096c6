#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "zm_security/signature.h"
#include "zm_security/signed_documents.h"

// Signing for tests and fixtures: the private half of the development key
// signs what the launcher verifies with the public half.
namespace zm_test {

// tests/support/keys/ed448-test.pem: the development signing key.
std::filesystem::path test_key_path();
// tests/support/keys/ed448-other.pem: a key the launcher does not trust.
std::filesystem::path other_key_path();

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// The documents that carry signatures, named as sign.mjs names its modes.
enum class SignedKind { Json, Manifest, Assets, Addons, Servers };

class Signer {
  public:
    // The development key; a missing or broken key file aborts the test run.
    Signer();
    static Signer other_key();
    static std::expected<Signer, std::string> from_pem(const std::filesystem::path& pem);

    zm_security::Ed448PublicKey public_key() const;
    // The public half as a deployment carries it (Base64 DER SubjectPublicKeyInfo),
    // and the key the launcher's checks take.
    std::string spki_base64() const;
    zm_security::SigningKey signing_key() const;

    // Base64 of the 114-byte signature of the bytes.
    std::string sign(std::string_view message) const;

    // Sets the top-level "signature" over the canonical JSON without it.
    void sign_json(nlohmann::ordered_json& document) const;

    // Fill in the signatures over the launcher's own signed texts. A document
    // that has no signed text (a negative size, a tab or line feed in a field)
    // is an error, and stays unsigned.
    std::expected<void, std::string> sign_manifest(zm_security::FileManifest& manifest) const;
    std::expected<void, std::string> sign_asset_index(zm_security::AssetFilesResponse& index) const;
    std::expected<void, std::string> sign_addon_list(zm_security::AddonsResponse& list) const;
    std::expected<void, std::string> sign_server_list(zm_security::ServersResponse& list) const;

    // The same for a JSON document (an object), which is read with the
    // launcher's reader first: "signatures" for the manifest, "signature" else.
    std::expected<void, std::string> sign_document(SignedKind kind,
                                                   nlohmann::ordered_json& document) const;

  private:
    struct Key;
    explicit Signer(std::shared_ptr<const Key> key) : key_(std::move(key)) {}

    std::shared_ptr<const Key> key_;
};

// Runs the independent Node signer (tests/support/sign.mjs, `node` on PATH)
// over a JSON text and returns the signed document's text, or why it failed.
std::expected<std::string, std::string> sign_with_node(
    SignedKind kind, std::string_view document, const std::filesystem::path& key = test_key_path());

}  // namespace zm_test

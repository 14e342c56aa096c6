/*
 * Signs test documents with an Ed448 private key read from a PEM file. Each signing path first
 * gets the exact text to sign from the zm_security canonical-text functions, then passes it to one
 * shared routine that returns the signature in Base64. JSON input is parsed into the typed
 * structures, signed there, and only the signatures are copied back. A separate path runs the Node
 * script on the same kind of input, so that a test can compare two implementations. Key loading
 * and typed signing report errors as values, while a failure inside OpenSSL's signing aborts the
 * process.
 */
#include "zm_test/signer.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>

#include "zm_security/signed_texts.h"
#include "zm_test/temp_dir.h"

#ifndef ZM_SOURCE_DIR
#error "ZM_SOURCE_DIR must name the source tree"
#endif

namespace zm_test {

namespace {

using zm_security::canon::kManifestSections;
using zm_security::canon::manifest_section_name;
using zm_security::canon::manifest_section_text;

std::filesystem::path support_dir() {
    return std::filesystem::path(ZM_SOURCE_DIR) / "tests" / "support";
}

// Gives the mode argument for sign.mjs. Servers leaves the switch and is returned below it, so
// that every path ends in a return while the switch still names each kind.
const char* mode_name(SignedKind kind) {
    switch (kind) {
        case SignedKind::Json:
            return "json";
        case SignedKind::Manifest:
            return "manifest";
        case SignedKind::Assets:
            return "assets";
        case SignedKind::Addons:
            return "addons";
        case SignedKind::Servers:
            break;
    }
    return "servers";
}

// For the built-in keys, without which no test could go on: prints the reason and aborts, so
// callers need no error path.
Signer load_or_abort(const std::filesystem::path& pem) {
    auto signer = Signer::from_pem(pem);
    if (!signer) {
        std::fprintf(stderr, "zm_test::Signer: %s\n", signer.error().c_str());
        std::abort();
    }
    return *signer;
}

std::string no_text(std::string_view what) {
    return fmt::format("the {} has no signed text (negative size, or a tab or line feed)", what);
}

}  // namespace

// Owns the OpenSSL key. Copies of a Signer share one Key through a shared_ptr to const, and the
// last copy frees it.
struct Signer::Key {
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> pkey;
};

std::filesystem::path test_key_path() {
    return support_dir() / "keys" / "ed448-test.pem";
}

std::filesystem::path other_key_path() {
    return support_dir() / "keys" / "ed448-other.pem";
}

std::string base64(std::string_view bytes) {
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // writes at the end. A 114-byte signature needs 4 * 38 + 1 = 153, and the resize to the
    // returned 152 drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Signer::Signer() : Signer(load_or_abort(test_key_path())) {}

Signer Signer::other_key() {
    return load_or_abort(other_key_path());
}

std::expected<Signer, std::string> Signer::from_pem(const std::filesystem::path& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(pem.c_str(), "r"), BIO_free);
    if (!file) return std::unexpected(fmt::format("cannot open {}", pem.string()));
    auto key = std::make_shared<Key>();
    key->pkey.reset(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    // A PEM file may hold another kind of key, such as RSA, so the type is checked here; the other
    // methods rely on it being Ed448.
    if (!key->pkey || EVP_PKEY_is_a(key->pkey.get(), "ED448") != 1) {
        return std::unexpected(fmt::format("{} holds no Ed448 private key", pem.string()));
    }
    return Signer(std::move(key));
}

zm_security::Ed448PublicKey Signer::public_key() const {
    zm_security::Ed448PublicKey key{};
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    std::size_t length = key.size();
    EVP_PKEY_get_raw_public_key(key_->pkey.get(), key.data(), &length);
    return key;
}

std::string Signer::spki_base64() const {
    // The fixed DER header of an Ed448 SubjectPublicKeyInfo (RFC 8410), then the key.
    static constexpr unsigned char kHeader[] = {0x30, 0x43, 0x30, 0x05, 0x06, 0x03,
                                                0x2b, 0x65, 0x71, 0x03, 0x3a, 0x00};
    // The 12 header bytes and the 57-byte key make 69 bytes, which is 92 Base64 characters without
    // padding.
    const auto key = public_key();
    std::string der(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
    der.append(reinterpret_cast<const char*>(key.data()), key.size());
    return base64(der);
}

zm_security::SigningKey Signer::signing_key() const {
    return zm_security::SigningKey(public_key());
}

std::string Signer::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[zm_security::kEd448SignatureSize];
    std::size_t length = sizeof signature;
    // No digest is named because Ed448 does its own hashing, and the message has to be given whole
    // in one EVP_DigestSign call, not in pieces.
    if (!ctx ||
        EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key_->pkey.get(),
                              nullptr) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        std::fputs("zm_test::Signer: signing failed\n", stderr);
        std::abort();
    }
    return base64(std::string_view(reinterpret_cast<const char*>(signature), length));
}

void Signer::sign_json(nlohmann::ordered_json& document) const {
    // The signed text leaves out any signature already present, so signing a document again
    // replaces the old value and does not sign over it.
    document["signature"] = sign(zm_security::canon::canonical_without_signature(document));
}

std::expected<void, std::string> Signer::sign_manifest(zm_security::FileManifest& manifest) const {
    // Collected apart and moved in only after every section is signed, so an error in a later
    // section leaves the manifest's earlier signatures as they were.
    zm_security::OrderedMap<std::optional<std::string>> signatures;
    for (const auto section : kManifestSections) {
        const auto text = manifest_section_text(manifest, section);
        if (!text) return std::unexpected(no_text(manifest_section_name(section)));
        signatures.insert_or_assign(std::string(manifest_section_name(section)), sign(*text));
    }
    manifest.signatures = std::move(signatures);
    return {};
}

std::expected<void, std::string> Signer::sign_asset_index(
    zm_security::AssetFilesResponse& index) const {
    const auto text = zm_security::canon::asset_index_text(index);
    // Returns before the assignment, so on an error the index keeps whatever signature it had.
    if (!text) return std::unexpected(no_text("asset index"));
    index.signature = sign(*text);
    return {};
}

std::expected<void, std::string> Signer::sign_addon_list(zm_security::AddonsResponse& list) const {
    const auto text = zm_security::canon::addon_list_text(list);
    if (!text) return std::unexpected(no_text("add-on list"));
    list.signature = sign(*text);
    return {};
}

std::expected<void, std::string> Signer::sign_server_list(
    zm_security::ServersResponse& list) const {
    const auto text = zm_security::canon::server_list_text(list);
    if (!text) return std::unexpected(no_text("server list"));
    list.signature = sign(*text);
    return {};
}

std::expected<void, std::string> Signer::sign_document(SignedKind kind,
                                                       nlohmann::ordered_json& document) const {
    // Checked first because the signature is stored under a string key, which a JSON array or
    // number cannot take.
    if (!document.is_object()) return std::unexpected("only a JSON object can be signed");
    if (kind == SignedKind::Json) {
        sign_json(document);
        return {};
    }
    // Read the way the launcher reads it, so the text is the launcher's own.
    const std::string body = document.dump();
    const auto read_error = [](const zm_json::JsonError& e) {
        return std::unexpected(e.display());
    };
    // In each case the parsed copy is signed and the document is touched only after that succeeds.
    // Writing back just the signature keeps the document's other members and their order,
    // including any that the typed structure does not carry.
    switch (kind) {
        case SignedKind::Manifest: {
            auto manifest = zm_security::parse_file_manifest(body);
            if (!manifest) return read_error(manifest.error());
            if (auto ok = sign_manifest(*manifest); !ok) return ok;
            // Starts from an empty object, so entries from an earlier signing do not survive.
            auto& signatures = document["signatures"] = nlohmann::ordered_json::object();
            for (const auto& [section, signature] : *manifest->signatures) {
                // The dereference relies on sign_manifest having stored a value for every section.
                signatures[section] = *signature;
            }
            return {};
        }
        case SignedKind::Assets: {
            auto index = zm_security::parse_asset_files(body);
            if (!index) return read_error(index.error());
            if (auto ok = sign_asset_index(*index); !ok) return ok;
            document["signature"] = *index->signature;
            return {};
        }
        case SignedKind::Addons: {
            auto list = zm_security::parse_addons(body);
            if (!list) return read_error(list.error());
            if (auto ok = sign_addon_list(*list); !ok) return ok;
            document["signature"] = *list->signature;
            return {};
        }
        case SignedKind::Servers: {
            auto list = zm_security::parse_servers(body);
            if (!list) return read_error(list.error());
            if (auto ok = sign_server_list(*list); !ok) return ok;
            document["signature"] = *list->signature;
            return {};
        }
        // Already handled before the switch; listed so that the switch covers every kind.
        case SignedKind::Json:
            break;
    }
    return {};
}

std::expected<std::string, std::string> sign_with_node(SignedKind kind, std::string_view document,
                                                       const std::filesystem::path& key) {
    // Has to outlive the child process, which reads the document from this directory; it is
    // removed on every return.
    TempDir dir;
    write_file(dir / "document.json", std::string(document));
    // The quotes keep a path with spaces as one shell word. The document goes in through a file
    // because popen in "r" mode connects only the child's output.
    const std::string command =
        fmt::format("node '{}' {} '{}' < '{}'", (support_dir() / "sign.mjs").string(),
                    mode_name(kind), key.string(), (dir / "document.json").string());
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::unexpected("cannot start node");
    std::string output;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // Called after the output is read to its end, since a child blocked on a full pipe would never
    // exit. The value is a wait status, not the plain exit code: on Linux exit code 1 appears as
    // 256.
    const int status = pclose(pipe);
    if (status != 0) {
        return std::unexpected(fmt::format(
            "sign.mjs failed (status {}); is `node` installed (package nodejs)?", status));
    }
    return output;
}

}  // namespace zm_test

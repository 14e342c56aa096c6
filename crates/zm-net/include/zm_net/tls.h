#pragma once

#include <array>
#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zm_deploy/deployment.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;

namespace zm_net::tls {

// The launcher API host and the pins its leaf certificate must match.
struct PinSet {
    std::string host;      // compared without trailing dots, ASCII case ignored
    std::string cert_pin;  // SHA-256 of the leaf's DER, lower-case hex
    std::array<std::string, 3>
        key_pins;  // SHA-256 of the leaf's SubjectPublicKeyInfo, tried in order

    // The deployment's pins, for the host of its launcher API base URL.
    static PinSet from(const zm_deploy::Deployment& deployment);
};

// True when `server_name` (trailing dots removed) is the pinned host, ASCII case ignored.
bool is_pinned_host(std::string_view server_name, std::string_view pinned_host);

struct TlsOptions {
    PinSet pins;
    std::string root_certificates_pem;          // the trusted roots (PEM)
    std::vector<std::string> extra_root_certs;  // DER, trusted besides those roots
    bool use_system_verifier = false;           // the system's trust store instead of ours

    // The pins and roots of a deployment.
    static TlsOptions from(const zm_deploy::Deployment& deployment);
};

// One TLS configuration shared by every connection of both HTTP clients: the
// trust store and the pins. Immutable once built.
class TlsConfig {
  public:
    // Fails with "TLS configuration error: {e}".
    static std::expected<std::shared_ptr<const TlsConfig>, std::string> build(TlsOptions options);
    ~TlsConfig();

    const PinSet& pins() const { return pins_; }

    // Prepares a fresh OpenSSL context of one connection to `host`: our trust
    // store, TLS 1.2 at least, the host name checked during the handshake, and the
    // pin check. `pin_mismatch` is set when the leaf matched no pin.
    void configure(SSL_CTX* ctx, const std::string& host, std::atomic<bool>* pin_mismatch) const;

  private:
    TlsConfig() = default;
    X509_STORE* store_ = nullptr;
    PinSet pins_;
};

// Lower-case hex SHA-256 of a certificate's DER and of its SubjectPublicKeyInfo.
struct LeafDigests {
    std::string cert;
    std::string spki;
};
std::expected<LeafDigests, std::string> leaf_digests(std::string_view cert_der);

}  // namespace zm_net::tls

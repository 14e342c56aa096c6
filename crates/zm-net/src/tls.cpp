/*
 * Builds one shared, read-only TLS configuration and applies it to the SSL_CTX of a connection.
 * TlsConfig::build turns TlsOptions into a root store plus pins, and configure then gives a
 * context that store, the name to check and a ConnectionContext. During the handshake OpenSSL
 * checks chain and name first; verify_callback then compares the leaf's SHA-256 digests with the
 * pins if the host is the pinned one. A mismatch raises the caller's pin_mismatch flag. configure
 * must run before the handshake, and the TlsConfig must outlive the contexts it set up.
 */
#include "zm_net/tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <span>

#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_security/url.h"

namespace zm_net::tls {

namespace {

// `host` without its trailing dots: "host." names the same host as "host", and
// certificates never carry the dot.
std::string_view without_trailing_dots(std::string_view host) {
    while (host.ends_with('.')) host.remove_suffix(1);
    return host;
}

std::string sha256_hex(const unsigned char* data, std::size_t length) {
    // The buffer fits the largest digest OpenSSL has; SHA-256 fills 32 bytes, so the result is 64
    // lower-case hex characters, the form the pins are compared in.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data, length, digest, &n, EVP_sha256(), nullptr);
    return zm_paths::lower_hex(std::span(digest, n));
}

std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "unknown error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    ERR_clear_error();
    return buffer;
}

// What the verify callback needs of its connection, kept on the SSL_CTX.
struct ConnectionContext {
    const TlsConfig* config;
    std::string host;
    std::atomic<bool>* pin_mismatch;
};

int context_index() {
    // The static registers the index once per process. The callback deletes the ConnectionContext
    // when its SSL_CTX is freed, so the SSL_CTX owns it.
    static const int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<ConnectionContext*>(ptr);
        });
    return index;
}

bool is_ip_literal(const std::string& host) {
    return host.find(':') != std::string::npos ||
           host.find_first_not_of("0123456789.") == std::string::npos;
}

// Runs after OpenSSL's own chain and host-name checks for each certificate.
int verify_callback(int preverify_ok, X509_STORE_CTX* store_ctx) {
    if (preverify_ok != 1) return preverify_ok;  // standard failures pass through unchanged
    // Depth 0 is the leaf; issuers higher in the chain have no pins to meet.
    if (X509_STORE_CTX_get_error_depth(store_ctx) != 0) return 1;
    auto* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* conn = static_cast<const ConnectionContext*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), context_index()));
    if (conn == nullptr) return 1;
    if (is_ip_literal(conn->host) || !is_pinned_host(conn->host, conn->config->pins().host))
        return 1;

    X509* leaf = X509_STORE_CTX_get_current_cert(store_ctx);
    unsigned char* der = nullptr;
    const int der_length = i2d_X509(leaf, &der);
    if (der_length <= 0) {
        X509_STORE_CTX_set_error(store_ctx, X509_V_ERR_CERT_UNTRUSTED);
        return 0;
    }
    auto digests = leaf_digests(
        std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(der_length)));
    OPENSSL_free(der);
    if (!digests) {
        X509_STORE_CTX_set_error(store_ctx, X509_V_ERR_CERT_UNTRUSTED);
        return 0;
    }
    const PinSet& pins = conn->config->pins();
    // The length test keeps a digest that came out short from equalling a short pin. One match is
    // enough, so a new certificate on the same key still passes through its key pin.
    bool accepted = digests->cert.size() == 64 && digests->cert == pins.cert_pin;
    for (const auto& pin : pins.key_pins) accepted = accepted || digests->spki == pin;
    if (accepted) {
        zm_log::debug("[Security] TLS pin OK for {} (cert {}, spki {})", conn->host, digests->cert,
                      digests->spki);
        return 1;
    }
    zm_log::error("[Security] TLS pin mismatch for {}: cert {} spki {}", conn->host, digests->cert,
                  digests->spki);
    if (conn->pin_mismatch != nullptr) conn->pin_mismatch->store(true);
    X509_STORE_CTX_set_error(store_ctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

}  // namespace

PinSet PinSet::from(const zm_deploy::Deployment& deployment) {
    PinSet pins;
    // Stored without the dot because is_pinned_host strips dots from server_name alone; a dotted
    // host kept here would never match.
    if (auto url = zm_security::url::parse(deployment.api_base_url))
        pins.host = std::string(without_trailing_dots(url->host_text()));
    pins.cert_pin = deployment.cert_pin;
    pins.key_pins = deployment.key_pins;
    return pins;
}

TlsOptions TlsOptions::from(const zm_deploy::Deployment& deployment) {
    TlsOptions options;
    options.pins = PinSet::from(deployment);
    options.root_certificates_pem = deployment.root_certificates_pem;
    return options;
}

// Whole names are compared, ignoring case, so a subdomain does not match; an empty pinned_host
// matches nothing.
bool is_pinned_host(std::string_view server_name, std::string_view pinned_host) {
    server_name = without_trailing_dots(server_name);
    return !pinned_host.empty() && zm_paths::iequals(server_name, pinned_host);
}

std::expected<LeafDigests, std::string> leaf_digests(std::string_view cert_der) {
    const auto* p = reinterpret_cast<const unsigned char*>(cert_der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(cert_der.size()));
    if (cert == nullptr) return std::unexpected("bad certificate encoding");
    unsigned char* spki = nullptr;
    // The key information belongs to cert, which may be freed only once it is encoded.
    const int spki_length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &spki);
    X509_free(cert);
    if (spki_length <= 0) return std::unexpected("bad certificate encoding");
    LeafDigests out{
        sha256_hex(reinterpret_cast<const unsigned char*>(cert_der.data()), cert_der.size()),
        sha256_hex(spki, static_cast<std::size_t>(spki_length))};
    OPENSSL_free(spki);
    return out;
}

std::expected<std::shared_ptr<const TlsConfig>, std::string> TlsConfig::build(TlsOptions options) {
    auto fail = [](const std::string& e) {
        return std::unexpected("TLS configuration error: " + e);
    };
    // Owned from the start, so an early return through fail also frees the store in the
    // destructor.
    std::shared_ptr<TlsConfig> config(new TlsConfig());
    config->pins_ = std::move(options.pins);
    config->store_ = X509_STORE_new();
    if (config->store_ == nullptr) return fail(openssl_error_text());

    // The system's default locations replace the supplied roots here; neither the PEM bundle nor
    // extra_root_certs is read.
    if (options.use_system_verifier) {
        if (X509_STORE_set_default_paths(config->store_) != 1) return fail(openssl_error_text());
        return std::shared_ptr<const TlsConfig>(std::move(config));
    }
    const std::string_view pem = options.root_certificates_pem;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    int roots = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(config->store_, cert) == 1) ++roots;
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the bundle reads as an error
    for (const auto& der : options.extra_root_certs) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        // One undecodable extra root fails the whole build, where the PEM loop just stops at what
        // it cannot read.
        if (cert == nullptr) return fail(openssl_error_text());
        X509_STORE_add_cert(config->store_, cert);
        X509_free(cert);
        ++roots;
    }
    if (roots == 0) return fail("no root certificates");
    return std::shared_ptr<const TlsConfig>(std::move(config));
}

TlsConfig::~TlsConfig() {
    if (store_ != nullptr) X509_STORE_free(store_);
}

void TlsConfig::configure(SSL_CTX* ctx, const std::string& url_host,
                          std::atomic<bool>* pin_mismatch) const {
    const std::string host(without_trailing_dots(url_host));
    // SSL_CTX_set_cert_store takes over a reference; without this extra one, freeing the first
    // SSL_CTX would take away the store that others share.
    X509_STORE_up_ref(store_);
    SSL_CTX_set_cert_store(ctx, store_);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // libcurl checks the name only after the handshake; checking it here makes a
    // wrong name an ordinary verification failure before the pin is looked at.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    // Certificates list addresses and DNS names as separate kinds of entry, so each needs its own
    // check.
    if (is_ip_literal(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
    SSL_CTX_set_ex_data(ctx, context_index(), new ConnectionContext{this, host, pin_mismatch});
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verify_callback);
}

}  // namespace zm_net::tls

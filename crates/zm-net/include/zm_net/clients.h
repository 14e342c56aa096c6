#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "zm_deploy/deployment.h"
#include "zm_net/http.h"

namespace zm_net {

// The core's two HTTP clients over one TLS configuration and one engine:
// `client` follows redirects and decodes gzip (API requests, images, sign-in);
// `raw` does neither (file downloads, skins).
struct HttpClients {
    http::Client client;
    http::Client raw;
    // The deployment's domains that downloads may come from; every download
    // checks its URL against them.
    std::vector<std::string> allowed_download_domains = {};
    // Vendor hosts whose files fall back to the mirror on the API host.
    std::vector<std::string> mirrored_hosts = {};
};

struct HttpClientsOptions {
    std::string user_agent;
    tls::TlsOptions tls;
    std::vector<std::string> connect_to;                // see http::ClientOptions
    std::vector<std::string> allowed_download_domains;  // see HttpClients
    std::vector<std::string> mirrored_hosts;

    // The pins, roots, download domains and mirrored hosts of a deployment.
    static HttpClientsOptions from(const zm_deploy::Deployment& deployment);
};

// Fails with "TLS configuration error: {e}" when the trust store cannot be built.
std::expected<HttpClients, std::string> make_http_clients(std::shared_ptr<http::Engine> engine,
                                                          HttpClientsOptions options);

// The same over a TLS configuration already built (options.tls is not used).
HttpClients make_http_clients(std::shared_ptr<http::Engine> engine,
                              const HttpClientsOptions& options,
                              std::shared_ptr<const tls::TlsConfig> tls);

}  // namespace zm_net

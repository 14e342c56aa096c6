/*
 * Builds the two HTTP clients from a deployment's settings. The options are filled from the
 * deployment, the TLS configuration is built once, and both clients then share it along with the
 * engine, differing only in redirects and gzip.
 */
#include "zm_net/clients.h"

namespace zm_net {

// The user agent and the connect_to entries stay empty here; a caller that wants them sets them
// before making the clients.
HttpClientsOptions HttpClientsOptions::from(const zm_deploy::Deployment& deployment) {
    HttpClientsOptions options;
    options.tls = tls::TlsOptions::from(deployment);
    options.allowed_download_domains = deployment.allowed_download_domains;
    options.mirrored_hosts.assign(deployment.mirrored_hosts.begin(),
                                  deployment.mirrored_hosts.end());
    return options;
}

std::expected<HttpClients, std::string> make_http_clients(std::shared_ptr<http::Engine> engine,
                                                          HttpClientsOptions options) {
    auto tls = tls::TlsConfig::build(std::move(options.tls));
    if (!tls) return std::unexpected(tls.error());
    // options.tls has been moved from by now, which is fine because this overload reads only the
    // other fields.
    return make_http_clients(std::move(engine), options, std::move(*tls));
}

HttpClients make_http_clients(std::shared_ptr<http::Engine> engine,
                              const HttpClientsOptions& options,
                              std::shared_ptr<const tls::TlsConfig> tls) {
    http::ClientOptions client_options;
    client_options.user_agent = options.user_agent;
    client_options.connect_to = options.connect_to;
    // Copied before the two flags are switched on, so the raw client keeps both off. Taking the
    // copy later would make downloads follow redirects and accept gzip.
    http::ClientOptions raw_options = client_options;
    client_options.follow_redirects = true;
    client_options.accept_gzip = true;
    return HttpClients{http::Client(engine, std::move(client_options), tls),
                       http::Client(engine, std::move(raw_options), tls),
                       options.allowed_download_domains, options.mirrored_hosts};
}

}  // namespace zm_net

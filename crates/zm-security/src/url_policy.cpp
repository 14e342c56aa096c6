#include "zm_security/url_policy.h"

#include <fmt/format.h>

#include <algorithm>

#include "zm_paths/text.h"

namespace zm_security {

std::string UrlPolicyError::display() const {
    if (const auto* insecure = std::get_if<InsecureScheme>(&reason)) {
        return fmt::format("Отказ в загрузке по небезопасному протоколу {}: {}", insecure->scheme,
                           insecure->url);
    }
    if (const auto* untrusted = std::get_if<UntrustedHost>(&reason)) {
        return fmt::format("Отказ в загрузке с недоверенного хоста {}: {}", untrusted->host,
                           untrusted->url);
    }
    return "Invalid URL";
}

namespace {

bool is_loopback(std::string_view host) {
    return std::ranges::find(kLoopbackHosts, host) != kLoopbackHosts.end();
}

// The domain itself or a sub-domain of it at any depth; "evilzelmora.test"
// is a different name from "zelmora.test". The host is lower-case already;
// a configured domain may not be.
bool within_domain(std::string_view host, std::string_view domain) {
    if (domain.empty() || host.size() < domain.size()) return false;
    const std::string_view tail = host.substr(host.size() - domain.size());
    if (!zm_paths::iequals(tail, domain)) return false;
    return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::expected<url::Url, UrlPolicyError> check_download_url(
    std::string_view url, std::span<const std::string> allowed_domains) {
    auto parsed = url::parse(url);
    if (!parsed) return std::unexpected(UrlPolicyError{UrlPolicyError::InvalidUrl{}});

    // The parser has already lower-cased the domain and normalised IP addresses.
    const std::string host = parsed->host_text();
    const std::string_view scheme = parsed->scheme();
    // Plain HTTP is judged on the host exactly as written: "localhost." is no loopback name here.
    if (scheme != "https" && !(scheme == "http" && is_loopback(host))) {
        return std::unexpected(
            UrlPolicyError{UrlPolicyError::InsecureScheme{std::string(scheme), std::string(url)}});
    }

    std::string_view bare = host;
    if (bare.ends_with('.')) bare.remove_suffix(1);
    const bool trusted =
        is_loopback(bare) || std::ranges::any_of(allowed_domains, [&](const std::string& domain) {
            return within_domain(bare, domain);
        });
    if (!trusted) {
        return std::unexpected(
            UrlPolicyError{UrlPolicyError::UntrustedHost{host, std::string(url)}});
    }
    return std::move(*parsed);
}

}  // namespace zm_security

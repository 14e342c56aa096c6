// The URL parser and the download URL policy: a parsed URL serialises to a
// text that parses to the same URL, and the policy lets through only HTTPS (or
// plain HTTP to a loopback host) to a host within the domains it was given.
#include <algorithm>
#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "zm_security/url.h"
#include "zm_security/url_policy.h"

namespace {

namespace url = zm_security::url;

constexpr std::array<std::string_view, 4> kDomains = {"zelmora.test", "files.vendor.test",
                                                      "xn--80ak6aa92e.test", "maven.loader.test"};
constexpr std::array<std::string_view, 4> kLoopback = {"127.0.0.1", "::1", "[::1]", "localhost"};

// --- The library calls ---------------------------------------------------------

std::expected<url::Url, url::UrlParseError> parse(std::string_view text) {
    return url::parse(text);
}

std::expected<url::Url, zm_security::UrlPolicyError> check(std::string_view text) {
    static const std::vector<std::string> domains(kDomains.begin(), kDomains.end());
    return zm_security::check_download_url(text, domains);
}

// -------------------------------------------------------------------------------

bool same_url(const url::Url& a, const url::Url& b) {
    return a.href() == b.href() && a.scheme() == b.scheme() && a.username() == b.username() &&
           a.password() == b.password() && a.host() == b.host() && a.port() == b.port() &&
           a.path() == b.path() && a.has_opaque_path() == b.has_opaque_path() &&
           a.path_segments() == b.path_segments() && a.query() == b.query() &&
           a.fragment() == b.fragment();
}

// The host as a client reading the serialised text would find it: after
// "//", before the path, query or fragment, after the last "@", before a port.
std::string host_in_href(std::string_view href) {
    const auto start = href.find("//");
    if (start == std::string_view::npos) return {};
    std::string_view authority = href.substr(start + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('['))
        return std::string(authority.substr(0, authority.find(']') + 1));
    return std::string(authority.substr(0, authority.find(':')));
}

bool is_loopback(std::string_view host) {
    return std::ranges::find(kLoopback, host) != kLoopback.end();
}

bool within_allowed(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (is_loopback(host)) return true;
    // Any sub-domain ends with "." and the domain; ".zelmora.test" (an empty
    // label, which no resolver accepts) counts as one too.
    return std::ranges::any_of(kDomains, [&](std::string_view domain) {
        return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                                  host[host.size() - domain.size() - 1] == '.');
    });
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zm_fuzz::as_text(data, size);
    const auto parsed = parse(text);
    if (parsed) {
        const auto again = parse(parsed->href());
        ZM_FUZZ_CHECK(again.has_value(), "a serialised URL does not parse");
        ZM_FUZZ_CHECK(same_url(*parsed, *again), "a serialised URL parses to another URL");
        ZM_FUZZ_CHECK(again->href() == parsed->href(), "serialisation is not a fixed point");
        if (parsed->is_special() && parsed->scheme() != "file") {
            ZM_FUZZ_CHECK(host_in_href(parsed->href()) == parsed->host_text(),
                          "the serialised text names another host");
        }
    }

    const auto verdict = check(text);
    if (!verdict) {
        const auto& reason = verdict.error().reason;
        ZM_FUZZ_CHECK(parsed.has_value() ==
                          !std::holds_alternative<zm_security::UrlPolicyError::InvalidUrl>(reason),
                      "the policy and the parser disagree on validity");
        if (const auto* insecure =
                std::get_if<zm_security::UrlPolicyError::InsecureScheme>(&reason)) {
            ZM_FUZZ_CHECK(insecure->url == text, "the refusal does not quote the text as given");
        }
        if (const auto* untrusted =
                std::get_if<zm_security::UrlPolicyError::UntrustedHost>(&reason)) {
            ZM_FUZZ_CHECK(untrusted->url == text, "the refusal does not quote the text as given");
        }
        return 0;
    }

    ZM_FUZZ_CHECK(parsed.has_value() && verdict->href() == parsed->href(),
                  "the policy passed another URL than the parser reads");
    const std::string host = verdict->host_text();
    ZM_FUZZ_CHECK(
        verdict->scheme() == "https" || (verdict->scheme() == "http" && is_loopback(host)),
        "the policy passed an insecure scheme");
    ZM_FUZZ_CHECK(within_allowed(host), "the policy passed a host outside the allowed domains");
    ZM_FUZZ_CHECK(within_allowed(host_in_href(verdict->href())),
                  "the text to fetch names a host outside the allowed domains");
    // The text that will be fetched passes the policy on its own.
    ZM_FUZZ_CHECK(check(verdict->href()).has_value(), "the passed URL's own text is refused");
    return 0;
}

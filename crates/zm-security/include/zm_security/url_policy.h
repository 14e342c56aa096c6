#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "zm_security/url.h"

namespace zm_security {

// Why a URL from a signed document may not be fetched.
struct UrlPolicyError {
    struct InvalidUrl {
        bool operator==(const InvalidUrl&) const = default;
    };
    // Anything but HTTPS, except plain HTTP to a loopback host.
    struct InsecureScheme {
        std::string scheme;
        std::string url;  // the text as the check received it
        bool operator==(const InsecureScheme&) const = default;
    };
    // A host outside the allowed domains and the loopback names.
    struct UntrustedHost {
        std::string host;  // serialised, with a trailing dot if it had one
        std::string url;   // the text as the check received it
        bool operator==(const UntrustedHost&) const = default;
    };

    using Reason = std::variant<InvalidUrl, InsecureScheme, UntrustedHost>;

    Reason reason;

    std::string display() const;
    bool operator==(const UrlPolicyError&) const = default;
};

// Hosts that plain HTTP may reach: local test and development servers.
inline constexpr std::array<std::string_view, 4> kLoopbackHosts = {"127.0.0.1", "::1", "[::1]",
                                                                   "localhost"};

// Decides whether the download engine may fetch `url`: HTTPS to one of the
// deployment's allowed domains (lower-case ASCII) or any of their sub-domains,
// or to a loopback host; plain HTTP to a loopback host only. Gives the parsed
// URL: request its href(), which is what was checked, never the original text
// (another parser may read a host out of it differently, e.g. around a backslash).
std::expected<url::Url, UrlPolicyError> check_download_url(
    std::string_view url, std::span<const std::string> allowed_domains);

}  // namespace zm_security

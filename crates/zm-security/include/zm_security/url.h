#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Absolute URLs parsed and serialised the way browsers do (the WHATWG URL
// Standard), so that what the policy checks is exactly what the HTTP client fetches.
namespace zm_security::url {

// Why a text is not an absolute URL.
struct UrlParseError {
    enum class Kind : std::uint8_t {
        MissingScheme,  // no "scheme:" in front (a relative reference)
        MissingHost,    // a special scheme, or credentials or a port, without a host
        InvalidPort,    // not digits, or above 65535
        InvalidDomain,  // IDNA refused it, or it holds a forbidden code point
        InvalidHost,    // an opaque host with a forbidden code point
        InvalidIpv4,    // ends in a number but is no IPv4 address
        InvalidIpv6,    // bracketed but no IPv6 address
    };

    Kind kind;

    std::string display() const;
    bool operator==(const UrlParseError&) const = default;
};

// The host kinds a URL can have. NoHost is the null host ("mailto:x");
// EmptyHost is the empty host of "file:///x".
struct NoHost {
    bool operator==(const NoHost&) const = default;
};
struct Domain {
    std::string name;  // lower-case ASCII, international labels in their "xn--" form
    bool operator==(const Domain&) const = default;
};
struct Ipv4Address {
    std::uint32_t value;
    bool operator==(const Ipv4Address&) const = default;
};
struct Ipv6Address {
    std::array<std::uint16_t, 8> pieces;
    bool operator==(const Ipv6Address&) const = default;
};
struct OpaqueHost {
    std::string text;  // percent-encoded; only non-special schemes have these
    bool operator==(const OpaqueHost&) const = default;
};
struct EmptyHost {
    bool operator==(const EmptyHost&) const = default;
};

using Host = std::variant<NoHost, Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// A parsed URL. Every component is already in its serialised (ASCII) form.
class Url {
  public:
    struct Parts {
        std::string scheme;
        std::string username;
        std::string password;
        Host host;
        std::optional<std::uint16_t> port;
        // Either an opaque path ("mailto:x" has "x") or a list of segments.
        std::optional<std::string> opaque_path;
        std::vector<std::string> segments;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };

    explicit Url(Parts parts);

    std::string_view scheme() const { return parts_.scheme; }
    std::string_view username() const { return parts_.username; }
    std::string_view password() const { return parts_.password; }
    const Host& host() const { return parts_.host; }
    // The serialised host: a domain, dotted IPv4, "[v6]", an opaque host, or "" without one.
    std::string host_text() const;
    // Absent when the URL has none or names its scheme's default port.
    std::optional<std::uint16_t> port() const { return parts_.port; }
    // The serialised path: "/a/b" for segments, the text itself for an opaque path.
    std::string path() const;
    bool has_opaque_path() const { return parts_.opaque_path.has_value(); }
    const std::vector<std::string>& path_segments() const { return parts_.segments; }
    // Absent when the URL has no "?" (or "#"); present and empty for a bare one.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    bool is_special() const;

    // The whole URL serialised; the text handed to the HTTP client.
    const std::string& href() const { return href_; }

  private:
    Parts parts_;
    std::string href_;
};

// Whether the scheme is one of ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme (none for file and non-special schemes).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute URL (there is no base URL to resolve against).
std::expected<Url, UrlParseError> parse(std::string_view input);

}  // namespace zm_security::url

#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "zm_security/url.h"

// Host parsing and serialising for URLs: domains through IDNA (UTS #46),
// IPv4 in all its historic number forms, bracketed IPv6, opaque hosts.
namespace zm_security::url {

// Parses the host part of a URL. Special schemes parse domains and IP
// addresses; other schemes (`is_opaque`) keep an opaque host.
std::expected<Host, UrlParseError> parse_host(std::string_view input, bool is_opaque);

// A Unicode domain to its ASCII form: the all-ASCII case is lower-cased,
// anything else goes through UTS #46 ToASCII with the browser options.
std::expected<std::string, UrlParseError> domain_to_ascii(std::string_view domain);

std::string serialize_ipv4(Ipv4Address address);
// Lower-case hex, the longest run of two or more zero pieces compressed to "::".
std::string serialize_ipv6(const Ipv6Address& address);
// IPv6 in brackets; no host gives "".
std::string serialize_host(const Host& host);

}  // namespace zm_security::url

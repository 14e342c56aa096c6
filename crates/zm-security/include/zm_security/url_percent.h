#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Percent-encoding of URL components. Each set includes every non-ASCII byte,
// so encoding UTF-8 byte by byte equals encoding it code point by code point.
namespace zm_security::url {

enum class EncodeSet : std::uint8_t {
    C0Control,     // C0 controls and everything above "~"
    Fragment,      // + space " < > `
    Query,         // C0Control + space " # < >
    SpecialQuery,  // Query + '
    Path,          // Query + ? ^ ` { }
    Userinfo,      // Path + / : ; = @ [ \ ] |
    Component,     // Userinfo + $ % & + ,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the bytes to `out`, each byte of the set written as "%XX".
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);

std::string percent_encode(std::string_view bytes, EncodeSet set);

// Replaces every "%" followed by two hex digits with that byte; other "%" stay.
std::string percent_decode(std::string_view text);

}  // namespace zm_security::url

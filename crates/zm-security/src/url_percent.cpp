/*
 * Percent-encodes and decodes single bytes for the URL code. percent_encode and
 * percent_encode_append ask in_encode_set about each byte, and the chosen EncodeSet decides which
 * printable characters are escaped. percent_decode reverses this in one pass and leaves malformed
 * escapes as they are.
 */
#include "zm_security/url_percent.h"

#include "zm_paths/text.h"

namespace zm_security::url {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool in_query_extras(unsigned char b) {
    return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_extras(unsigned char b) {
    return in_query_extras(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

bool in_userinfo_extras(unsigned char b) {
    return in_path_extras(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
           (b >= '[' && b <= '^') || b == '|';
}

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) {
    // Control bytes, 0x7F and all non-ASCII bytes are escaped in each set, so encoded output is
    // pure printable ASCII.
    if (b < 0x20 || b > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            // Written out separately because it has '`' but lacks '#', so it does not extend the
            // query set.
            return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case EncodeSet::Query:
            return in_query_extras(b);
        case EncodeSet::SpecialQuery:
            return in_query_extras(b) || b == '\'';
        case EncodeSet::Path:
            return in_path_extras(b);
        case EncodeSet::Userinfo:
            return in_userinfo_extras(b);
        case EncodeSet::Component:
            // The range '$' to '&' includes '%'. Component is the one set that escapes it, so text
            // holding a literal "%41" survives a later decode; the other sets keep existing
            // escapes.
            return in_userinfo_extras(b) || (b >= '$' && b <= '&') || b == '+' || b == ',';
    }
    return true;
}

// Adds to what out already holds. The bytes must not be a view of out, whose buffer may move as it
// grows. The byte 0xE9 becomes "%E9".
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (!in_encode_set(b, set)) {
            out.push_back(ch);
            continue;
        }
        out.push_back('%');
        out.push_back(kUpperHex[b >> 4]);
        out.push_back(kUpperHex[b & 0x0F]);
    }
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
    std::string out;
    out.reserve(bytes.size());
    percent_encode_append(out, bytes, set);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex. "100%", "%4" and "%zz" therefore pass through
        // unchanged, as does '+'.
        if (text[i] == '%' && i + 2 < text.size() && zm_paths::hex_digit_value(text[i + 1]) >= 0 &&
            zm_paths::hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(zm_paths::hex_digit_value(text[i + 1]) * 16 +
                                            zm_paths::hex_digit_value(text[i + 2])));
            // Skips the digits so that decoded output is not read again: "%2541" yields "%41", not
            // "A".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace zm_security::url

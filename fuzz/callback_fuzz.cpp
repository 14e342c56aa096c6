// The sign-in listener's reading of a request: any local process can connect
// to it. The request line splits into method and target as sent; every query
// value comes out as valid UTF-8, escapes for the result page so that it adds
// no markup and unescapes back, and a value encoded as a browser encodes it
// decodes to what was encoded.
#include <array>
#include <string>
#include <string_view>

#include "callback_request.h"
#include "fuzz_target.h"
#include "zm_paths/text.h"

namespace {

namespace detail = zm_auth::detail;

// --- The library calls ---------------------------------------------------------

std::optional<detail::HttpRequestHead> parse_head(std::string_view head) {
    return detail::parse_request_head(head);
}
std::optional<std::string> param(std::string_view target, std::string_view key) {
    return detail::query_param(target, key);
}
std::string escape(std::string_view text) {
    return detail::escape_html(text);
}

// -------------------------------------------------------------------------------

constexpr std::array<std::string_view, 5> kEntities = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
constexpr std::string_view kEntityChars = "&<>\"'";

std::string unescape(std::string_view html) {
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        bool matched = false;
        for (std::size_t k = 0; k < kEntities.size() && !matched; ++k) {
            if (html.substr(i).starts_with(kEntities[k])) {
                out += kEntityChars[k];
                i += kEntities[k].size();
                matched = true;
            }
        }
        if (!matched) out += html[i++];
    }
    return out;
}

// As a browser writes a form value: unreserved bytes kept, a space as "+",
// everything else as %XX (upper- or lower-case hex, by the first byte).
std::string form_encode(std::string_view value, bool lower_hex) {
    const char* digits = lower_hex ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

void check_value(const std::string& value) {
    ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(value), "a query value is not valid UTF-8");
    const std::string html = escape(value);
    ZM_FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos,
                  "the escaped text still holds markup characters");
    for (std::size_t at = html.find('&'); at != std::string::npos; at = html.find('&', at + 1)) {
        bool entity = false;
        for (auto e : kEntities) entity = entity || html.substr(at).starts_with(e);
        ZM_FUZZ_CHECK(entity, "an ampersand of the escaped text begins no entity");
    }
    ZM_FUZZ_CHECK(unescape(html) == value, "the escaped text does not unescape to the value");
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zm_fuzz::as_text(data, size);

    // The head as the listener hands it over: the bytes before the blank line.
    const std::string_view head = text.substr(0, text.find("\r\n\r\n"));
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const auto parsed = parse_head(head);
    if (parsed) {
        ZM_FUZZ_CHECK(parsed->method.find(' ') == std::string::npos, "the method holds a space");
        ZM_FUZZ_CHECK(parsed->target.find(' ') == std::string::npos, "the target holds a space");
        ZM_FUZZ_CHECK(line.starts_with(parsed->method + ' ' + parsed->target + ' '),
                      "method and target are not the request line's first two words");
    } else {
        ZM_FUZZ_CHECK(line.find(' ') == std::string_view::npos ||
                          line.find(' ', line.find(' ') + 1) == std::string_view::npos,
                      "a line with three words was refused");
    }

    // The lookups the callback makes, on the target or on the raw text.
    const std::string target = parsed ? parsed->target : std::string(text);
    for (std::string_view key : {"code", "state", "error"}) {
        if (auto value = param(target, key)) check_value(*value);
    }

    // Any bytes, encoded as a browser encodes a value, come back as sent
    // (invalid UTF-8 replaced); only the first of two occurrences counts, and
    // an encoded name matches too.
    const bool lower = size > 0 && (data[0] & 1);
    const std::string expected = zm_paths::utf8_lossy(text);
    const std::string encoded = "/?state=s&c%6Fde=" + form_encode(text, lower) + "&code=second#x";
    const auto decoded = param(encoded, "code");
    ZM_FUZZ_CHECK(decoded.has_value(), "an encoded code was not found");
    ZM_FUZZ_CHECK(*decoded == expected, "an encoded value does not decode to what was sent");
    return 0;
}

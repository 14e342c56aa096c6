/*
 * Takes apart the text of a browser request and prepares text for the page sent back. A request
 * head yields its target, and the target yields decoded query values. Malformed input gives
 * nothing or is kept literally.
 */
#include "callback_request.h"

#include "zm_paths/text.h"

namespace zm_auth::detail {

namespace {

// An escape that is cut short or not hexadecimal stays as it is, so "%4" remains "%4".
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && zm_paths::hex_digit_value(text[i + 1]) >= 0 &&
                   zm_paths::hex_digit_value(text[i + 2]) >= 0) {
            out += static_cast<char>(zm_paths::hex_digit_value(text[i + 1]) * 16 +
                                     zm_paths::hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // UTF-8 is repaired after the whole text is decoded, because one character may span several
    // escapes, as in "%D0%9F".
    return zm_paths::utf8_lossy(out);
}

}  // namespace

std::optional<HttpRequestHead> parse_request_head(std::string_view head) {
    // Without a line break, find gives npos and the whole head is taken as the line.
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    return HttpRequestHead{std::string(line.substr(0, first)),
                           std::string(line.substr(first + 1, second - first - 1))};
}

std::optional<std::string> query_param(std::string_view target, std::string_view key) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    // A fragment must go first, or it would stick to the last value.
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const std::string name = form_decode(pair.substr(0, eq));
        // Names are compared after decoding, so "c%6Fde" matches "code".
        if (name != key) continue;
        // A name without "=" is present with an empty value, unlike a missing one.
        return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

// One pass over the input, so the "&" of an entity just written is not escaped again.
std::string escape_html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace zm_auth::detail

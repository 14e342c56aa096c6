/*
 * Walks UTF-8 text character by character, replaces paired markers and strips markers at line
 * starts. The pair scan writes into the caller's buffer, so the HTML passes can reuse two buffers,
 * and replace_inline_pairs wraps it for callers that want a new string. White space is found by
 * decoding one character and asking is_js_whitespace.
 */
#include <cstdint>

#include "markdown/passes.h"
#include "markdown/text_scan.h"
#include "zm_logic/markdown.h"
#include "zm_logic/text.h"

namespace zm_logic::markdown {

// A stray continuation byte (0x80 to 0xBF) counts as one character, and so does a position at or
// past the end, so a loop that adds the result to pos moves forward.
std::size_t char_len_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 1;
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    // Never past the end, even for a cut sequence.
    return length <= text.size() - pos ? length : text.size() - pos;
}

namespace {

// The code point at pos when it is well-formed UTF-8, else U+FFFD; never white space then.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t length) {
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    if (length == 1) return lead < 0x80 ? lead : U'\uFFFD';
    // The shift leaves the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. E2
    // 80 A8 goes 0x02, 0x80, 0x2028.
    char32_t c = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return U'\uFFFD';
        c = (c << 6) | (next & 0x3Fu);
    }
    return c;
}

}  // namespace

// Returns pos itself when no white space stands there; url_body_end and strip_line_prefix use that
// as their test.
std::size_t skip_js_whitespace(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const std::size_t length = char_len_at(text, pos);
        if (!is_js_whitespace(code_point_at(text, pos, length))) break;
        pos += length;
    }
    return pos < text.size() ? pos : text.size();
}

std::string replace_inline_pairs(std::string_view text, std::string_view marker,
                                 std::string_view open, std::string_view close) {
    std::string out;
    passes::inline_pairs(text, marker, open, close, out);
    return out;
}

void passes::inline_pairs(std::string_view text, std::string_view marker, std::string_view open,
                          std::string_view close, std::string& out) {
    // `text` must not be a view into `out`, which is cleared before the first read.
    out.clear();
    // front() below needs a non-empty marker, so an empty one just copies the text through.
    if (marker.empty()) {
        out.append(text);
        return;
    }
    out.reserve(text.size() + text.size() / 4);
    const char first = marker.front();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Text without the marker's first byte is copied as it is.
        const std::size_t next = text.find(first, pos);
        if (next != pos) {
            const std::size_t end = next == scan::npos ? text.size() : next;
            out.append(text.substr(pos, end - pos));
            pos = end;
            continue;
        }
        if (scan::starts_at(text, pos, marker)) {
            // The partner is the first marker before the line ends; the search
            // stops at whichever comes first, so a line of pairs stays linear.
            const std::size_t inner = pos + marker.size();
            std::size_t k = inner;
            while (k < text.size() && !(text[k] == first && scan::starts_at(text, k, marker)) &&
                   scan::line_terminator_at(text, k) == 0) {
                ++k;
            }
            // The loop also stops at a line terminator or the text's end, so the marker is tested
            // again. Adjacent markers pair too: "****" with marker "**" gives open and close with
            // nothing between.
            if (k < text.size() && text[k] == first && scan::starts_at(text, k, marker)) {
                out.append(open);
                out.append(text.substr(inner, k - inner));
                out.append(close);
                pos = k + marker.size();
                continue;
            }
        }
        const std::size_t length = char_len_at(text, pos);
        out.append(text.substr(pos, length));
        pos += length;
    }
}

std::string strip_line_prefix(std::string_view text, std::string_view marker) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The line start is judged on the input, not the output: "# # a" with marker "#" loses
        // only its first "#".
        if (!marker.empty() && scan::at_line_start(text, pos) &&
            scan::starts_at(text, pos, marker)) {
            const std::size_t after = pos + marker.size();
            const std::size_t end = skip_js_whitespace(text, after);
            // At least one white-space character must follow, so "#tag" stays. The skipped run may
            // hold line ends: "#", LF, "a" becomes "a".
            if (end > after) {
                pos = end;
                continue;
            }
        }
        const std::size_t length = char_len_at(text, pos);
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

}  // namespace zm_logic::markdown

/*
 * Turns markdown into HTML, or into plain text, by sending the whole string through a chain of
 * small passes that each build a new string from the last one's result. The passes share no state,
 * so their order carries the meaning: characters are escaped first, two-character markers are
 * consumed before one-character ones, and line breaks stay raw until the passes that work line by
 * line have run. The last steps then tidy the breaks around block tags. The byte helpers at the
 * top decide what one character, one line end and one run of white space are for the passes that
 * use them.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zm_logic/text.h"

// The markdown dialect written as literally as its rules read: every search
// looks where the rule says (the rest of the line, the rest of the text), one
// pass after another, with no shortcut. Slow on purpose; the production code
// must give the same bytes. Shared by the tests and the benchmark.
namespace zm_logic::markdown::oracle {

// Takes the length from the lead byte alone. A stray continuation byte counts as 1, and a sequence
// cut off by the end of the text is capped to the bytes left, so stepping by this length from
// inside the text never lands past its end.
inline std::size_t char_len(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 1;
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return n > s.size() - i ? s.size() - i : n;
}

// Needs i < s.size(). A stray byte or a broken sequence gives U+FFFD, which is neither white space
// nor a line end, so such bytes pass as text.
inline char32_t char_at(std::string_view s, std::size_t i) {
    const std::size_t n = char_len(s, i);
    const auto b = static_cast<unsigned char>(s[i]);
    if (n == 1) return b < 0x80 ? b : 0xFFFD;
    // The shift keeps the payload bits of the lead byte. For "€" (E2 82 AC) n is 3 and the mask
    // 0x0F: 2, then 0x82, then 0x20AC.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (t & 0x3F);
    }
    return c;
}

// CR and LF count separately, so a CR LF pair ends two lines, the second of them empty.
inline bool is_terminator(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029';
}

// i may equal s.size(), where only an empty p matches; a larger i makes substr throw.
inline bool rest_starts_with(std::string_view s, std::size_t i, std::string_view p) {
    return s.substr(i).substr(0, p.size()) == p;
}

// Line terminators are JS white space too, so this can run over several line ends.
inline std::size_t skip_ws(std::string_view s, std::size_t i) {
    while (i < s.size() && is_js_whitespace(char_at(s, i))) i += char_len(s, i);
    return i;
}

// Splits at every line terminator, keeping the terminators.
struct Line {
    std::string text;
    std::string terminator;  // empty for the last line
};
inline std::vector<Line> split_lines(std::string_view s) {
    // Starting with one line means empty text gives one empty line, and text that ends in a
    // terminator gives an empty last line. Joining the parts restores the input.
    std::vector<Line> lines(1);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = char_len(s, i);
        if (is_terminator(char_at(s, i))) {
            lines.back().terminator = std::string(s.substr(i, n));
            lines.emplace_back();
        } else {
            lines.back().text += s.substr(i, n);
        }
        i += n;
    }
    return lines;
}

// The rule sees the line without its terminator, so tags it puts around the line close before the
// break.
template <class F>
std::string line_pass(std::string_view s, F rule) {
    std::string out;
    for (const Line& line : split_lines(s)) out += rule(line.text) + line.terminator;
    return out;
}

// Inserted text is not scanned again. An empty "from" would match without moving i, so the loop
// would not end.
inline std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (rest_starts_with(s, i, from)) {
            out += to;
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Joins each marker with the nearest same marker later on its line. The text between is copied
// unchanged and the scan resumes after the closing marker, so that one cannot open another pair.
inline std::string pairs(std::string_view s, std::string_view marker, std::string_view open,
                         std::string_view close) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (rest_starts_with(s, i, marker)) {
            // The rest of the line, found first, then searched.
            std::size_t end = i + marker.size();
            while (end < s.size() && !is_terminator(char_at(s, end))) end += char_len(s, end);
            const std::string_view rest = s.substr(i + marker.size(), end - i - marker.size());
            const std::size_t k = rest.find(marker);
            // k may be 0: two markers side by side form an empty pair.
            if (k != std::string_view::npos) {
                out += std::string(open) + std::string(rest.substr(0, k)) + std::string(close);
                i += marker.size() + k + marker.size();
                continue;
            }
        }
        // Without a partner only one character is copied, so a longer marker is tried again one
        // character further on.
        const std::size_t n = char_len(s, i);
        out += s.substr(i, n);
        i += n;
    }
    return out;
}

// Drops the marker and the white space after it at a line start. That white space may include line
// ends, after which the next marker counts as well: "# \n# a" gives "a", but "# # a" gives "# a".
inline std::string line_prefix(std::string_view s, std::string_view marker) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        bool line_start = i == 0;
        if (!line_start) {
            // Look back for the character before i.
            std::size_t j = i - 1;
            while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
            line_start = is_terminator(char_at(s, j));
        }
        if (line_start && rest_starts_with(s, i, marker)) {
            const std::size_t e = skip_ws(s, i + marker.size());
            // At least one white space character must follow, so "#tag" and a marker that ends the
            // text stay.
            if (e > i + marker.size()) {
                i = e;
                continue;
            }
        }
        const std::size_t n = char_len(s, i);
        out += s.substr(i, n);
        i += n;
    }
    return out;
}

// Inserts both parts as they are; markdown_to_html has escaped them before. bare_urls recognises
// finished links by the exact characters that stand here before the URL and before the text, so a
// change to this format must be matched there.
inline std::string link_element(std::string_view url, std::string_view text) {
    return "<a href=\"" + std::string(url) + "\" target=\"_blank\" rel=\"noopener\">" +
           std::string(text) + "</a>";
}

inline std::string links(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '[') {
            const std::size_t close = s.find(']', i + 1);
            if (close != std::string_view::npos && close != i + 1 && close + 1 < s.size() &&
                s[close + 1] == '(') {
                const std::size_t url = close + 2;
                std::size_t scheme = 0;
                if (rest_starts_with(s, url, "https://")) {
                    scheme = 8;
                } else if (rest_starts_with(s, url, "http://")) {
                    scheme = 7;
                }
                if (scheme != 0) {
                    const std::size_t paren = s.find(')', url + scheme);
                    if (paren != std::string_view::npos && paren != url + scheme) {
                        out += link_element(s.substr(url, paren - url),
                                            s.substr(i + 1, close - i - 1));
                        i = paren + 1;
                        continue;
                    }
                }
            }
        }
        out += s[i++];
    }
    return out;
}

inline std::string bare_urls(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t scheme = 0;
        if (rest_starts_with(s, i, "https://")) {
            scheme = 8;
        } else if (rest_starts_with(s, i, "http://")) {
            scheme = 7;
        }
        // Skips a URL that is already the target or the start of the text of a link made by
        // links(). Quotes in the input are "&quot;" by now, so these sequences come from generated
        // tags.
        const bool excluded =
            (i >= 2 && s.substr(i - 2, 2) == "\">") || (i >= 6 && s.substr(i - 6, 6) == "href=\"");
        if (scheme != 0 && !excluded) {
            std::size_t e = i + scheme;
            while (e < s.size()) {
                const char32_t c = char_at(s, e);
                if (is_js_whitespace(c) || c == U'"' || c == U'<' || c == U'>') break;
                e += char_len(s, e);
            }
            if (e > i + scheme) {
                out += link_element(s.substr(i, e - i), s.substr(i, e - i));
                i = e;
                continue;
            }
        }
        const std::size_t n = char_len(s, i);
        out += s.substr(i, n);
        i += n;
    }
    return out;
}

// Splits at LF only and drops one CR before it. Each width on the stack stands for an open <ul>
// with an open <li>, and buffer collects the HTML of one run of items. "- a\n  - b\n- c" has
// widths 0, 2, 0 and gives "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>".
inline std::string lists(std::string_view s) {
    std::vector<std::string> lines;
    std::string piece;
    for (const char c : s) {
        if (c == '\n') {
            lines.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    lines.push_back(piece);
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    std::vector<std::string> out;
    std::vector<std::size_t> stack;
    std::string buffer;
    // A finished run becomes a single output line, so no newline, and later no "<br>", falls
    // between its items. An empty buffer adds nothing, which keeps plain lines from gaining blank
    // ones.
    const auto close_run = [&] {
        while (!stack.empty()) {
            buffer += "</li></ul>";
            stack.pop_back();
        }
        if (!buffer.empty()) out.push_back(buffer);
        buffer.clear();
    };
    for (const std::string& line : lines) {
        std::size_t i = 0;
        std::size_t width = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            width += line[i++] == '\t' ? 2 : 1;
        bool item = i < line.size() && (line[i] == '-' || line[i] == '*');
        std::string content;
        if (item) {
            std::size_t j = i + 1;
            while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
            // The bullet needs a space or tab after it: "-a" is text, while "- " is an item with
            // no content.
            item = j > i + 1;
            content = line.substr(j);
            // Another line terminator left inside the content makes the whole line ordinary text.
            for (std::size_t k = 0; item && k < content.size(); k += char_len(content, k)) {
                const char32_t c = char_at(content, k);
                if (c == U'\r' || c == U'\u2028' || c == U'\u2029') item = false;
            }
        }
        if (!item) {
            close_run();
            out.push_back(line);
        } else if (stack.empty() || width > stack.back()) {
            buffer += "<ul>";
            stack.push_back(width);
            buffer += "<li>" + content;
        } else {
            // The outermost level is kept, so an item indented less than the first one still joins
            // its list. With widths 0, 4, 2 the level of 4 closes and the third item continues the
            // level of 0.
            while (stack.size() >= 2 && stack.back() > width) {
                buffer += "</li></ul>";
                stack.pop_back();
            }
            buffer += "</li><li>" + content;
        }
    }
    close_run();
    std::string joined;
    for (std::size_t k = 0; k < out.size(); ++k) joined += (k > 0 ? "\n" : "") + out[k];
    return joined;
}

// "<br>" and the white space after it, repeated while another "<br>" follows.
inline std::size_t break_run_end(std::string_view s, std::size_t i, std::size_t& count) {
    // Callers check for a "<br>" at i first, so they get a count of at least 1 and an end beyond
    // i, and their loops move on.
    count = 0;
    while (rest_starts_with(s, i, "<br>")) {
        i = skip_ws(s, i + 4);
        ++count;
    }
    return i;
}

// Drops a whole run of breaks when a block's opening tag follows and copies it unchanged
// otherwise. A tag typed by the user cannot match, because its "<" was escaped.
inline std::string no_break_before_block(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (rest_starts_with(s, i, "<br>")) {
            std::size_t count = 0;
            const std::size_t e = break_run_end(s, i, count);
            bool block = false;
            for (const char* tag : {"<h1>", "<h2>", "<h3>", "<ul>", "<blockquote>"}) {
                block = block || rest_starts_with(s, e, tag);
            }
            if (!block) out += s.substr(i, e - i);
            i = e;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// After a closing block tag, removes each "<br>" with the white space before it. White space that
// no "<br>" follows stays: "</h1> <br> x" gives "</h1> x".
inline std::string no_break_after_block(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        bool copied = false;
        for (const std::string_view tag : {"</h1>", "</h2>", "</h3>", "</ul>", "</blockquote>"}) {
            if (rest_starts_with(s, i, tag)) {
                out += tag;
                i += tag.size();
                copied = true;
                break;
            }
        }
        if (!copied) {
            out += s[i++];
            continue;
        }
        while (rest_starts_with(s, skip_ws(s, i), "<br>")) i = skip_ws(s, i) + 4;
    }
    return out;
}

// Two or more breaks become one and lose the white space among and after them: "a<br> <br> b"
// gives "a<br>b". A single break keeps what follows it.
inline std::string collapse(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (rest_starts_with(s, i, "<br>")) {
            std::size_t count = 0;
            const std::size_t e = break_run_end(s, i, count);
            out += count >= 2 ? std::string("<br>") : std::string(s.substr(i, e - i));
            i = e;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The space in the prefix keeps the levels apart: "## x" does not start with "# ".
inline std::string heading_rule(const std::string& line, std::string_view prefix,
                                std::string_view tag) {
    if (line.substr(0, prefix.size()) != prefix) return line;
    return "<" + std::string(tag) + ">" + line.substr(prefix.size()) + "</" + std::string(tag) +
           ">";
}

inline std::string markdown_to_html(std::string_view md) {
    if (md.empty()) return "";
    // The ampersand goes first; later it would turn a fresh "&lt;" into "&amp;lt;".
    std::string s = replace_all(md, "&", "&amp;");
    s = replace_all(s, "<", "&lt;");
    s = replace_all(s, ">", "&gt;");
    s = replace_all(s, "\"", "&quot;");
    s = replace_all(s, "'", "&#39;");
    s = line_pass(s, [](const std::string& l) { return heading_rule(l, "### ", "h3"); });
    s = line_pass(s, [](const std::string& l) { return heading_rule(l, "## ", "h2"); });
    s = line_pass(s, [](const std::string& l) { return heading_rule(l, "# ", "h1"); });
    // Run before "**", the "*" pass would read "**a**" as two empty pairs around "a".
    s = pairs(s, "**", "<strong>", "</strong>");
    s = pairs(s, "__", "<strong>", "</strong>");
    s = pairs(s, "*", "<em>", "</em>");
    s = pairs(s, "_", "<em>", "</em>");
    s = pairs(s, "~~", "<del>", "</del>");
    s = links(s);
    s = bare_urls(s);
    s = lists(s);
    s = line_pass(s, [](const std::string& l) {
        // By now ">" is "&gt;", so the quote prefix is five bytes long.
        if (l.substr(0, 5) != "&gt; ") return l;
        return "<blockquote>" + l.substr(5) + "</blockquote>";
    });
    s = pairs(s, "||", "<span class=\"spoiler\">", "</span>");
    // Has to follow the line-based passes: with the newlines gone they would see one long line.
    // Other terminators are left as they are.
    s = replace_all(s, "\n", "<br>");
    s = no_break_before_block(s);
    s = no_break_after_block(s);
    return collapse(s);
}

// Accepts any target that is not empty, not only http and https, and keeps just the label.
inline std::string links_to_text(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '[') {
            const std::size_t close = s.find(']', i + 1);
            if (close != std::string_view::npos && close != i + 1 && close + 1 < s.size() &&
                s[close + 1] == '(') {
                const std::size_t paren = s.find(')', close + 2);
                if (paren != std::string_view::npos && paren != close + 2) {
                    out += s.substr(i + 1, close - i - 1);
                    i = paren + 1;
                    continue;
                }
            }
        }
        out += s[i++];
    }
    return out;
}

inline std::string strip_markdown(std::string_view md) {
    // Unlike the HTML path, this one works on unescaped text, so quotes are found by a plain ">"
    // below.
    std::string s = line_prefix(md, "###");
    s = line_prefix(s, "##");
    s = line_prefix(s, "#");
    for (const char* m : {"**", "__", "*", "_", "~~"}) s = pairs(s, m, "", "");
    s = links_to_text(s);
    s = line_prefix(s, ">");
    s = pairs(s, "||", "", "");
    // js_trim returns a view into s, so the result is copied before s goes away.
    return std::string(js_trim(s));
}

}  // namespace zm_logic::markdown::oracle

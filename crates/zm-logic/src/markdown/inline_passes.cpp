#include "markdown/passes.h"
#include "markdown/text_scan.h"
#include "zm_logic/markdown.h"
#include "zm_logic/text.h"

namespace zm_logic::markdown::passes {

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";

// The length of the scheme that starts at pos ("https://" tried first), or 0.
std::size_t scheme_at(std::string_view text, std::size_t pos) {
    if (scan::starts_at(text, pos, kHttps)) return kHttps.size();
    if (scan::starts_at(text, pos, kHttp)) return kHttp.size();
    return 0;
}

}  // namespace

void append_link(std::string& out, std::string_view url, std::string_view text) {
    out.append("<a href=\"");
    out.append(url);
    out.append("\" target=\"_blank\" rel=\"noopener\">");
    out.append(text);
    out.append("</a>");
}

void escape_html(std::string_view text, std::string& out) {
    // One scan does the five replacements: no replacement text holds a
    // character that a later one would replace again.
    out.clear();
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&#39;");
                break;
            default:
                out.push_back(c);
        }
    }
}

void links(std::string_view text, std::string& out) {
    // The next "]" and the next ")" are remembered: the positions asked for
    // only grow, so the text is searched once however many "[" fail.
    scan::ForwardFind close_bracket(text, ']');
    scan::ForwardFind close_paren(text, ')');
    out.clear();
    out.reserve(text.size() + text.size() / 4);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scan::copy_to_next(text, pos, '[', out)) continue;
        const std::size_t bracket = close_bracket.at_or_after(pos + 1);
        if (bracket != scan::npos && bracket != pos + 1 &&
            scan::starts_at(text, bracket + 1, "(")) {
            const std::size_t url = bracket + 2;
            const std::size_t scheme = scheme_at(text, url);
            if (scheme != 0) {
                const std::size_t paren = close_paren.at_or_after(url + scheme);
                if (paren != scan::npos && paren != url + scheme) {
                    append_link(out, text.substr(url, paren - url),
                                text.substr(pos + 1, bracket - pos - 1));
                    pos = paren + 1;
                    continue;
                }
            }
        }
        out.push_back(text[pos]);
        ++pos;
    }
}

namespace {

// Where pass 4 put a link's target or text: right after `">` or `href="`.
bool follows_link_markup(std::string_view text, std::size_t pos) {
    if (pos >= 2 && text.substr(pos - 2, 2) == "\">") return true;
    return pos >= 6 && text.substr(pos - 6, 6) == "href=\"";
}

// The end of a bare URL's body: no JS white space, double quote, "<" or ">".
std::size_t url_body_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"' || c == '<' || c == '>') break;
        if (skip_js_whitespace(text, pos) != pos) break;
        pos += char_len_at(text, pos);
    }
    return pos;
}

}  // namespace

void bare_urls(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + text.size() / 4);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scan::copy_to_next(text, pos, 'h', out)) continue;
        const std::size_t scheme = scheme_at(text, pos);
        if (scheme != 0 && !follows_link_markup(text, pos)) {
            const std::size_t end = url_body_end(text, pos + scheme);
            if (end > pos + scheme) {
                const std::string_view url = text.substr(pos, end - pos);
                append_link(out, url, url);
                pos = end;
                continue;
            }
        }
        out.push_back(text[pos]);
        ++pos;
    }
}

}  // namespace zm_logic::markdown::passes

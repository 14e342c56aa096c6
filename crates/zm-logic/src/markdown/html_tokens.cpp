/*
 * Splits HTML text into text, open and close tokens in one forward scan and passes them to a
 * callback. Text gathers in a buffer, with entities decoded, and is flushed before a tag is handed
 * over, which keeps the tokens in order. Tags go through a parser that reads every attribute to
 * find the tag's end but keeps just the few that are used. If the text ends inside a tag, the scan
 * stops there.
 */
#include "markdown/html_tokens.h"

#include <optional>

#include "zm_logic/markdown.h"
#include "zm_paths/text.h"

namespace zm_logic::markdown::html {

// The result views the token's own string and must not outlive it.
std::string_view Token::attribute(std::string_view name) const {
    for (const Attribute& a : attributes) {
        if (a.name == name) return a.value;
    }
    return {};
}

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The white space between a tag's name and attributes.
bool is_tag_space(char c) {
    // There is no "\r" here because line endings are already LF.
    return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}

std::string decode_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '&') {
            // A decoded entity consumes at least one byte, even for a bare "&", so the loop ends.
            const DecodedEntity entity = decode_entities(text, pos);
            out.append(entity.text);
            pos += entity.consumed;
        } else {
            out.push_back(text[pos]);
            ++pos;
        }
    }
    return out;
}

// Only these attributes mean anything to the reader; keeping no others keeps a
// tag with thousands of attributes linear.
bool is_read_attribute(std::string_view name) {
    return name == "class" || name == "href" || name == "data-modal";
}

// Differs from asking for the value: an attribute with an empty value counts as present, so
// href="" followed by href="x" keeps the empty one.
bool has_attribute(const Token& token, std::string_view name) {
    for (const Attribute& a : token.attributes) {
        if (a.name == name) return true;
    }
    return false;
}

struct ParsedTag {
    Token token;
    std::size_t end = 0;  // just after the ">"
};

// A tag from its name's first letter; nothing when the text ends first.
std::optional<ParsedTag> parse_tag(std::string_view text, std::size_t start, Token::Kind kind) {
    const std::size_t n = text.size();
    std::size_t pos = start;
    while (pos < n && !is_tag_space(text[pos]) && text[pos] != '/' && text[pos] != '>') ++pos;
    ParsedTag tag;
    tag.token.kind = kind;
    tag.token.text = zm_paths::ascii_lower(text.substr(start, pos - start));
    for (;;) {
        if (pos >= n) return std::nullopt;
        const char c = text[pos];
        if (is_tag_space(c)) {
            ++pos;
            continue;
        }
        if (c == '>') {
            tag.end = pos + 1;
            return tag;
        }
        // "/>" ends a tag just as ">" does, with no mark on the token; a "/" elsewhere only
        // separates attributes.
        if (c == '/') {
            if (pos + 1 < n && text[pos + 1] == '>') {
                tag.end = pos + 2;
                return tag;
            }
            ++pos;
            continue;
        }
        // A stray "=" gives an empty name without moving pos; the value branch below then steps
        // over it, so the loop still advances.
        const std::size_t name_start = pos;
        while (pos < n && !is_tag_space(text[pos]) && text[pos] != '/' && text[pos] != '=' &&
               text[pos] != '>') {
            ++pos;
        }
        Attribute attribute{zm_paths::ascii_lower(text.substr(name_start, pos - name_start)), {}};
        std::size_t after_name = pos;
        while (after_name < n && is_tag_space(text[after_name])) ++after_name;
        // White space may stand on both sides of "=". Without a "=", the attribute keeps an empty
        // value and pos is already at the next name.
        pos = after_name;
        if (pos < n && text[pos] == '=') {
            ++pos;
            while (pos < n && is_tag_space(text[pos])) ++pos;
            if (pos >= n) return std::nullopt;
            if (text[pos] == '"' || text[pos] == '\'') {
                // Only the same quote character closes the value, so ">" and the other quote may
                // stand inside it.
                const std::size_t close = text.find(text[pos], pos + 1);
                if (close == std::string_view::npos) return std::nullopt;
                attribute.value = decode_text(text.substr(pos + 1, close - pos - 1));
                pos = close + 1;
            } else {
                // An unquoted value ends at white space or ">", so a "/" belongs to it, as in
                // href=/a/b.
                const std::size_t value_start = pos;
                while (pos < n && !is_tag_space(text[pos]) && text[pos] != '>') ++pos;
                attribute.value = decode_text(text.substr(value_start, pos - value_start));
            }
        }
        // Closing tags keep no attributes; theirs are parsed only to find the end.
        if (kind == Token::Kind::Open && is_read_attribute(attribute.name) &&
            !has_attribute(tag.token, attribute.name)) {
            tag.token.attributes.push_back(std::move(attribute));
        }
    }
}

}  // namespace

void tokenize(std::string_view text, const std::function<void(Token&&)>& sink) {
    std::string buffer;
    const auto flush = [&] {
        if (buffer.empty()) return;
        sink(Token{Token::Kind::Text, std::move(buffer), {}});
        // A moved-from string has unspecified content, so it is cleared before more text is
        // gathered.
        buffer.clear();
    };
    const auto skip_past_gt = [&](std::size_t from) {
        const std::size_t gt = text.find('>', from);
        return gt == std::string_view::npos ? text.size() : gt + 1;
    };
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (pos < n) {
        const char c = text[pos];
        // A "<" that is the last character, or that begins no markup as in "1 < 2", falls through
        // and is kept as text.
        if (c == '<' && pos + 1 < n) {
            const char next = text[pos + 1];
            std::optional<Token::Kind> tag_kind;
            std::size_t name_start = pos + 1;
            if (is_ascii_letter(next)) {
                tag_kind = Token::Kind::Open;
            } else if (next == '!' || next == '?') {
                flush();
                pos = skip_past_gt(pos + 2);
                continue;
            } else if (next == '/' && pos + 2 < n) {
                flush();
                if (is_ascii_letter(text[pos + 2])) {
                    tag_kind = Token::Kind::Close;
                    name_start = pos + 2;
                } else {
                    pos = text[pos + 2] == '>' ? pos + 3 : skip_past_gt(pos + 2);
                    continue;
                }
            }
            if (tag_kind) {
                flush();
                auto tag = parse_tag(text, name_start, *tag_kind);
                // The buffer was flushed just above, so the text before an unfinished tag is not
                // lost: "a<b" still gives "a".
                if (!tag) return;
                sink(std::move(tag->token));
                pos = tag->end;
                continue;
            }
        }
        if (c == '&') {
            const DecodedEntity entity = decode_entities(text, pos);
            buffer.append(entity.text);
            pos += entity.consumed;
        } else if (c == '\0') {
            buffer.append("\uFFFD");
            ++pos;
        } else {
            buffer.push_back(c);
            ++pos;
        }
    }
    flush();
}

}  // namespace zm_logic::markdown::html

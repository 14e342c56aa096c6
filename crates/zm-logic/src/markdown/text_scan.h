#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte-level helpers shared by the markdown passes. Every marker the dialect
// knows is ASCII, so a byte comparison only ever matches at a character start.
namespace zm_logic::markdown::scan {

inline constexpr std::size_t npos = std::string_view::npos;

inline bool starts_at(std::string_view text, std::size_t pos, std::string_view prefix) {
    return pos <= text.size() && text.substr(pos).starts_with(prefix);
}

// The length of the line terminator (LF, CR, U+2028, U+2029) at pos, or 0.
inline std::size_t line_terminator_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const char c = text[pos];
    if (c == '\n' || c == '\r') return 1;
    if (c == '\xE2' && pos + 2 < text.size() && text[pos + 1] == '\x80' &&
        (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9')) {
        return 3;
    }
    return 0;
}

// Whether pos is a line start: 0, or just after a line terminator.
inline bool at_line_start(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    if (text[pos - 1] == '\n' || text[pos - 1] == '\r') return true;
    return pos >= 3 && line_terminator_at(text, pos - 3) == 3;
}

// The end of the line holding pos: the next line terminator, or the text's end.
inline std::size_t line_end(std::string_view text, std::size_t pos) {
    while (pos < text.size() && line_terminator_at(text, pos) == 0) ++pos;
    return pos;
}

// The next occurrence of one character at or after a position that only ever
// moves forward; each byte is looked at once over all calls.
class ForwardFind {
  public:
    ForwardFind(std::string_view text, char c) : text_(text), c_(c) {}

    std::size_t at_or_after(std::size_t pos) {
        if (!searched_ || (found_ != npos && found_ < pos)) {
            found_ = text_.find(c_, pos);
            searched_ = true;
        }
        return found_;
    }

  private:
    std::string_view text_;
    char c_;
    bool searched_ = false;
    std::size_t found_ = npos;
};

// Copies the text from pos up to the next `c` (or to the end) and moves pos
// there; false when pos is already at a `c`. The passes skip text this way.
inline bool copy_to_next(std::string_view text, std::size_t& pos, char c, std::string& out) {
    const std::size_t next = text.find(c, pos);
    if (next == pos) return false;
    const std::size_t end = next == npos ? text.size() : next;
    out.append(text.substr(pos, end - pos));
    pos = end;
    return true;
}

// Applies a rule to each line of the text (split at every line terminator),
// copying the terminators through unchanged.
template <class Rule>
void for_each_line(std::string_view text, std::string& out, Rule&& rule) {
    out.clear();
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = line_end(text, pos);
        rule(text.substr(pos, end - pos), out);
        if (end == text.size()) break;
        const std::size_t term = line_terminator_at(text, end);
        out.append(text.substr(end, term));
        pos = end + term;
    }
}

}  // namespace zm_logic::markdown::scan

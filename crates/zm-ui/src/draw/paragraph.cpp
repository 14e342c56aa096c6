/*
 * Turns a string into measured lines and then into a block element of styled rows. The text is
 * decoded one code point at a time; white space and font coverage decide the font runs, the shaped
 * runs give the widths, and wrap_lines turns these into byte ranges. The paragraph builder calls
 * wrap_lines first, then splits each row into runs again, because a row's text and its byte
 * offsets differ from those of the source. Offsets are UTF-8 bytes throughout, and the functions
 * here keep no state between calls.
 */
#include "draw/paragraph.h"

#include <QChar>
#include <algorithm>
#include <cmath>

namespace zm_ui::draw {

namespace {

// The length tells a caller how far to advance. It is at least 1 even for bad input, so the
// scanning loops end.
struct Decoded {
    char32_t cp;
    std::size_t len;
};

// One code point at `i` (an invalid byte counts as U+FFFD of length 1).
Decoded decode_at(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    // The bounds test comes before the byte is read, so a sequence cut off at the end of the text
    // falls through to the one-byte result.
    const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char b0 = b(0);
    if (b0 < 0x80) return {b0, 1};
    // Starting at 0xC2 rules out overlong two-byte forms. For example C3 A9 gives (3 << 6) | 0x29
    // = U+00E9, length 2.
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) return {((b0 & 0x1Fu) << 6) | (b(1) & 0x3Fu), 2};
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
        const char32_t cp = ((b0 & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        // Overlong forms and surrogates are refused here; the lead byte then counts alone and
        // decoding resumes at the byte after it.
        if (cp >= 0x800 && (cp < 0xD800 || cp >= 0xE000)) return {cp, 3};
    }
    if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
        const char32_t cp =
            ((b0 & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
    }
    return {0xFFFD, 1};
}

// Wider than the set of break points: the no-break spaces are trimmed and take the interface font,
// yet wrap_lines breaks at U+0020 alone.
bool is_white_space(char32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool in_interface_font(char32_t c) {
    return std::any_of(ONEST_RANGES.begin(), ONEST_RANGES.end(),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c > 0xA9 && QChar::isLetter(c);
}

// Byte offset where trailing white space of s[begin, end) starts.
std::size_t trim_end(std::string_view s, std::size_t begin, std::size_t end) {
    // Scans forwards, since decoding needs the lead byte first, and remembers the end of the last
    // visible character. A range of nothing but white space returns begin.
    std::size_t keep = begin;
    for (std::size_t i = begin; i < end;) {
        const auto d = decode_at(s, i);
        i += d.len;
        if (!is_white_space(d.cp)) keep = i;
    }
    return keep;
}

}  // namespace

// The run lengths add up to the size of the text, and neighbours with the same family are merged.
// U+2192 is not in the ranges, so "a→b" gives runs of 1, 3 and 1 bytes; an empty text gives no
// runs.
std::vector<TextRun> font_runs(std::string_view text, float weight, const Hsla& colour) {
    std::vector<TextRun> runs;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode_at(text, i);
        const char* family =
            is_white_space(d.cp) || in_interface_font(d.cp) ? kInterfaceFamily : kSystemUiFamily;
        if (runs.empty() || runs.back().family != family) {
            runs.push_back({0, family, weight, colour});
        }
        runs.back().len += d.len;
        i += d.len;
    }
    return runs;
}

std::vector<std::pair<std::size_t, std::size_t>> wrap_lines(std::string_view text, float size,
                                                            float weight, float width,
                                                            Canvas& window, bool break_words) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t hard_start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', hard_start);
        const std::size_t hard_end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = text.substr(hard_start, hard_end - hard_start);
        const std::size_t content_end = trim_end(line, 0, line.size());
        // A blank line still takes a row, as an empty range. So an empty text yields one line, and
        // a final newline adds an empty one after it.
        if (content_end == 0) {
            out.emplace_back(hard_start, hard_start);
        } else {
            // The colour is left at its default because the shaping here serves for widths alone.
            const auto runs = font_runs(line, weight, Hsla{});
            const auto shaped = window.text_system().shape(line, runs, size);

            // (end of the line if broken here, start of the next line)
            std::vector<std::pair<std::size_t, std::size_t>> candidates;
            char32_t prev_cp = 0;
            for (std::size_t i = 0; i < line.size();) {
                const auto d = decode_at(line, i);
                // A break is recorded at the first space of a group and the next line starts after
                // the last one, so the spaces belong to neither line.
                if (d.cp == ' ' && i > 0 && prev_cp != ' ') {
                    std::size_t j = i;
                    while (j < line.size() && line[j] == ' ') ++j;
                    if (j < line.size()) candidates.emplace_back(i, j);
                } else if (d.cp == '-' && i > 0 && i + 1 < line.size() && is_letter(prev_cp) &&
                           is_letter(decode_at(line, i + 1).cp)) {
                    candidates.emplace_back(i + 1, i + 1);
                }
                prev_cp = d.cp;
                i += d.len;
            }
            // The line's visible end closes the list, so trailing white space does not count
            // towards the last line's width.
            candidates.emplace_back(content_end, line.size());

            const auto fits = [&](std::size_t from, std::size_t to) {
                // Widths are differences of positions in the one shaped line, with a little over
                // half a pixel of slack: at width 100, a stretch of 100.5 still fits.
                return shaped->x_for_byte(to) - shaped->x_for_byte(from) <= width + 0.515625f;
            };
            std::size_t start = 0;
            while (start < line.size() && line[start] == ' ') ++start;
            std::optional<std::pair<std::size_t, std::size_t>> previous;
            for (const auto& cand : candidates) {
                if (cand.first <= start) continue;
                if (previous && !fits(start, cand.first)) {
                    out.emplace_back(hard_start + start, hard_start + previous->first);
                    start = previous->second;
                }
                // Only one word lies between the line start and the candidate
                // here; while it is too wide, a line takes as many of its
                // characters as fit, and at least one; a last character wider
                // than the line overflows.
                const auto& cuts = shaped->boundaries();
                while (break_words && !fits(start, cand.first)) {
                    auto at = std::upper_bound(cuts.begin(), cuts.end(), start);
                    if (at == cuts.end() || *at >= cand.first) break;
                    std::size_t cut = *at;
                    for (++at; at != cuts.end() && *at < cand.first && fits(start, *at); ++at)
                        cut = *at;
                    out.emplace_back(hard_start + start, hard_start + cut);
                    start = cut;
                }
                previous = cand;
            }
            out.emplace_back(hard_start + start, hard_start + (previous ? previous->first : start));
        }
        if (nl == std::string_view::npos) break;
        hard_start = nl + 1;
    }
    return out;
}

Element paragraph(std::string_view text, const ParaStyle& style, Canvas& window) {
    auto lines = wrap_lines(text, style.size, style.weight, style.width, window, style.break_words);
    // An index past the last row means that no row gets the ellipsis.
    std::size_t marked = lines.size();
    if (style.max_lines && *style.max_lines > 0 && lines.size() > *style.max_lines) {
        lines.resize(*style.max_lines);
        // The last kept row is stretched over the remaining text so that it overflows and the
        // ellipsis appears. It may then span newlines, which are turned into spaces below.
        lines.back().second = trim_end(text, 0, text.size());
        marked = lines.size() - 1;
    }
    Element block = div();
    block.flex_col()
        .max_w(px(style.width))
        .text_size(style.size)
        .font_weight(style.weight)
        .line_height(style.line_height)
        .text_colour(style.colour);
    double prev_y = 0.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Row edges are rounded, not row heights, so the error does not build up: a line height of
        // 17.4 puts edges at 17, 35 and 52, giving rows of 17, 18 and 17.
        const double y = std::floor(static_cast<double>(i + 1) * style.line_height + 0.5 + 0.001);
        std::string content(text.substr(lines[i].first, lines[i].second - lines[i].first));
        std::replace(content.begin(), content.end(), '\n', ' ');
        auto runs = font_runs(content, style.weight, style.colour);
        Element row = styled_text(std::move(content), std::move(runs));
        row.h(px(static_cast<float>(y - prev_y))).flex_none();
        if (i == marked) row.min_w(px(0)).overflow_hidden().text_ellipsis();
        block.child(row);
        prev_y = y;
    }
    return block;
}

}  // namespace zm_ui::draw

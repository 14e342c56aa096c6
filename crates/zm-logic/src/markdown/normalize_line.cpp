#include "markdown/normalize_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "markdown/html_tree.h"

namespace zm_logic::markdown::html {

namespace {

// The length of the white-space character at pos (tab, LF, form feed, CR,
// space, U+2028, U+2029), or 0. U+00A0 is text here.
std::size_t line_space_at(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') return 1;
    if (c == '\xE2' && pos + 2 < text.size() && text[pos + 1] == '\x80' &&
        (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9')) {
        return 3;
    }
    return 0;
}

bool has_no_style(const MdSpan& run) {
    return !run.link && !run.bold && !run.italic && !run.strike && !run.spoiler;
}

// Whether a neighbour with text carries all that an empty styled run carries.
bool covers(const MdSpan* neighbour, const MdSpan& empty) {
    if (neighbour == nullptr || neighbour->text.empty()) return false;
    if (empty.bold && !neighbour->bold) return false;
    if (empty.italic && !neighbour->italic) return false;
    if (empty.strike && !neighbour->strike) return false;
    if (empty.spoiler_id != 0 && neighbour->spoiler_id != empty.spoiler_id) return false;
    return empty.link_id == 0 || neighbour->link_id == empty.link_id;
}

}  // namespace

void normalize_line(std::vector<MdSpan>& runs) {
    // Every step works in place: a long line is walked, not copied.
    // 1. Merge runs of equal style.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (kept > 0 && same_style(runs[kept - 1], runs[i])) {
            runs[kept - 1].text.append(runs[i].text);
        } else {
            if (kept != i) runs[kept] = std::move(runs[i]);
            ++kept;
        }
    }
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(kept), runs.end());

    // 2. The spoilers with text in this line.
    std::unordered_set<std::uint32_t> spoilers_with_text;
    for (const MdSpan& run : runs) {
        if (run.spoiler_id != 0 && !run.text.empty()) spoilers_with_text.insert(run.spoiler_id);
    }
    const auto is_empty_spoiler = [&](const MdSpan& run) {
        return run.text.empty() && run.spoiler_id != 0 &&
               !spoilers_with_text.contains(run.spoiler_id);
    };

    // 3. White space: one space for each run of it, none at the start. An empty
    // spoiler still shows (as its cover), so the space before it stays. The
    // text only shrinks, so it is rewritten where it stands.
    bool after_space = true;
    for (MdSpan& run : runs) {
        if (is_empty_spoiler(run)) {
            after_space = false;
            continue;
        }
        std::string& text = run.text;
        std::size_t out = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            if (const std::size_t space = line_space_at(text, pos); space != 0) {
                if (!after_space) text[out++] = ' ';
                after_space = true;
                pos += space;
            } else {
                text[out++] = text[pos++];
                after_space = false;
            }
        }
        text.resize(out);
    }

    // 4. No space at the end.
    if (after_space) {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            if (!it->text.empty()) {
                if (it->text.back() == ' ') it->text.pop_back();
                break;
            }
            if (is_empty_spoiler(*it)) break;
        }
    }

    // 5. Empty runs: kept only where they carry something no neighbour does
    // (neighbours as they stand before any is removed).
    std::vector<bool> keep(runs.size(), true);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const MdSpan& run = runs[i];
        if (!run.text.empty()) continue;
        const MdSpan* before = i > 0 ? &runs[i - 1] : nullptr;
        const MdSpan* after = i + 1 < runs.size() ? &runs[i + 1] : nullptr;
        keep[i] = !has_no_style(run) && !covers(before, run) && !covers(after, run);
    }
    kept = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) runs[kept] = std::move(runs[i]);
        ++kept;
    }
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(kept), runs.end());
}

}  // namespace zm_logic::markdown::html

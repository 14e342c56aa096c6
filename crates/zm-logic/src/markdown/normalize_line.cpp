#include "markdown/normalize_line.h"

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
    // 1. Merge runs of equal style.
    std::vector<MdSpan> merged;
    merged.reserve(runs.size());
    for (MdSpan& run : runs) {
        if (!merged.empty() && same_style(merged.back(), run)) {
            merged.back().text.append(run.text);
        } else {
            merged.push_back(std::move(run));
        }
    }

    // 2. The spoilers with text in this line.
    std::unordered_set<std::uint32_t> spoilers_with_text;
    for (const MdSpan& run : merged) {
        if (run.spoiler_id != 0 && !run.text.empty()) spoilers_with_text.insert(run.spoiler_id);
    }
    const auto is_empty_spoiler = [&](const MdSpan& run) {
        return run.text.empty() && run.spoiler_id != 0 &&
               !spoilers_with_text.contains(run.spoiler_id);
    };

    // 3. White space: one space for each run of it, none at the start. An empty
    // spoiler still shows (as its cover), so the space before it stays.
    bool after_space = true;
    for (MdSpan& run : merged) {
        if (is_empty_spoiler(run)) {
            after_space = false;
            continue;
        }
        std::string text;
        text.reserve(run.text.size());
        std::size_t pos = 0;
        while (pos < run.text.size()) {
            if (const std::size_t space = line_space_at(run.text, pos); space != 0) {
                if (!after_space) text.push_back(' ');
                after_space = true;
                pos += space;
            } else {
                text.push_back(run.text[pos]);
                after_space = false;
                ++pos;
            }
        }
        run.text = std::move(text);
    }

    // 4. No space at the end.
    if (after_space) {
        for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
            if (!it->text.empty()) {
                if (it->text.back() == ' ') it->text.pop_back();
                break;
            }
            if (is_empty_spoiler(*it)) break;
        }
    }

    // 5. Empty runs: kept only where they carry something no neighbour does.
    std::vector<bool> keep(merged.size(), true);
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const MdSpan& run = merged[i];
        if (!run.text.empty()) continue;
        const MdSpan* before = i > 0 ? &merged[i - 1] : nullptr;
        const MdSpan* after = i + 1 < merged.size() ? &merged[i + 1] : nullptr;
        keep[i] = !has_no_style(run) && !covers(before, run) && !covers(after, run);
    }
    runs.clear();
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (keep[i]) runs.push_back(std::move(merged[i]));
    }
}

}  // namespace zm_logic::markdown::html

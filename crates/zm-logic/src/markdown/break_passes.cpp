/*
 * Rewrites HTML text with four string passes that settle where "<br>" stands around block tags.
 * One pass makes breaks out of newlines; the others scan from "<" to "<", drop or shorten runs of
 * breaks and copy the rest. A tag counts only when spelled exactly as in the tables, without
 * attributes. A pass clears the output before it reads the text, so the text must not view the
 * output's own buffer.
 */
#include <array>

#include "markdown/passes.h"
#include "markdown/text_scan.h"
#include "zm_logic/markdown.h"

namespace zm_logic::markdown::passes {

namespace {

constexpr std::string_view kBr = "<br>";

// A break run from pos (where "<br>" begins): "<br>" and the JS white space
// after it, repeated while another "<br>" follows.
struct BreakRun {
    // Lies after the white space that follows the last break, so dropping the run drops that space
    // too.
    std::size_t end = 0;
    std::size_t breaks = 0;
};

BreakRun break_run_at(std::string_view text, std::size_t pos) {
    BreakRun run{pos, 0};
    // "<br> <br>x" gives two breaks and an end at "x".
    while (scan::starts_at(text, run.end, kBr)) {
        run.end = skip_js_whitespace(text, run.end + kBr.size());
        ++run.breaks;
    }
    return run;
}

bool starts_with_any(std::string_view text, std::size_t pos,
                     const std::array<std::string_view, 5>& tags) {
    for (const std::string_view tag : tags) {
        if (scan::starts_at(text, pos, tag)) return true;
    }
    return false;
}

constexpr std::array<std::string_view, 5> kBlockOpen = {"<h1>", "<h2>", "<h3>", "<ul>",
                                                        "<blockquote>"};
constexpr std::array<std::string_view, 5> kBlockClose = {"</h1>", "</h2>", "</h3>", "</ul>",
                                                         "</blockquote>"};

}  // namespace

void line_breaks(std::string_view text, std::string& out) {
    out.clear();
    // A newline grows by three bytes; the spare half holds one newline in every six characters
    // without reallocating.
    out.reserve(text.size() + text.size() / 2);
    for (const char c : text) {
        if (c == '\n') {
            out.append(kBr);
        } else {
            out.push_back(c);
        }
    }
}

void no_break_before_block(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scan::copy_to_next(text, pos, '<', out)) continue;
        if (scan::starts_at(text, pos, kBr)) {
            const BreakRun run = break_run_at(text, pos);
            // "<br> <br><ul>" leaves only "<ul>"; before anything else the run is copied with its
            // white space.
            if (!starts_with_any(text, run.end, kBlockOpen)) {
                out.append(text.substr(pos, run.end - pos));
            }
            pos = run.end;
            continue;
        }
        // A "<" that starts no break is copied by itself, so the scan moves on.
        out.push_back(text[pos]);
        ++pos;
    }
}

void no_break_after_block(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scan::copy_to_next(text, pos, '<', out)) continue;
        bool closed_block = false;
        for (const std::string_view tag : kBlockClose) {
            if (text.size() - pos < 2 || text[pos + 1] != '/') break;  // most "<" open a "<br>"
            if (scan::starts_at(text, pos, tag)) {
                out.append(tag);
                pos += tag.size();
                closed_block = true;
                break;
            }
        }
        if (closed_block) {
            // Drop each unit of white space followed by "<br>"; white space
            // that no break follows stays.
            for (;;) {
                // After "</ul>", the text " <br>\n<br> x" shrinks to " x": the last space has no
                // break behind it, so pos stays before it.
                const std::size_t after_space = skip_js_whitespace(text, pos);
                if (!scan::starts_at(text, after_space, kBr)) break;
                pos = after_space + kBr.size();
            }
            continue;
        }
        out.push_back(text[pos]);
        ++pos;
    }
}

void collapse_breaks(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scan::copy_to_next(text, pos, '<', out)) continue;
        if (scan::starts_at(text, pos, kBr)) {
            const BreakRun run = break_run_at(text, pos);
            // "a<br> <br>\nb" becomes "a<br>b", while a single break keeps its white space: "a<br>
            // b" is unchanged.
            if (run.breaks >= 2) {
                out.append(kBr);
            } else {
                out.append(text.substr(pos, run.end - pos));
            }
            pos = run.end;
            continue;
        }
        out.push_back(text[pos]);
        ++pos;
    }
}

}  // namespace zm_logic::markdown::passes

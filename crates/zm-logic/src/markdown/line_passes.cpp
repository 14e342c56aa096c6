#include <optional>
#include <vector>

#include "markdown/passes.h"
#include "markdown/text_scan.h"

namespace zm_logic::markdown::passes {

void headings(std::string_view text, std::string& out) {
    // The three heading passes in one: a line can start with only one of the
    // prefixes, and a replaced line starts with "<".
    scan::for_each_line(text, out, [](std::string_view line, std::string& line_out) {
        static constexpr std::string_view kPrefixes[] = {"### ", "## ", "# "};
        static constexpr std::string_view kOpen[] = {"<h3>", "<h2>", "<h1>"};
        static constexpr std::string_view kClose[] = {"</h3>", "</h2>", "</h1>"};
        for (std::size_t i = 0; i < 3; ++i) {
            if (line.starts_with(kPrefixes[i])) {
                line_out.append(kOpen[i]);
                line_out.append(line.substr(kPrefixes[i].size()));
                line_out.append(kClose[i]);
                return;
            }
        }
        line_out.append(line);
    });
}

void quotes(std::string_view text, std::string& out) {
    scan::for_each_line(text, out, [](std::string_view line, std::string& line_out) {
        static constexpr std::string_view kPrefix = "&gt; ";
        if (line.starts_with(kPrefix)) {
            line_out.append("<blockquote>");
            line_out.append(line.substr(kPrefix.size()));
            line_out.append("</blockquote>");
        } else {
            line_out.append(line);
        }
    });
}

namespace {

struct ListItemLine {
    std::size_t indent_width = 0;
    std::string_view content;
};

// An item line: spaces and tabs, "-" or "*", at least one space or tab, then
// content without CR, U+2028 or U+2029.
std::optional<ListItemLine> parse_item(std::string_view line) {
    std::size_t pos = 0;
    std::size_t width = 0;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
        width += line[pos] == '\t' ? 2 : 1;
        ++pos;
    }
    if (pos >= line.size() || (line[pos] != '-' && line[pos] != '*')) return std::nullopt;
    ++pos;
    const std::size_t gap = pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos == gap) return std::nullopt;
    const std::string_view content = line.substr(pos);
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '\n' && scan::line_terminator_at(content, i) != 0) return std::nullopt;
    }
    return ListItemLine{width, content};
}

// One run of list items being turned into one line of nested lists.
class ListRun {
  public:
    void add(const ListItemLine& item) {
        if (widths_.empty() || item.indent_width > widths_.back()) {
            buffer_.append("<ul>");
            widths_.push_back(item.indent_width);
        } else {
            // The run's first width is never popped: a shallower item stays a sibling.
            while (widths_.size() >= 2 && widths_.back() > item.indent_width) {
                buffer_.append("</li></ul>");
                widths_.pop_back();
            }
            buffer_.append("</li>");
        }
        buffer_.append("<li>");
        buffer_.append(item.content);
    }

    // Closes the run and moves its line (if any) to the output lines.
    void flush(std::string& out, bool& first_line) {
        for (std::size_t i = 0; i < widths_.size(); ++i) buffer_.append("</li></ul>");
        widths_.clear();
        if (buffer_.empty()) return;
        emit_line(out, first_line, buffer_);
        buffer_.clear();
    }

    static void emit_line(std::string& out, bool& first_line, std::string_view line) {
        if (!first_line) out.push_back('\n');
        out.append(line);
        first_line = false;
    }

  private:
    std::vector<std::size_t> widths_;
    std::string buffer_;
};

}  // namespace

void lists(std::string_view text, std::string& out) {
    // Lines here are split at LF alone, and lose one CR at their end.
    out.clear();
    out.reserve(text.size() + text.size() / 4);
    ListRun run;
    bool first_line = true;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == scan::npos ? scan::npos : lf - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const auto item = parse_item(line)) {
            run.add(*item);
        } else {
            run.flush(out, first_line);
            ListRun::emit_line(out, first_line, line);
        }
        if (lf == scan::npos) break;
        pos = lf + 1;
    }
    run.flush(out, first_line);
}

}  // namespace zm_logic::markdown::passes

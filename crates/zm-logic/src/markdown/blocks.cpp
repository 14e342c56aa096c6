#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "markdown/html_tree.h"
#include "markdown/normalize_line.h"
#include "zm_logic/markdown.h"
#include "zm_paths/text.h"

// The tree walks below recurse once per nesting level of the HTML's elements
// (for markdown: its list nesting). Callers bound the depth by bounding the
// text; the converter thread has a stack sized for the deepest text it takes.
namespace zm_logic::markdown {

namespace {

using html::ChildNode;
using html::LineBreak;
using html::Node;
using html::Tree;

// What flattening a node gives: runs, breaks and finished blocks, in order.
using Flat = std::variant<MdSpan, LineBreak, MdBlock>;

MdSpan line_break_run() {
    MdSpan run;
    run.text = "\n";
    return run;
}

class BlockBuilder {
  public:
    explicit BlockBuilder(Tree& tree) : tree_(tree) {}

    std::vector<MdBlock> document() {
        add_span_to_document(0);
        close_paragraph();
        return std::move(blocks_);
    }

  private:
    // The root's and its spans' runs go straight into the open paragraph: a
    // long line is neither gathered into a list first nor copied again and
    // again as it grows. Blocks inside close the paragraph, as below.
    void add_span_to_document(std::size_t index) {
        reserve_for_runs(index);
        for (auto& entry : node(index).entries) {
            if (auto* run = std::get_if<MdSpan>(&entry)) {
                add_to_document(Flat{std::move(*run)});
            } else if (std::holds_alternative<LineBreak>(entry)) {
                add_to_document(Flat{LineBreak{}});
            } else {
                const std::size_t child = std::get<ChildNode>(entry).index;
                const Node::Kind kind = node(child).kind;
                if (kind == Node::Kind::Span || kind == Node::Kind::Root) {
                    add_span_to_document(child);
                    continue;
                }
                std::vector<Flat> flat;
                child_into(child, flat);
                for (Flat& item : flat) add_to_document(std::move(item));
            }
        }
    }

    // Room in the open line for the runs and spans that lead a node (up to
    // its first break or block, so later lines keep no spare room), grown
    // geometrically so that many small spans still cost linear time.
    void reserve_for_runs(std::size_t index) {
        std::size_t more = 0;
        for (const auto& entry : node(index).entries) {
            if (std::holds_alternative<MdSpan>(entry)) {
                ++more;
            } else if (const auto* child = std::get_if<ChildNode>(&entry);
                       child != nullptr && node(child->index).kind == Node::Kind::Span) {
                ++more;
            } else {
                break;
            }
        }
        if (more == 0) return;
        if (paragraph_.empty()) paragraph_.resize(1);
        std::vector<MdSpan>& line = paragraph_.back();
        if (line.size() + more > line.capacity()) {
            line.reserve(std::max(line.size() + more, 2 * line.capacity()));
        }
    }

    // Runs and breaks gather into the open paragraph; a block closes it.
    void add_to_document(Flat&& item) {
        if (auto* run = std::get_if<MdSpan>(&item)) {
            if (paragraph_.empty()) paragraph_.resize(1);
            paragraph_.back().push_back(std::move(*run));
        } else if (std::holds_alternative<LineBreak>(item)) {
            // A paragraph that a break opens starts with two empty lines.
            paragraph_.resize(paragraph_.empty() ? 2 : paragraph_.size() + 1);
        } else {
            close_paragraph();
            blocks_.push_back(std::move(std::get<MdBlock>(item)));
        }
    }

    void close_paragraph() {
        if (paragraph_.empty()) return;
        for (auto& line : paragraph_) html::normalize_line(line);
        if (!(paragraph_.size() == 1 && paragraph_.front().empty())) {
            blocks_.emplace_back(Paragraph{std::move(paragraph_)});
        }
        paragraph_.clear();
    }

    Node& node(std::size_t index) { return tree_.nodes[index]; }

    // Spans (and the root) flatten in place: a spoiler leaves only its runs.
    void flatten_into(std::size_t index, std::vector<Flat>& out) {
        for (auto& entry : node(index).entries) {
            if (auto* run = std::get_if<MdSpan>(&entry)) {
                out.emplace_back(std::move(*run));
            } else if (std::holds_alternative<LineBreak>(entry)) {
                out.emplace_back(LineBreak{});
            } else {
                child_into(std::get<ChildNode>(entry).index, out);
            }
        }
    }

    void child_into(std::size_t child, std::vector<Flat>& out) {
        switch (node(child).kind) {
            case Node::Kind::Heading:
                out.emplace_back(MdBlock{Heading{block_runs(child), node(child).level}});
                break;
            case Node::Kind::List:
                out.emplace_back(MdBlock{List{build_list(child)}});
                break;
            case Node::Kind::Item:
                out.emplace_back(MdBlock{List{{build_list_item(child)}}});
                break;
            case Node::Kind::Quote:
                out.emplace_back(MdBlock{Quote{block_runs(child)}});
                break;
            case Node::Kind::Span:
            case Node::Kind::Root:
                flatten_into(child, out);
                break;
        }
    }

    std::vector<MdSpan> block_runs(std::size_t index) {
        std::vector<Flat> flat;
        flatten_into(index, flat);
        return join_lines(flat, nullptr);
    }

    // Lines of runs joined with line-break runs. A list inside goes to
    // `nested` when given, else its top-level items' runs join the line.
    static std::vector<MdSpan> join_lines(std::vector<Flat>& flat,
                                          std::vector<MdListItem>* nested) {
        std::vector<std::vector<MdSpan>> lines(1);
        const auto add_runs = [&](std::vector<MdSpan>& runs) {
            for (MdSpan& run : runs) lines.back().push_back(std::move(run));
        };
        for (Flat& item : flat) {
            if (auto* run = std::get_if<MdSpan>(&item)) {
                lines.back().push_back(std::move(*run));
            } else if (std::holds_alternative<LineBreak>(item)) {
                lines.emplace_back();
            } else if (auto* list = std::get_if<List>(&std::get<MdBlock>(item))) {
                for (MdListItem& list_item : list->items) {
                    if (nested != nullptr) {
                        nested->push_back(std::move(list_item));
                    } else {
                        add_runs(list_item.runs);
                    }
                }
            } else if (auto* heading = std::get_if<Heading>(&std::get<MdBlock>(item))) {
                add_runs(heading->runs);
            } else if (auto* quote = std::get_if<Quote>(&std::get<MdBlock>(item))) {
                add_runs(quote->runs);
            }
        }
        std::vector<MdSpan> runs;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            html::normalize_line(lines[i]);
            if (i > 0) runs.push_back(line_break_run());
            for (MdSpan& run : lines[i]) runs.push_back(std::move(run));
        }
        return runs;
    }

    MdListItem build_list_item(std::size_t index) {
        std::vector<Flat> flat;
        flatten_into(index, flat);
        MdListItem item;
        item.runs = join_lines(flat, &item.children);
        return item;
    }

    static bool is_blank(const std::string& text) {
        return text.find_first_not_of("\t\n\f\r ") == std::string::npos;
    }

    std::vector<MdListItem> build_list(std::size_t index) {
        std::vector<MdListItem> items;
        const auto add_to_last = [&](std::vector<Flat>& flat) {
            std::vector<MdSpan> runs = join_lines(flat, nullptr);
            if (items.empty()) {
                items.emplace_back().runs = std::move(runs);
            } else {
                for (MdSpan& run : runs) items.back().runs.push_back(std::move(run));
            }
        };
        for (auto& entry : node(index).entries) {
            std::vector<Flat> flat;
            if (auto* run = std::get_if<MdSpan>(&entry)) {
                if (is_blank(run->text)) continue;
                flat.emplace_back(std::move(*run));
                add_to_last(flat);
            } else if (std::holds_alternative<LineBreak>(entry)) {
                flat.emplace_back(LineBreak{});
                add_to_last(flat);
            } else {
                const std::size_t child = std::get<ChildNode>(entry).index;
                const Node::Kind kind = node(child).kind;
                if (kind == Node::Kind::Item) {
                    items.push_back(build_list_item(child));
                } else if (kind == Node::Kind::List) {
                    auto& target = items.empty() ? items : items.back().children;
                    for (MdListItem& nested : build_list(child))
                        target.push_back(std::move(nested));
                } else {
                    child_into(child, flat);
                    add_to_last(flat);
                }
            }
        }
        return items;
    }

    Tree& tree_;
    std::vector<MdBlock> blocks_;
    std::vector<std::vector<MdSpan>>
        paragraph_;  // the open paragraph's lines; none open when empty
};

// The text with CR LF and lone CR as LF, as valid UTF-8.
std::string normalized_input(std::string_view html) {
    const std::string repaired =
        zm_paths::is_valid_utf8(html) ? std::string(html) : zm_paths::utf8_lossy(html);
    std::string out;
    out.reserve(repaired.size());
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        if (repaired[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < repaired.size() && repaired[i + 1] == '\n') ++i;
        } else {
            out.push_back(repaired[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<MdBlock> html_to_blocks(std::string_view html) {
    const std::string text = normalized_input(html);
    Tree tree = html::build_tree(text);
    return BlockBuilder(tree).document();
}

std::vector<MdBlock> render_markdown(std::string_view markdown) {
    if (markdown.empty()) return {};
    return html_to_blocks(markdown_to_html(markdown));
}

}  // namespace zm_logic::markdown

/*
 * Builds a tree of blocks and spans from the token stream. Nodes sit in one vector and refer to
 * children by index, with runs and breaks stored between the children in reading order. The
 * builder keeps the path of open nodes apart from the open styles, so bold or a link goes on
 * across block borders until its own closing tag. Each text takes its style from both and joins
 * the run before it when the styles match.
 */
#include "markdown/html_tree.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zm_logic::markdown::html {

// Compares everything but the text. Runs that are equal here get merged, so a style field left out
// would be lost on the second run.
bool same_style(const MdSpan& a, const MdSpan& b) {
    return a.link == b.link && a.link_id == b.link_id && a.spoiler_id == b.spoiler_id &&
           a.bold == b.bold && a.italic == b.italic && a.strike == b.strike &&
           a.spoiler == b.spoiler && a.accent == b.accent;
}

namespace {

// Matches whole words: "spoiler" is found in "a spoiler" but not in "spoilers". Doubled spaces
// only give empty words.
bool has_class(std::string_view classes, std::string_view wanted) {
    std::size_t pos = 0;
    while (pos < classes.size()) {
        const std::size_t end = classes.find_first_of("\t\n\f\r ", pos);
        const std::size_t stop = end == std::string_view::npos ? classes.size() : end;
        if (classes.substr(pos, stop - pos) == wanted) return true;
        pos = stop + 1;
    }
    return false;
}

// One open node on the path, with what the runs inside it inherit, so that a
// run's style costs the same however deep the path is.
struct OpenNode {
    std::size_t node = 0;
    std::size_t block = 0;              // the nearest node that is not a span
    std::uint32_t spoiler_id = 0;       // the innermost spoiler span
    std::uint32_t spoiler_created = 0;  // and its creation number
};

// The creation number both ranks the anchor against other styles and identifies it when links are
// numbered.
struct Anchor {
    std::uint32_t created = 0;
    LinkTarget target;
};

// One html_to_blocks call's working state. The style stack is kept per kind:
// "the last entry of a kind" is then the back of that kind's list, and at
// most one anchor is ever open.
class TreeBuilder {
  public:
    TreeBuilder() {
        // Node 0 is the root, and the first path entry stands for it. The searches for a node to
        // close stop above that entry.
        tree_.nodes.emplace_back();
        path_.push_back(OpenNode{});
    }

    void add(const Token& token) {
        switch (token.kind) {
            case Token::Kind::Text:
                append_text(token.text);
                break;
            case Token::Kind::Open:
                open_tag(token);
                break;
            case Token::Kind::Close:
                close_tag(token.text);
                break;
        }
    }

    // Moves the tree out, so the builder is finished after this call.
    Tree finish() { return std::move(tree_); }

  private:
    void open_tag(const Token& tag) {
        const std::string& name = tag.text;
        if (name == "a") {
            LinkTarget target = has_class(tag.attribute("class"), "changelog-modal-link")
                                    ? LinkTarget::modal(std::string(tag.attribute("data-modal")))
                                    : LinkTarget::href(std::string(tag.attribute("href")));
            // A second "<a>" replaces the open one, so a single "</a>" ends the link whatever came
            // before.
            anchor_ = Anchor{++created_, std::move(target)};
            // The empty text sets down a run in the new style at once. Text that follows joins it,
            // and a tag with nothing inside leaves an empty run.
            append_text("");
        } else if (name == "strong") {
            // Strong needs its numbers, not just a count, because closing the inner one makes the
            // outer one's number decide the accent again.
            strong_.push_back(++created_);
            append_text("");
        } else if (name == "em") {
            ++created_;
            ++em_;
            append_text("");
        } else if (name == "del") {
            ++created_;
            ++del_;
            append_text("");
        } else if (name == "span") {
            // Spoilers count from 1, as 0 means the span is none.
            const std::uint32_t spoiler =
                has_class(tag.attribute("class"), "spoiler") ? ++spoilers_ : 0;
            open_node(Node::Kind::Span, 0, spoiler);
            append_text("");
        } else if (name == "h1" || name == "h2" || name == "h3") {
            // "<h1>a<h2>b" gives two sibling headings, but only when the open heading is
            // innermost.
            if (top_kind() == Node::Kind::Heading) pop_to(path_.size() - 1);
            open_node(Node::Kind::Heading, static_cast<std::uint8_t>(name[1] - '0'), 0);
        } else if (name == "ul") {
            open_node(Node::Kind::List, 0, 0);
        } else if (name == "li") {
            // Looks through open spans for an item to end: "<li>a<li>b" gives siblings. A list in
            // between stops the search, so its items nest.
            std::size_t at = path_.size() - 1;
            while (at > 0 && kind_at(at) == Node::Kind::Span) --at;
            if (at > 0 && kind_at(at) == Node::Kind::Item) pop_to(at);
            open_node(Node::Kind::Item, 0, 0);
        } else if (name == "blockquote") {
            open_node(Node::Kind::Quote, 0, 0);
        } else if (name == "br") {
            top().entries.emplace_back(LineBreak{});
        }
    }

    void close_tag(const std::string& name) {
        if (name == "a") {
            anchor_.reset();
        } else if (name == "strong") {
            // Surplus closing tags are ignored; the unsigned counters below would otherwise wrap.
            if (!strong_.empty()) strong_.pop_back();
        } else if (name == "em") {
            if (em_ > 0) --em_;
        } else if (name == "del") {
            if (del_ > 0) --del_;
        } else if (name == "h1" || name == "h2" || name == "h3") {
            close_nearest(Node::Kind::Heading);
        } else if (name == "ul") {
            close_nearest(Node::Kind::List);
        } else if (name == "li") {
            close_item();
        } else if (name == "blockquote") {
            close_nearest(Node::Kind::Quote);
        } else if (name == "span") {
            // Closes a span only when it is innermost; with a block open inside it, the tag does
            // nothing.
            if (path_.size() > 1 && top_kind() == Node::Kind::Span) pop_to(path_.size() - 1);
        } else if (name == "br") {
            top().entries.emplace_back(LineBreak{});
        }
    }

    void append_text(std::string_view text) {
        MdSpan run;
        run.bold = !strong_.empty();
        run.italic = em_ > 0;
        run.strike = del_ > 0;
        const OpenNode& open = path_.back();
        run.spoiler_id = open.spoiler_id;
        run.spoiler = open.spoiler_id != 0;
        // The most recently opened of the strong entries, the anchor and the spoilers.
        std::uint32_t latest = 0;
        // With "<strong>" created as 1 and "<a>" as 2, text inside both gets accent 2, and after
        // "</a>" accent 1 again.
        if (!strong_.empty() && strong_.back() > latest) {
            latest = strong_.back();
            run.accent = 1;
        }
        if (anchor_ && anchor_->created > latest) {
            latest = anchor_->created;
            run.accent = 2;
        }
        if (open.spoiler_id != 0 && open.spoiler_created > latest) run.accent = 3;
        if (anchor_) {
            run.link = anchor_->target;
            // One anchor gets a separate number in each block it runs through, and gets its
            // earlier number back on return. In "<li><a>x<ul><li>y</li></ul>z", x and z share
            // number 1 while y has 2.
            const auto key = std::make_pair(anchor_->created, open.block);
            const auto [it, added] = link_numbers_.try_emplace(
                key, static_cast<std::uint32_t>(link_numbers_.size() + 1));
            run.link_id = it->second;
        }
        auto& entries = top().entries;
        if (!entries.empty()) {
            // Only the last entry can take more text, so a break or child node in between starts a
            // new run.
            if (auto* last = std::get_if<MdSpan>(&entries.back()); last && same_style(*last, run)) {
                last->text.append(text);
                return;
            }
        }
        run.text = std::string(text);
        entries.emplace_back(std::move(run));
    }

    void open_node(Node::Kind kind, std::uint8_t level, std::uint32_t spoiler) {
        const std::size_t index = tree_.nodes.size();
        Node node;
        node.kind = kind;
        node.level = level;
        node.spoiler_id = spoiler;
        tree_.nodes.push_back(std::move(node));
        // This must come after the push above, which may move the nodes and leave an older
        // reference dangling, and before the path grows, while top() is still the parent.
        top().entries.emplace_back(ChildNode{index});
        // Starting from a copy of the parent's entry lets a plain span inside a spoiler keep the
        // spoiler and the enclosing block.
        OpenNode open = path_.back();
        open.node = index;
        if (kind == Node::Kind::Span) {
            const std::uint32_t created = ++created_;
            if (spoiler != 0) {
                open.spoiler_id = spoiler;
                open.spoiler_created = created;
            }
        } else {
            open.block = index;
        }
        path_.push_back(open);
        ++open_counts_[static_cast<std::size_t>(kind)];
    }

    // Removes the path entry at `at` and everything above it.
    void pop_to(std::size_t at) {
        while (path_.size() > at) {
            // The kind is read from the top of the path, so the count must change before the pop.
            --open_counts_[static_cast<std::size_t>(top_kind())];
            path_.pop_back();
        }
    }

    // The counts spare a search that would find nothing: a search that finds
    // its node costs what it pops.
    void close_nearest(Node::Kind kind) {
        if (open_counts_[static_cast<std::size_t>(kind)] == 0) return;
        for (std::size_t at = path_.size() - 1; at > 0; --at) {
            // Nodes still open inside close too: "</ul>" also ends an unclosed item.
            if (kind_at(at) == kind) {
                pop_to(at);
                return;
            }
        }
    }

    void close_item() {
        if (open_counts_[static_cast<std::size_t>(Node::Kind::Item)] == 0) return;
        for (std::size_t at = path_.size() - 1; at > 0; --at) {
            // A list shields the item around it: in "<li><ul></li>" the closing tag is ignored.
            if (kind_at(at) == Node::Kind::List) return;
            if (kind_at(at) == Node::Kind::Item) {
                pop_to(at);
                return;
            }
        }
    }

    // The reference holds only until the next node is added.
    Node& top() { return tree_.nodes[path_.back().node]; }
    Node::Kind kind_at(std::size_t at) const { return tree_.nodes[path_[at].node].kind; }
    Node::Kind top_kind() const { return kind_at(path_.size() - 1); }

    Tree tree_;
    std::vector<OpenNode> path_;
    // Indexed by the kind's value, so it needs a slot for every kind; the root is not counted.
    std::array<std::size_t, 6> open_counts_{};
    std::vector<std::uint32_t> strong_;  // creation numbers, oldest first
    std::size_t em_ = 0;
    std::size_t del_ = 0;
    std::optional<Anchor> anchor_;
    // One counter serves all styles and spans, which makes their numbers comparable by age.
    std::uint32_t created_ = 0;
    std::uint32_t spoilers_ = 0;
    std::map<std::pair<std::uint32_t, std::size_t>, std::uint32_t> link_numbers_;
};

}  // namespace

// Nodes still open when the tokens end need no closing step, since they were linked to their
// parents when opened.
Tree build_tree(std::string_view text) {
    TreeBuilder builder;
    tokenize(text, [&](Token&& token) { builder.add(token); });
    return builder.finish();
}

}  // namespace zm_logic::markdown::html

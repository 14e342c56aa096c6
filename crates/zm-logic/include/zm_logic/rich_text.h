#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Rich text of news posts and changelogs: blocks of styled runs, plain owned
// values that compare equal field by field.
namespace zm_logic::markdown {

// Where a link leads: a web address (an href) or another modal (a data-modal name).
struct LinkTarget {
    enum class Kind : std::uint8_t { Href, Modal };

    Kind kind = Kind::Href;
    std::string text;

    static LinkTarget href(std::string url) { return {Kind::Href, std::move(url)}; }
    static LinkTarget modal(std::string name) { return {Kind::Modal, std::move(name)}; }

    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// One styled run. Inside the runs of a heading, a quote or a list item a line
// break is a run of its own holding a single LF and no style.
struct MdSpan {
    std::string text;
    std::optional<LinkTarget> link;
    std::uint32_t link_id = 0;     // number of the (anchor, block) pair; 0 without a link
    std::uint32_t spoiler_id = 0;  // number of the innermost spoiler; 0 outside spoilers
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool spoiler = false;     // spoiler_id != 0
    std::uint8_t accent = 0;  // most recently opened of: 0 none, 1 bold, 2 link, 3 spoiler

    friend bool operator==(const MdSpan&, const MdSpan&) = default;
};

struct MdListItem {
    std::vector<MdSpan> runs;
    std::vector<MdListItem> children;  // items of lists nested in this one

    friend bool operator==(const MdListItem&, const MdListItem&) = default;
};

struct Heading {
    std::vector<MdSpan> runs;
    std::uint8_t level = 1;  // 1 to 3

    friend bool operator==(const Heading&, const Heading&) = default;
};

// Text outside any block element; its lines are kept apart (no line-break runs).
struct Paragraph {
    std::vector<std::vector<MdSpan>> lines;

    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

struct List {
    std::vector<MdListItem> items;

    friend bool operator==(const List&, const List&) = default;
};

struct Quote {
    std::vector<MdSpan> runs;

    friend bool operator==(const Quote&, const Quote&) = default;
};

using MdBlock = std::variant<Heading, Paragraph, List, Quote>;

}  // namespace zm_logic::markdown

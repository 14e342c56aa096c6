/*
 * Gives GoogleTest a compact text form of spans, list items and blocks for failed comparisons.
 * GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must stay in the
 * namespace of the types. Blocks print their runs through print_runs, which prints each span in
 * turn.
 */
#pragma once

#include <ostream>
#include <variant>

#include "zm_logic/rich_text.h"

// Readable failure messages for the rich-text types.
namespace zm_logic::markdown {

inline void PrintTo(const MdSpan& s, std::ostream* os) {
    *os << '"' << s.text << '"';
    if (s.bold) *os << " bold";
    if (s.italic) *os << " italic";
    if (s.strike) *os << " strike";
    if (s.link) {
        *os << (s.link->kind == LinkTarget::Kind::Href ? " href=" : " modal=") << s.link->text
            << " #" << s.link_id;
    } else if (s.link_id != 0) {
        *os << " link_id=" << s.link_id;
    }
    // Either field is enough to print; "(flag off)" marks an id whose flag is not set.
    if (s.spoiler_id != 0 || s.spoiler)
        *os << " spoiler=" << s.spoiler_id << (s.spoiler ? "" : "(flag off)");
    // The cast prints a number even if the field has a character-sized type.
    if (s.accent != 0) *os << " accent=" << int(s.accent);
}

inline void print_runs(const std::vector<MdSpan>& runs, std::ostream* os) {
    *os << '[';
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) *os << ", ";
        PrintTo(runs[i], os);
    }
    *os << ']';
}

inline void PrintTo(const MdListItem& item, std::ostream* os) {
    *os << "item";
    print_runs(item.runs, os);
    if (!item.children.empty()) {
        *os << "{";
        // Recurses, so nested lists show as nested braces.
        for (const auto& c : item.children) PrintTo(c, os);
        *os << "}";
    }
}

inline void PrintTo(const MdBlock& block, std::ostream* os) {
    if (const auto* h = std::get_if<Heading>(&block)) {
        *os << "\n  H" << int(h->level);
        print_runs(h->runs, os);
    } else if (const auto* p = std::get_if<Paragraph>(&block)) {
        *os << "\n  P";
        for (const auto& line : p->lines) print_runs(line, os);
    } else if (const auto* l = std::get_if<List>(&block)) {
        *os << "\n  L";
        for (const auto& i : l->items) PrintTo(i, os);
    } else if (const auto* q = std::get_if<Quote>(&block)) {
        *os << "\n  Q";
        print_runs(q->runs, os);
    }
}

}  // namespace zm_logic::markdown

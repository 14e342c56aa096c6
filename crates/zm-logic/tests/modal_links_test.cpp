/*
 * Compares the production rewrite of "[label](modal:name)" links with a direct version of the same
 * rule. A table of fixed cases pins both to expected strings, and random texts then compare the
 * two with each other. The direct version is therefore only as good as the table, so a change to
 * the rule needs new rows there as well as in both implementations.
 */
#include "zm_logic/modal_links.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace zm_logic::modal_links {
namespace {

// The rule as written, one search per "[": the oracle the linear pass must
// match byte for byte.
std::string rewrite_literally(std::string_view html) {
    auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    };
    std::string out;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '[') {
            out += html[i++];
            continue;
        }
        const std::size_t close = html.find(']', i + 1);
        // The label must not be empty. substr cannot throw here, because close + 1 is at most the
        // size.
        if (close != std::string_view::npos && close > i + 1 &&
            html.substr(close + 1).starts_with("(modal:")) {
            // 7 is the length of "(modal:". In "[x](modal:ab)" close is 2, start 10 and k stops at
            // 12 on ")", so the scan resumes at 13.
            const std::size_t start = close + 1 + 7;
            std::size_t k = start;
            while (k < html.size() && name_char(html[k])) ++k;
            // The name needs at least one character and ")" directly after it, so "a b" fails at
            // the space.
            if (k > start && k < html.size() && html[k] == ')') {
                out += "<a href=\"#\" class=\"changelog-modal-link\" data-modal=\"";
                out += html.substr(start, k - start);
                out += "\">";
                out += html.substr(i + 1, close - i - 1);
                out += "</a>";
                i = k + 1;
                continue;
            }
        }
        // Only the bracket is copied, so a later "[" gets its own try: in "[x] [y](modal:m)" the
        // second one becomes a link.
        out += '[';
        ++i;
    }
    return out;
}

// Must match the tag in rewrite_literally byte for byte. The label goes in as it is, because the
// input is already HTML: "&lt;b&gt;" stays that way.
std::string anchor(std::string_view name, std::string_view label) {
    return "<a href=\"#\" class=\"changelog-modal-link\" data-modal=\"" + std::string(name) +
           "\">" + std::string(label) + "</a>";
}

TEST(ModalLinks, RewritesWellFormedLinksAndLeavesTheRest) {
    const struct {
        std::string_view html;
        std::string expected;
    } cases[] = {
        {"[Открыть настройки](modal:settings)", anchor("settings", "Открыть настройки")},
        {"[x](modal:)", "[x](modal:)"},
        {"[x](modal:a b)", "[x](modal:a b)"},
        {"[](modal:mods)", "[](modal:mods)"},
        {"[x](modal:mods", "[x](modal:mods"},
        {"[x] (modal:mods)", "[x] (modal:mods)"},
        {"[x](https://a.b)", "[x](https://a.b)"},
        {"a [b](modal:A-z_9) c", "a " + anchor("A-z_9", "b") + " c"},
        // The label runs to the first "]": an inner "[" belongs to it.
        {"[a[b](modal:x)", anchor("x", "a[b")},
        {"[[b](modal:x)", anchor("x", "[b")},
        {"[a]b](modal:x)", "[a]b](modal:x)"},
        {"[&lt;b&gt;](modal:support)", anchor("support", "&lt;b&gt;")},
        {"[a](modal:x)[b](modal:y)", anchor("x", "a") + anchor("y", "b")},
        {"[[[", "[[["},
        {"]]](modal:x)", "]]](modal:x)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_modal_links(c.html), c.expected) << c.html;
        EXPECT_EQ(rewrite_literally(c.html), c.expected) << "oracle: " << c.html;
    }
}

TEST(ModalLinks, MatchesTheLiteralRuleOnGeneratedTexts) {
    // Texts from a small alphabet dense in the characters the rule looks at.
    const std::string_view pieces[] = {"[",  "]",  "(", ")", "(modal:", "modal:",      "a",
                                       "B-", "_9", " ", "Ж", "x)",      "](modal:ab)", "[q"};
    // A fixed seed lets a failing text turn up again on the next run with the same standard
    // library.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        // Joining 0 to 40 pieces yields complete links, broken ones and empty text.
        for (int n = length(random); n > 0; --n) html += pieces[pick(random)];
        ASSERT_EQ(rewrite_modal_links(html), rewrite_literally(html)) << html;
    }
}

}  // namespace
}  // namespace zm_logic::modal_links

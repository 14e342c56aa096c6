#include "zm_logic/text.h"

#include <gtest/gtest.h>

#include <string>

#include "zm_logic/dates.h"

namespace zm_logic {
namespace {

TEST(LogicText, JsTrimUsesTheEcmaScriptWhiteSpaceSet) {
    struct Case {
        std::string text;
        std::string trimmed;
        std::string trimmed_start;
    };
    const Case cases[] = {
        {"  a  ", "a", "a  "},
        {"", "", ""},
        {" \t\n\v\f\r", "", ""},
        // No-break space, BOM, ogham mark, en quad … hair space, line and paragraph
        // separators, narrow no-break space, medium mathematical space, ideographic space.
        {"\u00A0\uFEFFa\u1680\u2000\u200A", "a", "a\u1680\u2000\u200A"},
        {"\u2028\u2029\u202F\u205F\u3000b\u3000", "b", "b\u3000"},
        // U+0085 (Unicode White_Space) and U+200B are not JS white space.
        {"\u0085a\u0085", "\u0085a\u0085", "\u0085a\u0085"},
        {"\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B"},
        // Inner white space stays; text that is not UTF-8 counts as text.
        {" a b ", "a b", "a b "},
        {" \xFF ", "\xFF", "\xFF "},
        {"\xE2\x80", "\xE2\x80", "\xE2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(js_trim(c.text), c.trimmed) << c.text;
        EXPECT_EQ(js_trim_start(c.text), c.trimmed_start) << c.text;
    }
    const std::string all_space = "\u3000 \uFEFF";
    EXPECT_TRUE(js_trim(all_space).empty());
    // A view into the same text.
    const std::string text = " x ";
    EXPECT_EQ(js_trim(text).data(), text.data() + 1);
}

TEST(LogicText, IsJsWhitespaceMatchesTheSetExactly) {
    for (char32_t c = 0; c < 0x3100; ++c) {
        const bool expected = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
                              (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                              c == 0x202F || c == 0x205F || c == 0x3000;
        EXPECT_EQ(is_js_whitespace(c), expected) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_TRUE(is_js_whitespace(0xFEFF));
    EXPECT_FALSE(is_js_whitespace(0xFFFE));
}

TEST(LogicDates, RussianDatesWithGenitiveMonths) {
    const std::pair<std::string, std::string> cases[] = {
        {"2024-03-05", "5 марта 2024"},
        {"2024-12-31", "31 декабря 2024"},
        {" 2024-01-09\n", "9 января 2024"},
        {"2024-02-31", "31 февраля 2024"},
        {"2024-01-00", "0 января 2024"},
        {"0999-01-01", "1 января 0999"},
        {"2024-04-10", "10 апреля 2024"},
        {"2024-05-10", "10 мая 2024"},
        {"2024-06-10", "10 июня 2024"},
        {"2024-07-10", "10 июля 2024"},
        {"2024-08-10", "10 августа 2024"},
        {"2024-09-10", "10 сентября 2024"},
        {"2024-10-10", "10 октября 2024"},
        {"2024-11-10", "10 ноября 2024"},
        {"2024-02-99", "99 февраля 2024"},
        // Not a date: the input comes back untrimmed.
        {"2024-13-01", "2024-13-01"},
        {" 2024-00-10 ", " 2024-00-10 "},
        {"2024-3-5", "2024-3-5"},
        {"2024/03/05", "2024/03/05"},
        {"2024-03-05T10:00:00", "2024-03-05T10:00:00"},
        {"２０２４-03-05", "２０２４-03-05"},
        {" x ", " x "},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(dates::format_date_ru(text), expected) << text;
    }
}

}  // namespace
}  // namespace zm_logic

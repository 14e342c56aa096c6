/*
 * Checks UTF-8 repair, trimming, hex output, case handling and the array index parser, mostly
 * through tables of inputs and expected results. Bytes that matter are written as hex escapes, so
 * the exact input is visible, including input that is not valid UTF-8.
 */
#include "zm_paths/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "zm_paths/array_index.h"

namespace zm_paths {
namespace {

TEST(TextTest, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    // The literal with FF is split because a hex escape takes in every hex digit after it, and "b"
    // is one. The four-byte character cut to three bytes gives one replacement, as its prefix is
    // still good.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"Привет", "Привет"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        // A truncated three-byte sequence is one subpart.
        {"\xE2\x82"
         "x",
         r + "x"},
        // Surrogates and overlong forms are invalid from their first byte on.
        {"\xED\xA0\x80", r + r + r},
        {"\xC0\xAF", r + r},
        {"\xF0\x9F\x98", r},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

TEST(TextTest, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space("  show\r\n"), "show");
    // U+00A0 takes two bytes and U+3000 three, so this passes only if whole characters are
    // removed.
    EXPECT_EQ(trim_white_space("\xC2\xA0show\xE3\x80\x80"), "show");
    EXPECT_EQ(trim_white_space("a b"), "a b");
    // With nothing but white space, the first pass reaches the end and the second finds nothing to
    // keep.
    EXPECT_EQ(trim_white_space(" \t "), "");
    EXPECT_EQ(trim_white_space(""), "");
}

TEST(TextTest, TrimsAsciiSpaceOnlyWhateverTheLocale) {
    // Space, tab, line breaks, vertical tab and form feed are removed at the ends, while those
    // inside the text stay.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \t\v\f12\r\n", "12"},
        {"bytes 0-1/2", "bytes 0-1/2"},
        {"a \t b", "a \t b"},
        // No-break spaces (Latin-1 and UTF-8) and NEL are not ASCII: they stay.
        {"\xA0x\xA0", "\xA0x\xA0"},
        {"\xC2\xA0x\xC2\x85", "\xC2\xA0x\xC2\x85"},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_ascii_space(in), out) << in;
}

TEST(TextTest, LowerHexWritesTwoDigitsPerByteAndReadsBack) {
    EXPECT_EQ(zm_paths::lower_hex(std::string_view{}), "");
    // The length is given because the first byte is zero and would end a C string at once.
    EXPECT_EQ(zm_paths::lower_hex(std::string_view("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    const std::array<unsigned char, 3> bytes{0x7f, 0x80, 0x09};
    EXPECT_EQ(zm_paths::lower_hex(bytes), "7f8009");
    // Every byte, also one with the sign bit as a char, comes back from its digits.
    for (int b = 0; b < 256; ++b) {
        std::string text;
        zm_paths::append_lower_hex(text, static_cast<unsigned char>(b));
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(zm_paths::ascii_lower(text), text);
        // The first digit is the high half: "af" gives 10 * 16 + 15 = 175.
        EXPECT_EQ(zm_paths::hex_digit_value(text[0]) * 16 + zm_paths::hex_digit_value(text[1]), b);
        // From 128 on the char may be negative, so this checks that the string overload converts
        // it to unsigned first.
        EXPECT_EQ(zm_paths::lower_hex(std::string(1, static_cast<char>(b))), text);
    }
}

TEST(TextTest, AsciiCaseFoldingLeavesEveryOtherByteAlone) {
    // Only A to Z change: "0xAB" becomes "0xab", and the bytes of the accented and Cyrillic
    // letters stay.
    EXPECT_EQ(zm_paths::ascii_lower("Content-Encoding ÄÖ Ё 0xAB"), "content-encoding ÄÖ Ё 0xab");
    // Letters beyond ASCII ("Ё", "ё") compare as the bytes they are.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"Location", "location", true}, {"ABCdef0189", "abcDEF0189", true},
        {"abc", "abcd", false},         {"Ё", "ё", false},
        {"a-b", "a_b", false},          {"", "", true},
    };
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(zm_paths::iequals(a, b), equal) << a << " / " << b;
        // digests_equal must agree with iequals on each row, including those that differ only in
        // case or in length.
        EXPECT_EQ(zm_paths::digests_equal(a, b), equal) << a << " / " << b;
    }
}

TEST(ArrayIndexTest, AcceptsOnlyCanonicalIndicesBelowTwoPow32MinusOne) {
    // 4294967295 has ten digits and fails on its value, while 99999999999 fails on its length.
    // Signs, exponents, fractions and leading zeros are refused even where the number itself would
    // fit.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"0", 0u},          {"7", 7u},           {"4294967294", 4294967294u},
        {"4294967295", {}}, {"99999999999", {}}, {"007", {}},
        {"", {}},           {"+1", {}},          {"-1", {}},
        {"1e3", {}},        {"1.0", {}},
    };
    for (const auto& [key, value] : cases) EXPECT_EQ(parse_array_index(key), value) << key;
}

}  // namespace
}  // namespace zm_paths

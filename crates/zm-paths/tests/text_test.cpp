#include "zm_paths/text.h"

#include <gtest/gtest.h>

#include <tuple>

#include "zm_paths/array_index.h"

namespace zm_paths {
namespace {

TEST(TextTest, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
    const std::string r = "\xEF\xBF\xBD";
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
    EXPECT_EQ(trim_white_space("\xC2\xA0show\xE3\x80\x80"), "show");
    EXPECT_EQ(trim_white_space("a b"), "a b");
    EXPECT_EQ(trim_white_space(" \t "), "");
    EXPECT_EQ(trim_white_space(""), "");
}

TEST(TextTest, AsciiCaseFoldingLeavesEveryOtherByteAlone) {
    EXPECT_EQ(zm_paths::ascii_lower("Content-Encoding ÄÖ Ё 0xAB"), "content-encoding ÄÖ Ё 0xab");
    // Letters beyond ASCII ("Ё", "ё") compare as the bytes they are.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"Location", "location", true}, {"ABCdef0189", "abcDEF0189", true},
        {"abc", "abcd", false},         {"Ё", "ё", false},
        {"a-b", "a_b", false},          {"", "", true},
    };
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(zm_paths::iequals(a, b), equal) << a << " / " << b;
        EXPECT_EQ(zm_paths::digests_equal(a, b), equal) << a << " / " << b;
    }
}

TEST(ArrayIndexTest, AcceptsOnlyCanonicalIndicesBelowTwoPow32MinusOne) {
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

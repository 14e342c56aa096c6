/*
 * Pins the exact text that canonical_json writes and the key order that cmp_utf16 gives. Most
 * cases start as JSON text, which canonical_of parses and writes back for comparison with a
 * literal. Other cases build the tree in code, so that values with no JSON spelling, such as NaN,
 * also reach the writer. The comparator is then tried alone: first on pairs with a known result,
 * then on broken UTF-8, where it has to stay a consistent order.
 */
#include "zm_json/canon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "zm_json/reader.h"

namespace zm_json {
namespace {

using Json = nlohmann::ordered_json;

// A parse failure comes back as text with the reader's message, so a bad case shows up as a
// readable mismatch and the empty result is not dereferenced.
std::string canonical_of(std::string_view text) {
    auto document = parse_text(text);
    if (!document) return "parse error: " + document.error().display();
    return canonical_json(document->json());
}

TEST(CanonicalJsonTest, WritesEcmaScriptNumbersAndSortedKeys) {
    // Numbers are written from their double value, not from their spelling. 9007199254740993 is
    // 2^53 + 1, halfway between two doubles, and rounds to the even one, 2^53, hence the output
    // ending in 992. Both spellings of negative zero lose their sign.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"b": 1, "a": [true, null, "x"], "c": 1.5e-7})",
         R"({"a":[true,null,"x"],"b":1,"c":1.5e-7})"},
        {"100", "100"},
        {"1e2", "100"},
        {"100.0", "100"},
        {"2.50", "2.5"},
        {"0.1", "0.1"},
        {"0.000001", "0.000001"},
        {"0.0000001", "1e-7"},
        {"123e-20", "1.23e-18"},
        {"1e21", "1e+21"},
        {"1.5e300", "1.5e+300"},
        {"-0", "0"},
        {"-0.0", "0"},
        {"-2.5", "-2.5"},
        {"9007199254740991", "9007199254740991"},
        {"9007199254740993", "9007199254740992"},
        {"-9007199254740993", "-9007199254740992"},
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(canonical_of(input), output) << input;
}

TEST(CanonicalJsonTest, IntegersAtTheEdgesOfTheExactRange) {
    // Large integers get the shortest digits that identify the double, padded with zeros.
    // 18446744073709551615 rounds to 2^64, whose shortest digits are 18446744073709552, and three
    // zeros fill the remaining places. -2^63 is itself a double but is shortened in the same way.
    const std::pair<const char*, const char*> cases[] = {
        {"-9007199254740991", "-9007199254740991"},
        {"9007199254740992", "9007199254740992"},
        {"18446744073709551615", "18446744073709552000"},
        {"-9223372036854775808", "-9223372036854776000"},
        // Beyond 64 bits the literal is read as the nearest double.
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(canonical_of(input), output) << input;
}

TEST(CanonicalJsonTest, ValuesBuiltInCodeFollowTheSameRules) {
    Json value = Json::object();
    // The tree holds this integer exactly, so here the rounding to -9007199254740992 has to happen
    // in the writer rather than in the reader.
    value["neg"] = std::int64_t{-9007199254740993};
    value["pos"] = std::int64_t{42};
    value["big"] = std::uint64_t{9007199254740993};
    // JSON has no number for NaN or the infinities, so null is expected for both.
    value["nan"] = std::numeric_limits<double>::quiet_NaN();
    value["inf"] = -std::numeric_limits<double>::infinity();
    value["empty"] = Json::object();
    value["list"] = Json::array();
    EXPECT_EQ(canonical_json(value),
              R"({"big":9007199254740992,"empty":{},"inf":null,"list":[],"nan":null,)"
              R"("neg":-9007199254740992,"pos":42})");
    // canonical_object takes the bare member container and must give the same text as the value
    // that wraps it. The members were inserted unsorted, and ordered_json keeps insertion order,
    // so the sorting is the writer's work.
    EXPECT_EQ(canonical_object(value.get_ref<const Json::object_t&>()), canonical_json(value));
}

TEST(CanonicalJsonTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
    // The length is passed for the NUL case because a plain literal would stop at the zero byte
    // and give an empty string. Slash, DEL and the U+2028 and U+2029 separators are expected to
    // pass through unescaped.
    const std::pair<std::string, std::string> cases[] = {
        {"x\ny", R"("x\ny")"},
        {std::string("\x01", 1), R"("\u0001")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x1f", R"("\u001f")"},
        {"\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
        {"a/b", R"("a/b")"},
        {"\x7f", "\"\x7f\""},
        {"Привет", "\"Привет\""},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
        {"\xF0\x9D\x92\x9C", "\"\xF0\x9D\x92\x9C\""},
    };
    for (const auto& [text, out] : cases) EXPECT_EQ(canonical_json(Json(text)), out) << out;
}

TEST(CanonicalJsonTest, SortsKeysByUtf16AtEveryDepth) {
    // The key 𝒜 is the surrogate pair D835 DC9C in UTF-16, and ｚ is FF5A, so 𝒜 comes first. Their
    // UTF-8 bytes, F0 against EF, would give the opposite order.
    EXPECT_EQ(canonical_of(R"({"ｚ":1,"𝒜":2,"é":3,"aa":{"b":1,"B":2,"a":3},"a":4,"B":5})"),
              R"({"B":5,"a":4,"aa":{"B":2,"a":3,"b":1},"é":3,"𝒜":2,"ｚ":1})");
    // Keys that ECMAScript objects would list first stay in string order here.
    EXPECT_EQ(canonical_of(R"({"b":0,"10":1,"2":2,"02":3,"1":4})"),
              R"({"02":3,"1":4,"10":1,"2":2,"b":0})");
    EXPECT_EQ(canonical_of(R"([{"b":[{"d":1,"c":2}],"a":null}])"),
              R"([{"a":null,"b":[{"c":2,"d":1}]}])");
}

TEST(CanonicalJsonTest, SpellingOfTheInputDoesNotMatter) {
    // The two inputs differ in member order, whitespace, escapes and number forms, yet hold equal
    // values.
    const std::string a =
        canonical_of(R"({"x": [1, 2.50, "\u00e9\/"], "y": {"q": true, "p": 1e2}})");
    const std::string b =
        canonical_of("{ \"y\" : {\"p\":100.000,\"q\":true},\r\n\t\"x\":[1e0,25e-1,\"é/\"]}");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, R"({"x":[1,2.5,"é/"],"y":{"p":100,"q":true}})");
}

TEST(CmpUtf16Test, OrdersByUtf16CodeUnits) {
    using std::strong_ordering;
    const std::tuple<std::string, std::string, strong_ordering> cases[] = {
        {"B", "a", strong_ordering::less},
        {"a", "aa", strong_ordering::less},
        {"", "", strong_ordering::equal},
        {"", "a", strong_ordering::less},
        {"é", "é", strong_ordering::equal},
        // Astral characters (surrogates D800-DFFF) sort before U+E000..U+FFFF,
        // unlike UTF-8 byte order.
        {"\xF0\x9D\x92\x9C", "\xEF\xBD\x9A", strong_ordering::less},
        {"x\xF0\x9F\x98\x80", "x\xEE\x80\x80", strong_ordering::less},
        {"\xED\x9F\xBF", "\xF0\x90\x80\x80", strong_ordering::less},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", strong_ordering::less},
        {"é", "\xF0\x9D\x92\x9C", strong_ordering::less},
        {"ab\xC3\xA9", "ab\xC3\xA8", strong_ordering::greater},
    };
    // Both directions are checked, so a comparator that is right for (a, b) but inconsistent for
    // (b, a) still fails.
    for (const auto& [a, b, order] : cases) {
        EXPECT_EQ(cmp_utf16(a, b), order) << a << " vs " << b;
        const auto reverse = order == strong_ordering::less      ? strong_ordering::greater
                             : order == strong_ordering::greater ? strong_ordering::less
                                                                 : strong_ordering::equal;
        EXPECT_EQ(cmp_utf16(b, a), reverse) << b << " vs " << a;
    }
}

TEST(CmpUtf16Test, StaysATotalOrderOverInvalidUtf8) {
    // Invalid bytes sort after every character; sorting must still be
    // consistent (a strict weak order) and tell different strings apart.
    std::vector<std::string> items = {
        "\xC3",
        "\xC3\xA9",
        "\xC3x",
        "x",
        "\xEF\xBF\xBD",
        "\xF0\x9F\x98",
        "\xF0\x9F\x98\x80",
        "\x80\x80",
        "\x80",
        "\xED\xA0\x80",
        "a\xFF",
        "a",
        "\xFF",
        "\xEE\x80\x80",
    };
    // Result 0 is allowed only for identical strings, and "less" must carry over from a to b to c.
    // Sorting with a comparator that breaks the second rule is undefined behaviour. The 14 items
    // give 2744 triples, few enough to try them all.
    for (const auto& a : items) {
        for (const auto& b : items) {
            EXPECT_EQ(cmp_utf16(a, b) == 0, a == b);
            for (const auto& c : items) {
                if (cmp_utf16(a, b) < 0 && cmp_utf16(b, c) < 0) {
                    EXPECT_TRUE(cmp_utf16(a, c) < 0);
                }
            }
        }
    }
    // A lead byte without its continuation sorts after the complete character that starts with the
    // same byte, so plain byte or prefix order would fail here.
    EXPECT_TRUE(cmp_utf16("\xC3", "\xC3\xA9") > 0);
    EXPECT_TRUE(cmp_utf16("\xC3x", "\xEF\xBF\xBD") > 0);
}

}  // namespace
}  // namespace zm_json

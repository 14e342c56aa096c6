/*
 * Checks the text written for doubles: a table of exact strings, a round trip through strtod
 * across the range of magnitudes, and the appending form, which must keep what the string already
 * holds.
 */
#include "zm_json/es_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zm_json {
namespace {

TEST(EsNumberTest, WritesEcmaScriptNumberText) {
    // The digits are the fewest that read back as the same double: 0.1 + 0.2 needs 17 of them, 1.0
    // / 3 only 16. NaN and the infinities are spelled out here, while canonical_json turns them
    // into null.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {100, "100"},
        {1e2, "100"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        // Plain decimal up to below 1e21, exponential from there on.
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {1.5e300, "1.5e+300"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        // Plain decimal down to 1e-6, exponential below.
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {123e-20, "1.23e-18"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        // 2^53 + 1 is not a double: it becomes 2^53.
        {static_cast<double>(9007199254740993ULL), "9007199254740992"},
        {9007199254740991.0, "9007199254740991"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(es_number_to_string(value), text) << text;
}

TEST(EsNumberTest, TextReadsBackAsTheSameDouble) {
    // Walk a spread of magnitudes, including subnormals.
    for (double value = 5e-324; std::isfinite(value); value *= 7.77) {
        const std::string text = es_number_to_string(value);
        // Exact equality is intended, since one wrong last digit would give a neighbouring double.
        // The walk starts at the smallest subnormal and ends when the product overflows to
        // infinity.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(EsNumberTest, AppendsToExistingText) {
    std::string out = "\"mtimeMs\":";
    append_es_number(out, 1700000000123.5);
    EXPECT_EQ(out, "\"mtimeMs\":1700000000123.5");
}

}  // namespace
}  // namespace zm_json

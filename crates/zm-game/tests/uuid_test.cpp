/*
 * Compares offline_uuid with the answers of a real JDK. All inputs go to one Java process as hex
 * arguments, and its output lines are matched to the inputs by position. The remaining checks need
 * no JDK: the same input must give the same result twice, and the two prefixes must give different
 * results for one name.
 */
#include "uuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string hex_of(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // The loop variable is unsigned, so the shift gives 0 to 15 even for bytes of 0x80 and
        // above.
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

// The JDK's own answers for each input, one line each.
std::vector<std::string> jdk_name_uuids(const std::vector<std::string>& inputs) {
    std::string command = std::string("'") + ZM_JAVA_EXECUTABLE + "' '" + ZM_NAME_UUID_SOURCE + "'";
    // Hex digits need no shell quoting, so spaces and non-ASCII bytes in a name reach Java intact.
    for (const auto& input : inputs) command += " " + hex_of(input);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    // A failed popen gives an empty list, which the caller's size check reports.
    if (!pipe) return lines;
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(OfflineUuid, EqualsTheJdksNameBasedUuid) {
    using zm_game::uuid::kMicrosoftPrefix;
    using zm_game::uuid::kOfflinePrefix;
    // The emoji literal is split because the e of "emoji" is a hex digit and would extend the \x80
    // escape.
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {kOfflinePrefix, "Steve"},
        {kMicrosoftPrefix, "Steve"},
        {kOfflinePrefix, ""},
        {kOfflinePrefix, "Игрок_1"},
        {kOfflinePrefix, "with space"},
        {kMicrosoftPrefix,
         "\xF0\x9F\x98\x80"
         "emoji"},
    };
    std::vector<std::string> inputs;
    for (const auto& [prefix, name] : cases) inputs.push_back(std::string(prefix) + name);
    const auto expected = jdk_name_uuids(inputs);
    // This must stop the test, since the loop below indexes expected by case number.
    ASSERT_EQ(expected.size(), cases.size()) << "the JDK did not answer";

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto got = zm_game::uuid::offline_uuid(cases[i].first, cases[i].second);
        EXPECT_EQ(got, expected[i]) << inputs[i];
        EXPECT_EQ(got, zm_game::uuid::offline_uuid(cases[i].first, cases[i].second));
    }
    EXPECT_NE(zm_game::uuid::offline_uuid(kOfflinePrefix, "Steve"),
              zm_game::uuid::offline_uuid(kMicrosoftPrefix, "Steve"));
}

}  // namespace

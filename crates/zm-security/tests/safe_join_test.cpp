/*
 * Checks that safe_join resolves a relative path by its text below a base directory and refuses
 * whatever would leave it. Tables cover accepted, empty and refused spellings, a generated sweep
 * tests the same rule over many combinations, and the last test fixes the messages shown to users.
 */
#include "zm_security/safe_join.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace zm_security {
namespace {

namespace fs = std::filesystem;

const fs::path kBase = "/srv/game";

TEST(SafeJoinTest, JoinsRelativePathsBelowTheBase) {
    const std::pair<std::string, fs::path> cases[] = {
        {"a/./b//c", kBase / "a" / "b" / "c"},
        {"a/../b", kBase / "b"},
        {"a/b/../../c", kBase / "c"},
        {"a/b/", kBase / "a" / "b"},
        {"./a", kBase / "a"},
        {"a/..b", kBase / "a" / "..b"},
        {"a/...", kBase / "a" / "..."},
        {".hidden/x", kBase / ".hidden" / "x"},
        // A backslash is part of the name, not a separator.
        {"a\\b", kBase / "a\\b"},
        {"a\\..\\..\\b", kBase / "a\\..\\..\\b"},
        // Joining does no percent-decoding.
        {"%2e%2e/x", kBase / "%2e%2e" / "x"},
        {"a/%2e%2e/%2e%2e/x", kBase / "a" / "%2e%2e" / "%2e%2e" / "x"},
        {"Привет/мир.txt", kBase / "Привет" / "мир.txt"},
    };
    for (const auto& [relative, expected] : cases) {
        const auto joined = safe_join(kBase, relative);
        ASSERT_TRUE(joined.has_value()) << relative;
        EXPECT_EQ(*joined, expected) << relative;
    }
    // Counts components, since comparing with a path built from the same text would also pass if
    // both were split at the backslash.
    const auto one_name = safe_join(kBase, "a\\b");
    ASSERT_TRUE(one_name.has_value());
    EXPECT_EQ(std::distance(one_name->begin(), one_name->end()),
              std::distance(kBase.begin(), kBase.end()) + 1);
}

TEST(SafeJoinTest, GivesTheBaseItselfForAPathThatReducesToNothing) {
    for (const std::string relative : {"", ".", "./", "a/..", "a/b/../..", ".//./"}) {
        const auto joined = safe_join(kBase, relative);
        ASSERT_TRUE(joined.has_value()) << relative;
        // Compares the raw strings, because path equality overlooks doubled separators.
        EXPECT_EQ(joined->native(), kBase.native()) << relative;
    }
}

// Besides real escapes, a result whose first component merely starts with ".." is refused, such as
// "..a/b" or "a/../..b". The accepted table shows that "a/..b" is fine deeper down. The entry with
// a zero byte needs its explicit length, or the string would end at "a".
TEST(SafeJoinTest, RefusesPathsThatLeaveTheBase) {
    for (const std::string& relative : std::vector<std::string>{
             "../x", "..", "a/../../x", "a/b/../../..", "./../x", "/etc/passwd", "/", "//a",
             "..a/b", "...", ".../x", "..\\x", "a/../..b", std::string("a\0b", 3)}) {
        const auto joined = safe_join(kBase, relative);
        ASSERT_FALSE(joined.has_value()) << relative << " gave " << joined->native();
        EXPECT_EQ(joined.error(), ArchivePathError::escapes_target(relative));
    }
}

// Every path built from these pieces either lands below the base or is refused.
TEST(SafeJoinTest, NeverYieldsAPathOutsideTheBase) {
    const std::array<std::string, 7> pieces = {"a", "..", ".", "", "..a", "b\\..", "..."};
    std::size_t accepted = 0;
    // Reads code as four base-7 digits, lowest first, to reach all 2401 combinations. Code 8 has
    // the digits 1, 1, 0, 0 and gives "../../a/a".
    for (std::size_t code = 0; code < 7 * 7 * 7 * 7; ++code) {
        std::string relative;
        for (std::size_t n = code, i = 0; i < 4; ++i, n /= 7) {
            if (i > 0) relative += "/";
            relative += pieces[n % 7];
        }
        const auto joined = safe_join(kBase, relative);
        if (!joined) continue;
        ++accepted;
        const fs::path normal = joined->lexically_normal();
        // The base itself yields ".", while a path outside it would begin with "..".
        const fs::path inside = normal.lexically_relative(kBase);
        EXPECT_FALSE(inside.empty()) << relative;
        EXPECT_NE(inside.begin()->native(), "..") << relative;
        EXPECT_TRUE(inside.begin()->native().substr(0, 2) != ".." ||
                    inside.begin()->native().size() < 2)
            << relative;
    }
    // Without this, a safe_join that refused everything would pass the sweep.
    EXPECT_GT(accepted, 0u);
}

TEST(SafeJoinTest, DisplaysTheUserFacingTexts) {
    const auto joined = safe_join(kBase, "../evil.txt");
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error().kind(), ArchivePathError::Kind::EscapesTarget);
    EXPECT_EQ(joined.error().name(), "../evil.txt");
    EXPECT_EQ(joined.error().display(),
              "Запись архива выходит за пределы целевой директории: ../evil.txt");
    // Built directly, as safe_join reports the other kind in these tests.
    EXPECT_EQ(ArchivePathError::unsafe_file_name("..").display(), "Небезопасное имя файла: ..");
}

}  // namespace
}  // namespace zm_security

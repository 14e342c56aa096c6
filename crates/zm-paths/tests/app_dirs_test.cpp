/*
 * Checks how the directories are derived from environment variables and the account's home. Each
 * test passes in a lookup built from a map, in place of the process environment, so a case lists
 * the variables it depends on.
 */
#include "zm_paths/app_dirs.h"

#include <gtest/gtest.h>

#include <map>

namespace zm_paths {
namespace {

// The map moves into the returned function, which therefore stays usable after this call. A
// missing name gives nullopt and a variable set to "" gives an empty string, so tests can express
// both.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(AppDirsTest, ResolvesAllFiveDirectoriesUnderHome) {
    // HOME and the account differ here, so the expected paths also prove that HOME wins.
    auto dirs = app_dirs_from(env_of({{"HOME", "/Users/anna"}}), "/account");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->launcher_dir, "/Users/anna/Library/Application Support/Zelmora Launcher");
    EXPECT_EQ(dirs->data_dir, "/Users/anna/Library/Application Support/Zelmora");
    EXPECT_EQ(dirs->game_dir, "/Users/anna/Library/Application Support/Zelmora/game");
    EXPECT_EQ(dirs->logs_dir, "/Users/anna/Library/Application Support/Zelmora Launcher/logs");
    // No temporary-directory variable is set, so the default applies.
    EXPECT_EQ(dirs->temp_dir, "/tmp");
}

TEST(AppDirsTest, HomeResolution) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<std::string> account;
        std::optional<std::string> launcher_dir;  // nullopt: HomeDirError
    };
    const Case cases[] = {
        {"home with trailing slash",
         {{"HOME", "/h/"}},
         "/acc",
         "/h/Library/Application Support/Zelmora Launcher"},
        {"empty HOME falls back to the account",
         {{"HOME", ""}},
         "/acc",
         "/acc/Library/Application Support/Zelmora Launcher"},
        {"unset HOME falls back to the account",
         {},
         "/acc",
         "/acc/Library/Application Support/Zelmora Launcher"},
        {"no home at all", {{"HOME", ""}}, std::nullopt, std::nullopt},
        {"empty account home", {}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto dirs = app_dirs_from(env_of(c.env), c.account);
        // A case without an expected path must fail. In the other branch ASSERT_TRUE ends the test
        // before an empty result could be dereferenced.
        if (c.launcher_dir) {
            ASSERT_TRUE(dirs) << c.name;
            EXPECT_EQ(dirs->launcher_dir, *c.launcher_dir) << c.name;
        } else {
            EXPECT_FALSE(dirs) << c.name;
        }
    }
}

TEST(AppDirsTest, TempDirResolution) {
    // TMPDIR beats TMP, but an empty TMPDIR is passed over. Just one trailing slash is dropped, so
    // "/a//" gives "/a/", while "/" stays whole. An invalid byte comes back as the replacement
    // character.
    const std::pair<std::map<std::string, std::string>, const char*> cases[] = {
        {{}, "/tmp"},
        {{{"TMPDIR", ""}, {"TMP", "/var/t/"}}, "/var/t"},
        {{{"TMPDIR", "/a"}, {"TMP", "/b"}}, "/a"},
        {{{"TEMP", "/c"}}, "/c"},
        {{{"TMPDIR", "/a//"}}, "/a/"},
        {{{"TMPDIR", "/"}}, "/"},
        {{{"TMPDIR", "/t\xFF"}}, "/t\xEF\xBF\xBD"},
    };
    for (const auto& [env, expected] : cases) {
        EXPECT_EQ(temp_dir_from(env_of(env)), expected);
    }
    // This name has a hyphen where the launcher directory above has a space.
    EXPECT_EQ(fallback_logs_dir("/tmp"), "/tmp/Zelmora-Launcher/logs");
}

}  // namespace
}  // namespace zm_paths

/*
 * Checks the helpers that turn a launch argument template into a token list. The helpers form a
 * chain: a leading java word is stripped, placeholders are filled in from a map, and the resulting
 * text is split at spaces outside quotes. Each test pins one step with a table of inputs and exact
 * outputs, and the last one runs substitution and splitting together on a path with a space.
 */
#include "zm_game/template.h"

#include <gtest/gtest.h>

namespace {

using namespace zm_game::args;

TEST(Template, RemoveFirstTakesOneExactOccurrence) {
    std::string text = "a --x ${x} b --x ${x}";
    // The spaces on both sides of the removed text stay, so two remain between a and b.
    remove_first(text, "--x ${x}");
    EXPECT_EQ(text, "a  b --x ${x}");
    // The search is case-sensitive, and text without a match is left as it was.
    remove_first(text, "--X ${x}");
    EXPECT_EQ(text, "a  b --x ${x}");
}

TEST(Template, StripJavaCommand) {
    // The word goes only when whitespace follows it: "java" alone stays, while "java   " becomes
    // empty. A leading space or a longer word such as javafx also prevents stripping.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"java -Xss1M Main", "-Xss1M Main"},
        {"JAVAW.EXE\t-cp x Main", "-cp x Main"},
        {"Java.exe  \u00a0\u3000-cp x", "-cp x"},
        {"javaw -cp", "-cp"},
        {"javafx -cp x", "javafx -cp x"},
        {"java", "java"},
        {"java   ", ""},
        {"javaw.exeX java", "javaw.exeX java"},
        {" java -cp", " java -cp"},
        {"java\u2028Main", "Main"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_java_command(in), out) << in;
    EXPECT_TRUE(split_arguments(strip_java_command("java   ")).empty());
}

TEST(Template, SubstitutionCleansAndQuotes) {
    PlaceholderMap values;
    values.set("dir", "/home/a b/game");
    values.set("plain", "v");
    // The literal is split because a hex escape takes every hex digit that follows, so the d would
    // otherwise join \x7f.
    values.set("dirty",
               "a\"b\tc\x7f"
               "d");
    values.set("empty", "");
    values.set("nested", "${plain}");
    values.set("spaced_quote", "x \"y\"");

    struct Case {
        std::string text;
        std::string substituted;
    };
    // A value with a space gains quotes unless the template already has them. Quotes and tabs
    // inside a value are dropped, inserted text is not expanded again, and an unclosed or empty
    // placeholder stays literal.
    const std::vector<Case> cases = {
        {"--gameDir ${dir}", "--gameDir \"/home/a b/game\""},
        {"--gameDir \"${dir}\"", "--gameDir \"/home/a b/game\""},
        {"\"a\" ${dir}", "\"a\" \"/home/a b/game\""},
        {"${plain}${plain}", "vv"},
        {"${dirty}",
         "abc\x7f"
         "d"},
        {"a ${empty} b", "a  b"},
        {"${nested}", "${plain}"},
        {"${} ${plain", "${} ${plain"},
        {"x${", "x${"},
        {"${spaced_quote}", "\"x y\""},
    };
    for (const auto& c : cases) {
        const auto got = substitute_placeholders(c.text, values);
        ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().display();
        EXPECT_EQ(*got, c.substituted) << c.text;
    }

    // The name runs to the first '}': "${${plain}" names "${plain".
    for (const std::string text : {"--x ${abc}", "${${plain}"}) {
        const auto missing = substitute_placeholders(text, values);
        ASSERT_FALSE(missing.has_value()) << text;
        EXPECT_TRUE(
            std::holds_alternative<zm_game::GameError::MissingPlaceholder>(missing.error().reason));
    }
    EXPECT_EQ(substitute_placeholders("--x ${abc}", values).error().display(),
              "Missing placeholder value: abc");
}

TEST(Template, Splitting) {
    // Only the space separates tokens. Quotes vanish but keep their spaces, even in the middle of
    // a word, an unclosed quote runs to the end, and an empty quoted token is dropped.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a  b   c", {"a", "b", "c"}},
        {"  --gameDir \"/home/a b/game\" x", {"--gameDir", "/home/a b/game", "x"}},
        {"a \"\" b", {"a", "b"}},
        {"a\"b c\"d", {"ab cd"}},
        {"a \"unbalanced rest  here", {"a", "unbalanced rest  here"}},
        {"tab\tand\nline", {"tab\tand\nline"}},
        {"", {}},
    };
    for (const auto& [text, tokens] : cases) EXPECT_EQ(split_arguments(text), tokens) << text;
}

TEST(Template, GameDirWithSpacesBecomesOneTokenQuotedOrNot) {
    PlaceholderMap values;
    values.set("game_directory", "/Users/a b/game");
    const std::vector<std::string> expected = {"--gameDir", "/Users/a b/game", "--next"};
    for (const std::string text :
         {"--gameDir ${game_directory} --next", "--gameDir \"${game_directory}\" --next"}) {
        EXPECT_EQ(split_arguments(substitute_placeholders(text, values).value()), expected) << text;
    }
}

}  // namespace

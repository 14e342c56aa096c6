/*
 * Checks how settings.json is read into Settings and written back without losing members that
 * Settings does not know. Each test puts a file in a temporary folder and compares the typed
 * values or the exact text. A missing or unusable file reads as the defaults, and one unusable
 * field falls back by itself. Saving merges the typed values with the file's raw JSON and then
 * writes the result.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "zm_test/temp_dir.h"

namespace zm_core::settings {
namespace {

TEST(SettingsTest, MissingFileGivesDefaults) {
    zm_test::TempDir dir;
    const Settings s = read_settings(dir / "settings.json");
    EXPECT_EQ(s, Settings{});
    EXPECT_EQ(s.ram, 4096u);
    EXPECT_TRUE(s.auto_connect && s.sounds_enabled && s.terminal_bg_enabled);
    EXPECT_FALSE(s.fullscreen || s.reopen_launcher);
}

TEST(SettingsTest, ValuesOfTheWrongTypeFallBackFieldByField) {
    // Fractions are cut off and minus zero counts as 0. A negative number falls back to the
    // default 4096, while 1e12 is held at the largest 32-bit value.
    const std::pair<const char*, std::uint32_t> rams[] = {
        {R"({"ram": 8192.5})", 8192},      {R"({"ram": 0})", 0},
        {R"({"ram": -0.0})", 0},           {R"({"ram": -512})", 4096},
        {R"({"ram": 1e12})", 4294967295u}, {R"({"ram": "4096"})", 4096},
    };
    zm_test::TempDir dir;
    for (const auto& [text, ram] : rams) {
        zm_test::write_file(dir / "settings.json", text);
        EXPECT_EQ(read_settings(dir / "settings.json").ram, ram) << text;
    }
    // The mark at the start is skipped. A 0 is no boolean, so autoConnect keeps its default true
    // and does not become false. The preference is matched by exact case, and the spaces around
    // the name stay.
    zm_test::write_file(
        dir / "settings.json",
        "\xEF\xBB\xBF{\"fullscreen\": \"true\", \"autoConnect\": 0, \"username\": \" Steve \","
        " \"gpuPreference\": \"Discrete\", \"javaPath\": 5}");
    const Settings s = read_settings(dir / "settings.json");
    EXPECT_FALSE(s.fullscreen);
    EXPECT_TRUE(s.auto_connect);
    EXPECT_EQ(s.username, " Steve ");
    EXPECT_EQ(s.gpu_preference, GpuPreference::Default);
    EXPECT_EQ(s.java_path, "");
}

TEST(SettingsTest, SaveWritesKnownKeysFirstThenUnknownMembersPrettyPrinted) {
    zm_test::TempDir dir;
    zm_test::write_file(
        dir / "settings.json",
        R"({"gpuPreference": "integrated", "theme": {"a": [1, 2.5, 1e-7]}, "ram": 1024, "extra": []})");
    Settings s = read_settings(dir / "settings.json");
    EXPECT_EQ(s.gpu_preference, GpuPreference::Integrated);
    s.username = "Анна";
    // The file is read again as raw JSON, because Settings has no place for "theme" and "extra".
    const auto merged = merge_settings(s, load_settings_json(dir / "settings.json"));
    ASSERT_TRUE(write_settings_json(dir / "settings.json", merged));
    // Known keys come in their fixed order, not the file's, and those the file lacked are written
    // with their defaults. Unknown members follow in their old order, with 1e-7 still in that form
    // and no newline at the end.
    EXPECT_EQ(zm_test::read_file(dir / "settings.json"),
              "{\n"
              "  \"username\": \"Анна\",\n"
              "  \"ram\": 1024,\n"
              "  \"javaPath\": \"\",\n"
              "  \"gameDir\": \"\",\n"
              "  \"fullscreen\": false,\n"
              "  \"autoConnect\": true,\n"
              "  \"soundsEnabled\": true,\n"
              "  \"reopenLauncher\": false,\n"
              "  \"terminalBgEnabled\": true,\n"
              "  \"gpuPreference\": \"integrated\",\n"
              "  \"theme\": {\n"
              "    \"a\": [\n"
              "      1,\n"
              "      2.5,\n"
              "      1e-7\n"
              "    ]\n"
              "  },\n"
              "  \"extra\": []\n"
              "}");
}

TEST(SettingsTest, UnusableFilesReadAsEmptyAndAreReported) {
    zm_test::TempDir dir;
    // Latin-1 bytes in a text, once with a byte-order mark: repaired, they would
    // be saved back as U+FFFD.
    for (const char* text : {"{not json", "[1, 2]", "{\"username\": \"Jos\xe9\"}",
                             "\xEF\xBB\xBF{\"ram\": 1024, \"javaPath\": \"/opt/j\xfc\"}"}) {
        zm_test::write_file(dir / "settings.json", text);
        bool unusable = false;
        // Nothing is kept in part: the last text has a usable ram of 1024, yet it is dropped with
        // the rest.
        EXPECT_TRUE(load_settings_json(dir / "settings.json", &unusable).empty());
        EXPECT_TRUE(unusable) << text;
        EXPECT_EQ(read_settings(dir / "settings.json"), Settings{}) << text;
    }
    zm_test::write_file(dir / "settings.json", R"({"gameDir": "/games/zm"})");
    EXPECT_EQ(read_game_dir_setting(dir / "settings.json"), "/games/zm");
    zm_test::write_file(dir / "settings.json", R"({"gameDir": 7})");
    // A value of the wrong type reads as empty.
    EXPECT_EQ(read_game_dir_setting(dir / "settings.json"), "");
}

}  // namespace
}  // namespace zm_core::settings

/*
 * Pins down how the add-on state is read, written and looked up, and how managed file names are
 * formed. Reading is lenient: unusable text gives an empty state and odd members fall back to
 * defaults, while writing gives one exact layout. The file tests pass load_state's result on to
 * save_state in temporary directories, and check what stays on disk when the old file is damaged
 * or the write fails. The order of entries is part of the contract, so the tests compare sequences
 * of keys, not sets.
 */
#include "zm_addons/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "state_reader.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_addons::state {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::vector<std::string> keys_of(const AddonsState& state) {
    std::vector<std::string> keys;
    for (const auto& [key, addon] : state.entries) keys.push_back(key);
    return keys;
}

// Builds the record that reading gives for an entry with no slug or name of its own: both equal
// the key. The other text members stay empty.
InstalledAddon named(std::string slug, std::vector<InstalledAddonFile> files = {}) {
    InstalledAddon addon;
    addon.slug = slug;
    addon.name = slug;
    addon.files = std::move(files);
    return addon;
}

TEST(AddonsStateRead, KeysAndLayouts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
    };
    // Keys that are array indexes come first by numeric value, so "2" precedes "10"; the rest keep
    // their order in the file. "01" is no index because of its leading zero, nor is 4294967295,
    // which is one above the highest index, 2^32 - 2. When "installed" is an array, the positions
    // become the keys, even for an element with its own slug.
    const Case cases[] = {
        {"array-index keys first, ascending",
         R"({"installed":{"b":{},"10":{},"a":{},"2":{},"01":{},"4294967295":{}}})",
         {"2", "10", "b", "a", "01", "4294967295"}},
        {"1.x: installed as an array", R"({"installed":[{"name":"A"},{"slug":"s"}]})", {"0", "1"}},
        {"scalar entries dropped",
         R"({"installed":{"s":"x","n":1,"b":true,"z":null,"o":{}}})",
         {"o"}},
        {"repeated member: first place, last value",
         R"({"installed":{"a":{"name":"1"},"b":{},"a":{"name":"2"}}})",
         {"a", "b"}},
        {"byte-order mark", "\xEF\xBB\xBF{\"installed\":{\"x\":{}}}", {"x"}},
        {"installed missing", R"({"other":{}})", {}},
        {"installed a string", R"({"installed":"x"})", {}},
        {"top level an array", R"([{"installed":{"x":{}}}])", {}},
        {"not JSON", "{installed", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(parse_state(c.text)), c.keys) << c.name;
    }
    // The keys alone cannot show which duplicate's value was kept, so the name is checked too.
    EXPECT_EQ(parse_state(R"({"installed":{"a":{"name":"1"},"b":{},"a":{"name":"2"}}})")
                  .entries[0]
                  .second.name,
              "2");
}

TEST(AddonsStateRead, EntryFields) {
    // The raw literal is interrupted to insert a lone 0xC3 byte, as escapes have no effect inside
    // a raw string. That byte opens a two-byte UTF-8 sequence which the following space does not
    // complete.
    const auto state = parse_state(R"({"installed":{
        "0": {"slug": "", "name": null},
        "1": {"description": 0, "iconUrl": false, "author": null, "modrinthUrl": true},
        "2": {"description": 12, "iconUrl": 5.0, "author": -1.5e-7, "modrinthUrl": [1, 2.0, "x"]},
        "3": {"description": 1e30, "iconUrl": 0.001, "author": {"k": 1e21}, "modrinthUrl": -0.0},
        "4": {"files": [{"fileName": "a.jar", "size": 1.9, "sha256": "AB"},
                        {"size": -1.9}, {"size": "12"}, {"size": 1e30}, {"size": -1e30},
                        "not an object", {"fileName": 7, "size": 9007199254740993}],
              "tags": [5, "t", null, true, 2.5]},
        "x": ["a.jar", 7],
        "bad": {"slug": "kept", "name": "Named", "files": "no", "tags": {"a": 1}},
        "u": {"name": "\u00e9\ud83d\ude00", "description": "caf)"
                                   "\xC3"
                                   R"( ok"}
    }})");
    // The index keys "0" to "4" come first, then "x", "bad" and "u" in file order, so e[5] to e[7]
    // below are those three.
    ASSERT_EQ(state.entries.size(), 8u);
    const auto& e = state.entries;

    // An empty slug and a null name are both filled, here with the key.
    EXPECT_EQ(e[0].second.slug, "0");
    EXPECT_EQ(e[0].second.name, "0");
    EXPECT_EQ(e[1].second.description, "");
    EXPECT_EQ(e[1].second.icon_url, "");
    EXPECT_EQ(e[1].second.author, "");
    EXPECT_EQ(e[1].second.modrinth_url, "true");
    EXPECT_EQ(e[2].second.description, "12");
    // Shortest round trip with a point or exponent, not the ECMAScript form.
    EXPECT_EQ(e[2].second.icon_url, "5.0");
    EXPECT_EQ(e[2].second.author, "-1.5e-7");
    // Nested numbers follow the same rule as top-level ones: 2.0 keeps its point inside the array
    // text.
    EXPECT_EQ(e[2].second.modrinth_url, "[1,2.0,\"x\"]");
    EXPECT_EQ(e[3].second.description, "1e30");
    EXPECT_EQ(e[3].second.icon_url, "0.001");
    EXPECT_EQ(e[3].second.author, "{\"k\":1e21}");
    // Negative zero is still zero and so gives empty text, not "-0.0".
    EXPECT_EQ(e[3].second.modrinth_url, "");

    const auto& files = e[4].second.files;
    // The element that is not an object keeps its place as a blank record, so seven elements give
    // seven files.
    ASSERT_EQ(files.size(), 7u);
    // Fractions are cut towards zero: 1.9 gives 1 and -1.9 gives -1, not -2.
    EXPECT_EQ(files[0], (InstalledAddonFile{"a.jar", 1, "AB"}));
    EXPECT_EQ(files[1].size, -1);
    // A size in quotes is not parsed as a number; it counts as 0.
    EXPECT_EQ(files[2].size, 0);
    // Sizes beyond the 64-bit range stop at its ends. A plain cast of such a double would be
    // undefined behaviour.
    EXPECT_EQ(files[3].size, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(files[4].size, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(files[5], (InstalledAddonFile{"", 0, ""}));
    EXPECT_EQ(files[6].file_name, "7");
    // The input is 2^53 + 1, which a double cannot hold; it rounds to 2^53.
    EXPECT_EQ(files[6].size, 9007199254740992);  // read as a double
    // Tags differ from the other text members: null becomes the word "null" here, where
    // value_to_text gives empty text.
    EXPECT_EQ(e[4].second.tags, (std::vector<std::string>{"5", "t", "null", "true", "2.5"}));

    EXPECT_EQ(e[5].first, "x");
    // In this older layout the entry is just an array of file names. Sizes and hashes are unknown
    // and read as 0 and empty text, and the number 7 turns into the name "7".
    EXPECT_EQ(e[5].second, named("x", {{"a.jar", 0, ""}, {"7", 0, ""}}));
    EXPECT_EQ(e[6].second.slug, "kept");
    EXPECT_EQ(e[6].second.name, "Named");
    // Members of the wrong type are dropped on their own; the entry and its usable members
    // survive.
    EXPECT_TRUE(e[6].second.files.empty());
    EXPECT_TRUE(e[6].second.tags.empty());
    EXPECT_EQ(e[7].second.name, "\xC3\xA9\xF0\x9F\x98\x80");
    // The broken byte is replaced by U+FFFD (EF BF BD) and the text around it is kept.
    EXPECT_EQ(e[7].second.description, "caf\xEF\xBF\xBD ok");
}

TEST(AddonsStateRead, ValueToTextOfNumbers) {
    // Spelling decides the type: "3" is an integer and stays bare, "1e3" is a double and gets
    // ".0". Doubles are written out in full from 1e-5 to 1e15 in these cases, and with an exponent
    // at 1e-6 and 1e16. The last case is 2^64 - 1, which would lose digits if it passed through a
    // double.
    const std::pair<const char*, const char*> cases[] = {
        {"0", ""},
        {"0.0", ""},
        {"-0", ""},
        {"3", "3"},
        {"-3", "-3"},
        {"5.0", "5.0"},
        {"1e3", "1000.0"},
        {"0.1", "0.1"},
        {"1e-5", "0.00001"},
        {"1e-6", "1e-6"},
        {"1.5e-4", "0.00015"},
        {"123.456", "123.456"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e16"},
        {"1.25e17", "1.25e17"},
        {"18446744073709551615", "18446744073709551615"},
    };
    for (const auto& [literal, text] : cases) {
        const Json value = Json::parse(literal);
        EXPECT_EQ(value_to_text(&value), text) << literal;
    }
    EXPECT_EQ(value_to_text(nullptr), "");
}

TEST(AddonsStateWrite, EmptyStateIsThreeLines) {
    // The text ends at the closing brace, with no newline after it.
    EXPECT_EQ(state_text({}), "{\n  \"installed\": {}\n}");
}

TEST(AddonsStateWrite, WritesEveryMemberInOrderByteExact) {
    AddonsState state;
    InstalledAddon a;
    a.slug = "shaders";
    a.name = "Ш \"q\" \\ /\t\x01";
    // A negative size is written unchanged; writing does no range check.
    a.files = {{"dir/a.jar", -5, "ab"}};
    a.tags = {"x"};
    state.entries.emplace_back("key", a);
    // An index-like key placed last on purpose: writing keeps the order of the entries, so it
    // still comes second in the text.
    state.entries.emplace_back("7", named("7"));
    EXPECT_EQ(state_text(state),
              "{\n"
              "  \"installed\": {\n"
              "    \"key\": {\n"
              "      \"slug\": \"shaders\",\n"
              "      \"name\": \"Ш \\\"q\\\" \\\\ /\\t\\u0001\",\n"
              "      \"description\": \"\",\n"
              "      \"iconUrl\": \"\",\n"
              "      \"author\": \"\",\n"
              "      \"modrinthUrl\": \"\",\n"
              "      \"files\": [\n"
              "        {\n"
              "          \"fileName\": \"dir/a.jar\",\n"
              "          \"size\": -5,\n"
              "          \"sha256\": \"ab\"\n"
              "        }\n"
              "      ],\n"
              "      \"tags\": [\n"
              "        \"x\"\n"
              "      ]\n"
              "    },\n"
              "    \"7\": {\n"
              "      \"slug\": \"7\",\n"
              "      \"name\": \"7\",\n"
              "      \"description\": \"\",\n"
              "      \"iconUrl\": \"\",\n"
              "      \"author\": \"\",\n"
              "      \"modrinthUrl\": \"\",\n"
              "      \"files\": [],\n"
              "      \"tags\": []\n"
              "    }\n"
              "  }\n"
              "}");
    // Written after "key", read back before it; the key stays apart from the slug.
    const auto back = parse_state(state_text(state));
    EXPECT_EQ(keys_of(back), (std::vector<std::string>{"7", "key"}));
    // Full equality shows that the escapes, the negative size and the slug that differs from its
    // key survive the round trip.
    EXPECT_EQ(back.entries[1].second, a);
}

TEST(AddonsStateFile, OneXLayoutWrittenBackInTheCurrentOne) {
    zm_test::TempDir dir;
    zm_test::write_file(dir / kStateFileName, R"({"installed":{"x":["a.jar","b.jar"]}})");
    const auto state = load_state(dir.path());
    ASSERT_TRUE(save_state(dir.path(), state));
    // Parsing the rewritten file gives the loaded state again, so the change of layout loses
    // nothing.
    EXPECT_EQ(parse_state(zm_test::read_file(dir / kStateFileName)), state);
    EXPECT_NE(zm_test::read_file(dir / kStateFileName).find("\"slug\": \"x\""), std::string::npos);
}

TEST(AddonsStateFile, MissingFileIsEmptyAndSilent) {
    zm_test::TempDir dir;
    zm_test::LogCapture::instance().clear();
    EXPECT_TRUE(load_state(dir.path()).entries.empty());
    // A missing file is an ordinary state, unlike an unreadable one, and must not leave a warning.
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("[IPC]").empty());
}

TEST(AddonsStateFile, UnreadableFileWarnsAndReadsEmpty) {
    zm_test::TempDir dir;
    // A directory under the file's name exists but cannot be read as a file, so the read fails
    // whatever the user's permissions are.
    fs::create_directory(dir / kStateFileName);
    zm_test::LogCapture::instance().clear();
    EXPECT_TRUE(load_state(dir.path()).entries.empty());
    EXPECT_EQ(
        zm_test::LogCapture::instance().wait_for("[IPC] Failed to read addons state: ").size(), 1u);
}

// Returns bare names, which callers must join to the directory again. What follows ".bad-" is left
// open, so copies are found by prefix.
std::vector<std::string> bad_copies(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(std::string(kStateFileName) + ".bad-")) found.push_back(name);
    }
    return found;
}

TEST(AddonsStateFile, DamagedFileIsCopiedAsideBeforeAWriteReplacesIt) {
    const std::pair<const char*, std::string> damaged[] = {
        {"not JSON", "{\"installed\": {"},
        {"not an object", "[1, 2]"},
    };
    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        // A new directory for each case, so the count of copies starts at zero.
        zm_test::TempDir dir;
        zm_test::write_file(dir / kStateFileName, text);
        zm_test::LogCapture::instance().clear();
        // Loading damaged text gives an empty state, and saving that would destroy the user's only
        // copy; the save therefore has to keep the old bytes under another name.
        ASSERT_TRUE(save_state(dir.path(), load_state(dir.path())));
        const auto copies = bad_copies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(zm_test::read_file(dir / copies[0]), text);
        EXPECT_EQ(zm_test::read_file(dir / kStateFileName), state_text({}));
        EXPECT_EQ(
            zm_test::LogCapture::instance().wait_for("[IPC] Unusable addons state kept as ").size(),
            1u);
    }
    // A usable file is replaced without a copy, also one with an odd "installed".
    zm_test::TempDir dir;
    // The top level is an object, which is enough to count as usable, so no copy is made although
    // "installed" cannot be read.
    zm_test::write_file(dir / kStateFileName, R"({"installed": 5})");
    ASSERT_TRUE(save_state(dir.path(), {}));
    EXPECT_TRUE(bad_copies(dir.path()).empty());
}

TEST(AddonsStateFile, FailedWriteIsLoggedAndReturnedAndKeepsTheFile) {
    zm_test::TempDir dir;
    zm_test::write_file(dir / kStateFileName, state_text({}));
    // A directory occupies the name of the temporary file, and the file placed inside keeps it
    // from being removed as an empty directory. The save then fails before it touches the real
    // file.
    fs::create_directory(dir / (std::string(kStateFileName) + ".tmp"));
    zm_test::write_file(dir / (std::string(kStateFileName) + ".tmp") / "x", "x");
    zm_test::LogCapture::instance().clear();
    AddonsState state;
    state.entries.emplace_back("a", named("a"));
    EXPECT_FALSE(save_state(dir.path(), state));
    EXPECT_EQ(
        zm_test::LogCapture::instance().wait_for("[IPC] Failed to save addons state: ").size(), 1u);
    // The previous content is intact, so a failed save costs only the new change.
    EXPECT_EQ(zm_test::read_file(dir / kStateFileName), state_text({}));
}

TEST(AddonsStateRecords, UpsertReplacesInPlaceOrAppends) {
    AddonsState state;
    upsert_installed(state, "a", named("a"));
    upsert_installed(state, "b", named("b"));
    InstalledAddon changed = named("a");
    changed.description = "new";
    // "a" is changed after "b" was added: it must keep the first place and not move to the end.
    upsert_installed(state, "a", changed);
    EXPECT_EQ(keys_of(state), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*find_installed(state, "a"), changed);
    // Keys are compared with case, and a miss gives a null pointer that callers have to test.
    EXPECT_EQ(find_installed(state, "A"), nullptr);
}

TEST(AddonsStateRecords, FromDtoFillsAbsentMembers) {
    zm_security::AddonDto dto;
    dto.slug = "s";
    dto.name = "";
    dto.description = "";
    // Mind the order of the members: the DTO lists name, hash, size, while InstalledAddonFile
    // below lists name, size, hash.
    dto.files = std::vector<zm_security::AddonFileDto>{{std::nullopt, std::nullopt, 3},
                                                       {"a.jar", "ff", -1}};
    const auto addon = InstalledAddon::from_dto(dto);
    // An empty name is treated like a missing one and replaced by the slug.
    EXPECT_EQ(addon.name, "s");
    EXPECT_EQ(addon.files, (std::vector<InstalledAddonFile>{{"", 3, ""}, {"a.jar", -1, "ff"}}));
    EXPECT_TRUE(addon.tags.empty());
}

TEST(ManagedNames, NamesAndTheirChecks) {
    EXPECT_EQ(managed_file_name("a.jar"), "zm_addon_a.jar");
    // Only the last path component is used, so a name from the list cannot point into a
    // subdirectory. A trailing slash is ignored, which makes "dir/" count as "dir".
    EXPECT_EQ(managed_file_name("dir/sub/a.jar"), "zm_addon_a.jar");
    EXPECT_EQ(managed_file_name("dir/"), "zm_addon_dir");

    // The ending ".jar" is needed in either case, with its dot, so "jar" fails. A slash is refused
    // even at the end, while a backslash and non-ASCII letters pass.
    const std::pair<const char*, bool> names[] = {
        {"a.jar", true},     {"A.JAR", true},      {"x\\y.jar", true},
        {"a b Ж.jar", true}, {"dir/a.jar", false}, {"a.jar/", false},
        {"", false},         {"a.zip", false},     {"jar", false},
    };
    for (const auto& [name, accepted] : names) {
        EXPECT_EQ(validate_file_name(name).has_value(), accepted) << name;
    }

    zm_security::AddonDto with_files;
    with_files.files = std::vector<zm_security::AddonFileDto>{{"d/a.jar", "x", 1},
                                                              {std::nullopt, std::nullopt, 0}};
    zm_security::AddonDto without_files;
    // A file without a name still contributes the bare prefix, and an add-on without files
    // contributes nothing. The directory part of "d/a.jar" is dropped, as in managed_file_name.
    EXPECT_EQ(managed_names_of({with_files, without_files}),
              (std::set<std::string>{"zm_addon_", "zm_addon_a.jar"}));
}

}  // namespace
}  // namespace zm_addons::state

/*
 * Feeds literal JSON texts to the parse functions and compares the values that come back, member
 * by member. Each parser returns a result that holds either the typed document or an error with a
 * message, so the tests check the result before they read through it. Unknown members are skipped
 * and nulls mostly count as absent, while a wrong type or a repeated record member fails the whole
 * document. Signatures are plain strings at this stage; nothing here verifies them.
 */
#include "zm_security/signed_documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zm_security {
namespace {

// Lists the keys in iteration order, so comparing with a vector checks the order of the map as
// well as its content.
template <class T>
std::vector<std::string> keys_of(const OrderedMap<T>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

TEST(SignedDocumentsTest, ReadsAWholeManifest) {
    const auto manifest = parse_file_manifest(R"({
        "version": "1.20.1-zm3", "timestamp": -5, "unknown": [1, {"x": 2}],
        "client": {"url": "https://zelmora.test/client.jar", "sha1": "c1", "sha256": "c2", "size": 10},
        "libraries": {"b/lib.jar": {"sha1": "l1", "sha256": "l2", "size": 3}, "a/lib.jar": null},
        "natives": null,
        "mods": {"z.jar": {"sha256": "m", "size": 7, "sha512": "ignored"}},
        "zips": {"mods.zip": {"url": "u", "sha256": "zz", "size": 9}},
        "java": {"jdk.tar.gz": {"url": "j", "sha256": "js", "size": 11, "fileName": "jdk.tar.gz"}},
        "signatures": {"mods": "sig", "base": null}
    })");
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(manifest->version, "1.20.1-zm3");
    // Parsing puts no lower bound on integers: a negative value is kept as it stands.
    EXPECT_EQ(manifest->timestamp, -5);
    ASSERT_TRUE(manifest->client);
    EXPECT_EQ(*manifest->client,
              (ManifestClientEntry{"https://zelmora.test/client.jar", "c1", "c2", 10}));
    // The map keeps document order, "b/lib.jar" before "a/lib.jar"; nothing is sorted while
    // parsing.
    EXPECT_EQ(keys_of(manifest->libraries), (std::vector<std::string>{"b/lib.jar", "a/lib.jar"}));
    EXPECT_EQ(*manifest->libraries.find("a/lib.jar"), FileEntry{});  // a null entry has no members
    // A section given as null ("natives") and one left out ("config") both read as an empty map.
    EXPECT_TRUE(manifest->natives.empty());
    EXPECT_TRUE(manifest->config.empty());
    // The positions are sha1, sha256, size. The entry gave no sha1, hence nullopt, and its unknown
    // "sha512" left no trace.
    EXPECT_EQ(*manifest->mods.find("z.jar"), (FileEntry{std::nullopt, "m", 7}));
    EXPECT_EQ(manifest->zips.find("mods.zip")->sha256, "zz");
    EXPECT_EQ(manifest->java.find("jdk.tar.gz")->file_name, "jdk.tar.gz");
    ASSERT_TRUE(manifest->signatures);
    // The lookup has three outcomes: a pointer to a string for "mods", a pointer to an empty
    // optional for the null "base", and a null pointer for "config", which the document does not
    // mention.
    EXPECT_EQ(*manifest->signatures->find("mods"), "sig");
    EXPECT_EQ(*manifest->signatures->find("base"), std::nullopt);
    EXPECT_EQ(manifest->signatures->find("config"), nullptr);

    const auto bare = parse_file_manifest(R"({"signatures": null})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->signatures);
    EXPECT_FALSE(bare->client);
}

// Map keys may repeat, unlike record members. Here "a.jar" comes with size 1 and again with size 3
// after "b.jar": it stays first in order but ends with size 3.
TEST(SignedDocumentsTest, RepeatedMapKeyKeepsFirstPlaceAndLastValue) {
    const auto manifest = parse_file_manifest(
        R"({"mods": {"a.jar": {"size": 1}, "b.jar": {"size": 2}, "a.jar": {"size": 3}}})");
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(keys_of(manifest->mods), (std::vector<std::string>{"a.jar", "b.jar"}));
    EXPECT_EQ(manifest->mods.find("a.jar")->size, 3);
}

TEST(SignedDocumentsTest, RefusesDocumentsOfTheWrongShape) {
    // Pairs each text with a fragment its error message must contain. The size 9223372036854775808
    // is 2^63, one above the largest i64, and 1e3 is refused although its value is whole. For the
    // text with trailing input the fragment is empty, which is found in any message, so that case
    // checks only the refusal.
    const std::pair<const char*, const char*> manifests[] = {
        {R"({"version": "a", "version": "b"})", "duplicate field `version`"},
        {R"({"mods": {"a.jar": {"size": 1, "size": 2}}})", "duplicate field `size`"},
        {R"({"mods": {"a.jar": {"size": 1.0}}})",
         "invalid type: floating point `1.0`, expected i64"},
        {R"({"mods": {"a.jar": {"size": 1e3}}})", "expected i64"},
        {R"({"mods": {"a.jar": {"size": 9223372036854775808}}})", "expected i64"},
        {R"({"mods": {"a.jar": {"size": "1"}}})", "expected i64"},
        {R"({"mods": {"a.jar": {"sha256": 5}}})", "expected a string"},
        {R"({"mods": []})", "expected a map"},
        {R"({"mods": {"a.jar": 5}})", "expected a record"},
        {R"({"client": "x"})", "expected a record"},
        {R"({"signatures": {"mods": 1}})", "expected a string"},
        {R"({"timestamp": 1.5})", "expected i64"},
        {R"({} x)", ""},
        {"[]", "expected a record"},
    };
    for (const auto& [text, message] : manifests) {
        const auto manifest = parse_file_manifest(text);
        ASSERT_FALSE(manifest) << text;
        EXPECT_NE(manifest.error().message().find(message), std::string::npos)
            << text << " → " << manifest.error().display();
    }
    // For the other document kinds only the refusal is checked, not its wording.
    EXPECT_FALSE(parse_asset_files(R"({"objects": {"a": {"hash": 1}}})"));
    EXPECT_FALSE(parse_asset_files(R"({"signature": "a", "signature": "b"})"));
    EXPECT_FALSE(parse_addons(R"({"addons": [{"slug": null}]})"));
    EXPECT_FALSE(parse_addons(R"({"addons": [{"files": [{"size": 0.5}]}]})"));
    EXPECT_FALSE(parse_servers(R"({"servers": [{"resourcePackPrompt": "yes"}]})"));
    // The array spelling of a server has three places, and this one carries a fourth element.
    EXPECT_FALSE(parse_servers(R"({"servers": [["a", "b", true, "extra"]]})"));
    EXPECT_FALSE(parse_launcher_version(R"({"version": 2})"));
    EXPECT_FALSE(parse_launcher_version(R"({"version": "2", "version": "3"})"));
}

TEST(SignedDocumentsTest, ReadsAssetIndexAndLauncherVersion) {
    const auto index = parse_asset_files(
        R"({"objects": {"b": {"hash": "h", "size": -1}, "a": {}}, "signature": "s", "x": 1})");
    ASSERT_TRUE(index) << index.error().display();
    EXPECT_EQ(keys_of(index->objects), (std::vector<std::string>{"b", "a"}));
    // A negative size passes the parser too, so a caller cannot take a parsed size to be zero or
    // more.
    EXPECT_EQ(*index->objects.find("b"), (AssetFile{"h", -1}));
    EXPECT_EQ(*index->objects.find("a"), AssetFile{});
    EXPECT_EQ(index->signature, "s");

    const auto version = parse_launcher_version(
        R"({"version": "2.1.0", "downloadUrlMacOS": "https://x", "sha256MacOS": "AB",
            "sha256Linux": null, "extra": 5})");
    ASSERT_TRUE(version) << version.error().display();
    EXPECT_EQ(version->version, "2.1.0");
    EXPECT_EQ(version->download_url_macos, "https://x");
    EXPECT_EQ(version->sha256_macos, "AB");
    // A null member and a missing one give the same empty optional.
    EXPECT_EQ(version->sha256_linux, std::nullopt);
    EXPECT_EQ(version->signature, std::nullopt);

    // Reads from JSON that is already parsed. The null digest must equal one that was never set,
    // since the expected record has only its version filled in.
    const auto json = nlohmann::ordered_json::parse(R"({"version": "2.1.0", "sha256MacOS": null})");
    LauncherVersionResponse expected;
    expected.version = "2.1.0";
    EXPECT_EQ(launcher_version_from_json(json), expected);
    EXPECT_FALSE(launcher_version_from_json(nlohmann::ordered_json::parse(R"({"signature": 1})")));
    EXPECT_FALSE(launcher_version_from_json(nlohmann::ordered_json::array()));
}

TEST(SignedDocumentsTest, ReadsAddonList) {
    const auto list = parse_addons(R"({"addons": [
        {"slug": "minimap", "name": "Мини-карта", "files": [{"fileName": "a.jar", "sha256": "s", "size": 4}],
         "tags": ["ui"]},
        {"files": [{}]},
        {"slug": "none"}
    ], "signature": "sig"})");
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->addons.size(), 3u);
    EXPECT_EQ(list->addons[0].slug, "minimap");
    EXPECT_EQ(list->addons[0].name, "Мини-карта");
    EXPECT_EQ(list->addons[0].files, (std::vector<AddonFileDto>{{"a.jar", "s", 4}}));
    EXPECT_EQ(list->addons[0].tags, (std::vector<std::string>{"ui"}));
    // Defaults differ by member: a missing slug becomes an empty string, while missing files stay
    // distinct from a list. An empty object inside "files" still counts as one file with default
    // members.
    EXPECT_EQ(list->addons[1].slug, "");
    EXPECT_EQ(list->addons[1].files, (std::vector<AddonFileDto>{AddonFileDto{}}));
    EXPECT_EQ(list->addons[2].files, std::nullopt);

    const auto empty = parse_addons(R"({"addons": null})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->addons.empty());
}

TEST(SignedDocumentsTest, ReadsServerListsAsObjectsOrArrays) {
    // A missing or null prompt flag reads as false, while a missing name or address stays nullopt.
    const ServersResponse expected{{{"Main", "127.0.0.1", true},
                                    {std::nullopt, std::nullopt, false},
                                    {"B", std::nullopt, false}},
                                   "ru",
                                   "sig"};
    // The array spelling goes by position: servers, region, signature at the top, then name,
    // address and prompt flag in each server. A short array such as ["B"] leaves the remaining
    // members at their defaults.
    const char* const spellings[] = {
        R"({"servers": [{"name": "Main", "ip": "127.0.0.1", "resourcePackPrompt": true},
                        {"resourcePackPrompt": null}, {"name": "B"}],
            "region": "ru", "signature": "sig"})",
        R"([[["Main", "127.0.0.1", true], [null, null, null], ["B"]], "ru", "sig"])",
    };
    for (const char* text : spellings) {
        const auto list = parse_servers(text);
        ASSERT_TRUE(list) << list.error().display();
        EXPECT_EQ(*list, expected) << text;
    }
    const auto empty = parse_servers(R"({"servers": null})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ServersResponse{});
    // An empty top-level array is a valid empty server list, whereas the manifest parser refuses
    // the same text.
    EXPECT_EQ(parse_servers("[]").value(), ServersResponse{});
}

}  // namespace
}  // namespace zm_security

/*
 * Checks the exact texts that signatures cover and how verification answers when a signed document
 * is changed. A fixture is read as JSON, signed by the C++ or the Node signer, edited by a small
 * function, then turned back into text and parsed into its typed form before the verify function
 * sees it. Launcher version records skip the typed form and are verified as JSON, because their
 * signature also covers members the typed record does not know. The tables pair each edit with its
 * expected outcome, and each case works on its own copy of the signed document. Signer and
 * verifier must build the same text byte for byte, so a change in text layout has to be made on
 * both sides.
 */
#include "zm_security/signed_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zm_json/reader.h"
#include "zm_security/signature.h"
#include "zm_security/signed_record.h"
#include "zm_test/signer.h"

namespace zm_security::canon {
namespace {

using Json = nlohmann::ordered_json;
using zm_test::SignedKind;

// A manifest with every kind of entry, keys out of order and keys whose
// UTF-16 order differs from their byte order.
const char* const kManifest = R"({
    "version": "1.20.1-zm3",
    "timestamp": 1700000000000,
    "client": {"url": "https://zelmora.test/client.jar", "sha1": "aa11", "sha256": "BB22", "size": 24000000},
    "libraries": {"org/b/b.jar": {"sha1": "b1", "sha256": "b2", "size": 100},
                  "com/a/a.jar": {"sha1": "a1", "size": 50}},
    "natives": {"lwjgl.so": {"sha256": "n2", "sha1": "n1", "size": 7}},
    "mods": {"ｚ.jar": {"sha256": "m6", "size": 6}, "𝒜.jar": {"sha256": "m5", "size": 5},
             "é.jar": {"sha256": "m4", "size": 4}, "aa.jar": {"sha256": "m3", "size": 3},
             "a.jar": {"size": 2, "sha1": "not signed"}, "B.jar": {"sha256": "m1", "size": 1}},
    "resourcepacks": {"pack.zip": {"sha256": "r", "size": 5}},
    "config": {"options.txt": {"sha256": "c", "size": 1}, "mods/x.toml": {"size": 2}},
    "other": {"readme.txt": {"sha256": "o"}},
    "zips": {"mods.zip": {"url": "https://zelmora.test/mods.zip", "sha256": "mz", "size": 900},
             "config.zip": {"sha256": "cz", "size": 30},
             "extra.zip": {"sha256": "not signed", "size": 1}},
    "java": {"jdk-17-linux.tar.gz": {"url": "https://zelmora.test/jdk", "sha256": "j", "size": 190000000,
                                     "fileName": "jdk.tar.gz"}}
})";

// The keys are out of order so that sorting shows, and "x" has neither hash nor size, which tests
// how missing members are written.
const char* const kAssets = R"({"objects": {
    "minecraft/sounds/b.ogg": {"hash": "bb", "size": 2},
    "icons/icon_16x16.png": {"hash": "aa", "size": 1},
    "x": {}
}})";

// Covers an add-on with two files in unsorted order, one with no file list, and one whose file has
// no name and no size.
const char* const kAddons = R"({"addons": [
    {"slug": "b", "name": "Б", "files": [{"fileName": "zeta.jar", "sha256": "z", "size": 10},
                                         {"fileName": "Alpha.jar", "sha256": "a", "size": 1}]},
    {"slug": "c"},
    {"slug": "d", "files": [{"sha256": "n"}]}
]})";

// The second server is an empty object, so all its members take their missing form in the signed
// text.
const char* const kServers =
    R"({"servers": [{"name": "Main", "ip": "127.0.0.1", "resourcePackPrompt": true},
                                             {}], "region": "ru"})";

// The "signature" inside "meta" is ordinary signed content; only a top-level one is set aside. The
// fraction and the non-ASCII letter exercise number and string output in the canonical text, and
// the empty Windows digest serves the platform_field test.
const char* const kLauncherVersion = R"({
    "version": "2.1.0", "downloadUrlMacOS": "https://launcher.zelmora.test/update.dmg",
    "sha256MacOS": "AbC", "sha256Windows": "",
    "meta": {"signature": "nested", "n": [1, 2.5, "é"]}
})";

// The key the test signer signs with, as the launcher's checks take it.
const SigningKey& test_key() {
    // Built on first use and kept for the rest of the run, so the returned reference stays valid
    // for all tests.
    static const SigningKey key = zm_test::Signer().signing_key();
    return key;
}

// Reads through the project's own reader rather than nlohmann's parse. A text that cannot be read
// marks the test as failed and yields a null value, so the calling test goes on instead of
// aborting.
Json json_of(std::string_view text) {
    auto document = zm_json::parse_bytes(text);
    EXPECT_TRUE(document) << document.error().display() << "\n" << text;
    return document ? std::move(*document).take_json() : Json();
}

template <class T>
T read_or_fail(const std::expected<T, zm_json::JsonError>& read) {
    // The streamed error() is evaluated only when the expectation fails, which matters because
    // calling it on a result that holds a value is undefined. On failure the caller gets a default
    // T.
    EXPECT_TRUE(read) << read.error().display();
    return read ? *read : T{};
}

// Goes through text on purpose: an edited document passes the same parser as any other input. The
// next three helpers do the same for their kinds.
FileManifest manifest_of(const Json& document) {
    return read_or_fail(parse_file_manifest(document.dump()));
}
AssetFilesResponse assets_of(const Json& document) {
    return read_or_fail(parse_asset_files(document.dump()));
}
AddonsResponse addons_of(const Json& document) {
    return read_or_fail(parse_addons(document.dump()));
}
ServersResponse servers_of(const Json& document) {
    return read_or_fail(parse_servers(document.dump()));
}

// Both signers, each returning the signed document.
using SignerFn = std::function<Json(SignedKind, const Json&)>;

Json cpp_signed(SignedKind kind, const Json& document) {
    // sign_document adds the signature to the document it is given, so the copy keeps the caller's
    // fixture unsigned and reusable.
    Json signed_document = document;
    const auto ok = zm_test::Signer().sign_document(kind, signed_document);
    EXPECT_TRUE(ok) << ok.error();
    return signed_document;
}

// Exchanges text with the Node signer, so its answer is parsed again here. Unlike the C++ signer
// it also signs documents with negative sizes or line feeds in paths, which the refusal tests
// need.
Json node_signed(SignedKind kind, const Json& document) {
    const auto text = zm_test::sign_with_node(kind, document.dump());
    EXPECT_TRUE(text) << text.error();
    return text ? json_of(*text) : Json();
}

// The name goes into the failure trace, so a failing case shows which signer produced the
// document.
const std::pair<const char*, SignerFn> kSigners[] = {{"C++", cpp_signed}, {"Node", node_signed}};

// The outcome of verify_manifest as text, for readable comparisons.
std::string manifest_outcome(const Json& document) {
    const auto result = verify_manifest(manifest_of(document), test_key());
    return result ? "verified" : result.error().display();
}

TEST(SignedTextsTest, ManifestSectionTexts) {
    const FileManifest manifest = manifest_of(json_of(kManifest));
    // File sections have a version line, a section line, then path, sha256 and size separated by
    // tabs, sorted by UTF-16 code units. "𝒜" begins with the unit D835 and so precedes "ｚ" at
    // FF5A, although its UTF-8 bytes sort after it. A missing digest leaves its field empty and a
    // missing size is written as 0. The section's own archive comes last as "#zip"; "extra.zip"
    // belongs to no section and appears nowhere. In the base section, client, library and native
    // lines carry sha1 after sha256.
    const std::pair<ManifestSection, std::string> cases[] = {
        {ManifestSection::Mods,
         "v1\nmanifest-mods\nB.jar\tm1\t1\na.jar\t\t2\naa.jar\tm3\t3\né.jar\tm4\t4\n𝒜.jar\tm5\t5\n"
         "ｚ.jar\tm6\t6\n#zip\tmz\t900"},
        {ManifestSection::Resourcepacks, "v1\nmanifest-resourcepacks\npack.zip\tr\t5"},
        {ManifestSection::Config,
         "v1\nmanifest-config\nmods/x.toml\t\t2\noptions.txt\tc\t1\n#zip\tcz\t30"},
        {ManifestSection::Other, "v1\nmanifest-other\nreadme.txt\to\t0"},
        {ManifestSection::Base,
         "v1\nmanifest-base\nversion\t1.20.1-zm3\nclient\tBB22\taa11\t24000000\n"
         "lib\tcom/a/a.jar\t\ta1\t50\nlib\torg/b/b.jar\tb2\tb1\t100\nnat\tlwjgl.so\tn2\tn1\t7\n"
         "java\tjdk-17-linux.tar.gz\tj\t190000000"},
    };
    for (const auto& [section, text] : cases) {
        EXPECT_EQ(manifest_section_text(manifest, section), text) << manifest_section_name(section);
    }

    const FileManifest empty = manifest_of(Json::object());
    // The section name is part of the text, so even two empty sections differ and a signature made
    // for one cannot serve another.
    EXPECT_EQ(manifest_section_text(empty, ManifestSection::Mods), "v1\nmanifest-mods");
    // The version line is written even when there is no version, while a missing client gives no
    // line at all.
    EXPECT_EQ(manifest_section_text(empty, ManifestSection::Base), "v1\nmanifest-base\nversion\t");
}

TEST(SignedTextsTest, AssetAddonAndServerTexts) {
    // Assets are sorted by path, and "x" becomes an empty hash with size 0.
    EXPECT_EQ(asset_index_text(assets_of(json_of(kAssets))),
              "v1\nassets\nicons/icon_16x16.png\taa\t1\nminecraft/sounds/b.ogg\tbb\t2\nx\t\t0");
    // The files of all add-ons are merged into one sorted list, so the nameless file of "d" lands
    // between the two files of "b". A missing name is written as the word null, and the add-on
    // without files adds nothing.
    EXPECT_EQ(addon_list_text(addons_of(json_of(kAddons))),
              "v2\naddons\nAlpha.jar\ta\t1\nnull\tn\t0\nzeta.jar\tz\t10");
    EXPECT_EQ(addon_list_text(AddonsResponse{}), "v2\naddons");
    // Servers keep their document order. The prompt flag is written as 1 or 0, and a missing name,
    // address or region as the word null.
    EXPECT_EQ(server_list_text(servers_of(json_of(kServers))),
              "v1\nru\nMain\t127.0.0.1\t1\nnull\tnull\t0");
    EXPECT_EQ(server_list_text(ServersResponse{}), "v1\nnull");
}

TEST(SignedTextsTest, EverySignedKindVerifiesFromBothSigners) {
    for (const auto& [signer, sign] : kSigners) {
        SCOPED_TRACE(signer);
        EXPECT_EQ(manifest_outcome(sign(SignedKind::Manifest, json_of(kManifest))), "verified");
        EXPECT_TRUE(
            verify_asset_index(assets_of(sign(SignedKind::Assets, json_of(kAssets))), test_key()));
        EXPECT_TRUE(
            verify_addon_list(addons_of(sign(SignedKind::Addons, json_of(kAddons))), test_key()));
        EXPECT_TRUE(verify_server_list(servers_of(sign(SignedKind::Servers, json_of(kServers))),
                                       test_key()));
        // The result can hold false as well as true, so it is compared with true; a bare truth
        // test would also pass for a record reported as unsigned.
        EXPECT_EQ(
            verify_launcher_version(sign(SignedKind::Json, json_of(kLauncherVersion)), test_key()),
            true);
    }
}

// Reverses the keys of every object in the document, at every depth.
Json reversed(const Json& value) {
    // Arrays keep their element order, because in a server list that order is part of the signed
    // text. Only object keys are turned round.
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(reversed(element));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    // Works because ordered_json keeps insertion order: adding the last key first yields the
    // reversed object.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) out[*key] = reversed(value.at(*key));
    return out;
}

TEST(SignedTextsTest, ManifestRefusalsNameTheFirstFailingSection) {
    const Json signed_manifest = cpp_signed(SignedKind::Manifest, json_of(kManifest));
    // Signs the exact text of the mods section with the other key, so that the key is the sole
    // reason for the refusal.
    const std::string other_mods_signature = zm_test::Signer::other_key().sign(
        *manifest_section_text(manifest_of(signed_manifest), ManifestSection::Mods));

    // Each edit stands beside the outcome text it must lead to. A section signature that is
    // erased, null or empty counts as unsigned, while one that is present but does not match
    // counts as invalid. Removing "mods.zip" breaks the mods section, because its "#zip" line
    // disappears from the text.
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        {"verified", [](Json&) {}},
        {"verified", [](Json& m) { m = reversed(m); }},
        // Members no signature covers.
        {"verified", [](Json& m) { m["timestamp"] = 1; }},
        {"verified", [](Json& m) { m["client"]["url"] = "https://elsewhere.test/c.jar"; }},
        {"verified", [](Json& m) { m["mods"]["a.jar"]["sha1"] = "changed"; }},
        {"verified", [](Json& m) { m["zips"]["extra.zip"]["size"] = 2; }},
        {"verified", [](Json& m) { m["java"]["jdk-17-linux.tar.gz"]["fileName"] = "x"; }},
        {"verified", [](Json& m) { m["signatures"]["extra"] = "ignored"; }},
        // One character of a path, digest or size, in each section.
        {"Недействительная подпись раздела манифеста 'mods'",
         [](Json& m) { m["mods"]["aa.jar"]["sha256"] = "m4"; }},
        {"Недействительная подпись раздела манифеста 'mods'",
         [](Json& m) { m["zips"]["mods.zip"]["size"] = 901; }},
        {"Недействительная подпись раздела манифеста 'mods'",
         [](Json& m) { m["zips"].erase("mods.zip"); }},
        {"Недействительная подпись раздела манифеста 'resourcepacks'",
         [](Json& m) {
             // The trailing space in the new key is the whole change: paths are signed exactly,
             // without trimming.
             m["resourcepacks"] = {{"pack.zip ", m["resourcepacks"]["pack.zip"]}};
         }},
        {"Недействительная подпись раздела манифеста 'config'",
         [](Json& m) { m["config"]["options.txt"]["size"] = 11; }},
        {"Недействительная подпись раздела манифеста 'other'",
         [](Json& m) { m["other"]["readme.txt"]["sha256"] = "O"; }},
        {"Недействительная подпись раздела манифеста 'base'",
         [](Json& m) { m["version"] = "1.20.2"; }},
        {"Недействительная подпись раздела манифеста 'base'",
         [](Json& m) { m["client"]["sha1"] = "aa12"; }},
        {"Недействительная подпись раздела манифеста 'base'",
         [](Json& m) { m["natives"]["lwjgl.so"]["size"] = 8; }},
        {"Недействительная подпись раздела манифеста 'base'",
         [](Json& m) { m["java"]["jdk-17-linux.tar.gz"]["sha256"] = "k"; }},
        // Missing signatures.
        {"Манифест не подписан", [](Json& m) { m.erase("signatures"); }},
        {"Манифест не подписан", [](Json& m) { m["signatures"] = nullptr; }},
        {"Раздел манифеста 'config' не подписан", [](Json& m) { m["signatures"].erase("config"); }},
        {"Раздел манифеста 'config' не подписан",
         [](Json& m) { m["signatures"]["config"] = nullptr; }},
        {"Раздел манифеста 'config' не подписан", [](Json& m) { m["signatures"]["config"] = ""; }},
        // The first failure wins; later sections are not looked at.
        {"Недействительная подпись раздела манифеста 'mods'",
         [&](Json& m) {
             // Two sections are broken here, mods by a foreign signature and resourcepacks by a
             // missing one. The expected text names mods, which shows that it is checked first.
             m["signatures"]["mods"] = other_mods_signature;
             m["signatures"].erase("resourcepacks");
         }},
        {"Недействительная подпись раздела манифеста 'mods'",
         [](Json& m) { m["signatures"]["mods"] = m["signatures"]["base"]; }},
    };
    for (const auto& [outcome, tamper] : cases) {
        // A fresh copy for each case keeps one edit from leaking into the next.
        Json document = signed_manifest;
        tamper(document);
        EXPECT_EQ(manifest_outcome(document), outcome) << document.dump();
    }

    Json wrong_key = json_of(kManifest);
    const auto ok = zm_test::Signer::other_key().sign_document(SignedKind::Manifest, wrong_key);
    ASSERT_TRUE(ok);
    // Every section is signed with the wrong key here, and again only the first one is reported.
    EXPECT_EQ(manifest_outcome(wrong_key), "Недействительная подпись раздела манифеста 'mods'");
}

TEST(SignedTextsTest, AssetIndexRefusals) {
    const Json signed_index = cpp_signed(SignedKind::Assets, json_of(kAssets));
    // Adding the empty entry "y" must be refused although it has no hash or size, because it still
    // adds a line to the text. A missing, null or empty signature gives plain false, with no
    // separate error.
    const std::pair<bool, std::function<void(Json&)>> cases[] = {
        {true, [](Json&) {}},
        {true, [](Json& d) { d = reversed(d); }},
        {false, [](Json& d) { d["objects"]["x"]["hash"] = "0"; }},
        {false, [](Json& d) { d["objects"]["x"]["size"] = 1; }},
        {false, [](Json& d) { d["objects"]["icons/icon_16x16.png"]["hash"] = "ab"; }},
        {false, [](Json& d) { d["objects"]["y"] = Json::object(); }},
        {false, [](Json& d) { d["objects"].erase("x"); }},
        {false, [](Json& d) { d.erase("signature"); }},
        {false, [](Json& d) { d["signature"] = nullptr; }},
        {false, [](Json& d) { d["signature"] = ""; }},
    };
    for (const auto& [verifies, tamper] : cases) {
        Json document = signed_index;
        tamper(document);
        EXPECT_EQ(verify_asset_index(assets_of(document), test_key()), verifies) << document.dump();
    }
}

TEST(SignedTextsTest, AddonListRefusals) {
    const Json signed_list = cpp_signed(SignedKind::Addons, json_of(kAddons));
    // Missing, empty and wrong signatures all lead to this same error, so a caller cannot tell
    // them apart.
    const auto refused = SecurityError::addon_list_signature_invalid();
    // Changing one letter's case in a file name is enough for a refusal, and so is adding an empty
    // file object to "c" or dropping the file list of "d".
    const std::pair<bool, std::function<void(Json&)>> cases[] = {
        {true, [](Json&) {}},
        // Only the files are signed, in sorted order: list order and the
        // add-ons' own members do not count.
        {true, [](Json& d) { std::swap(d["addons"][0], d["addons"][2]); }},
        {true, [](Json& d) { d["addons"][0]["name"] = "changed"; }},
        {false, [](Json& d) { d["addons"][0]["files"][0]["size"] = 11; }},
        {false, [](Json& d) { d["addons"][0]["files"][1]["fileName"] = "alpha.jar"; }},
        {false, [](Json& d) { d["addons"][1]["files"] = Json::array({Json::object()}); }},
        {false, [](Json& d) { d["addons"][2].erase("files"); }},
        {false, [](Json& d) { d.erase("signature"); }},
        {false, [](Json& d) { d["signature"] = ""; }},
    };
    for (const auto& [verifies, tamper] : cases) {
        Json document = signed_list;
        tamper(document);
        const auto result = verify_addon_list(addons_of(document), test_key());
        EXPECT_EQ(result.has_value(), verifies) << document.dump();
        if (!result) {
            EXPECT_EQ(result.error(), refused);
        }
    }
}

TEST(SignedTextsTest, ServerListRefusals) {
    const Json signed_list = cpp_signed(SignedKind::Servers, json_of(kServers));
    // Swapping two servers is refused here, unlike swapping add-ons, because servers are signed in
    // list order. Erasing the region fails as well, since its line changes from "ru" to "null".
    const std::pair<bool, std::function<void(Json&)>> cases[] = {
        {true, [](Json&) {}},
        {true, [](Json& d) { d = reversed(d); }},
        {false, [](Json& d) { std::swap(d["servers"][0], d["servers"][1]); }},
        {false, [](Json& d) { d["region"] = "other"; }},
        {false, [](Json& d) { d.erase("region"); }},
        {false, [](Json& d) { d["servers"][0]["resourcePackPrompt"] = false; }},
        {false, [](Json& d) { d["servers"][1]["name"] = "Main"; }},
        {false, [](Json& d) { d["servers"].push_back(Json::object()); }},
        {false, [](Json& d) { d["signature"] = ""; }},
        {false, [](Json& d) { d.erase("signature"); }},
    };
    for (const auto& [verifies, tamper] : cases) {
        Json document = signed_list;
        tamper(document);
        EXPECT_EQ(verify_server_list(servers_of(document), test_key()), verifies)
            << document.dump();
    }
}

TEST(SignedTextsTest, NegativeSizesNeverVerifyMissingSizesCountAsZero) {
    // The Node signer writes a negative size with its sign, as a careless
    // signing side would; the launcher refuses the document all the same.
    Json manifest = json_of(kManifest);
    // The entry has no sha256, so the negative size is the one thing that separates this manifest
    // from the fixture that verifies.
    manifest["mods"]["a.jar"]["size"] = -2;
    EXPECT_EQ(manifest_outcome(node_signed(SignedKind::Manifest, manifest)),
              "Недействительная подпись раздела манифеста 'mods'");
    manifest = json_of(kManifest);
    // The base section has its own line layout, so its sizes need a separate check.
    manifest["libraries"]["com/a/a.jar"]["size"] = -50;
    EXPECT_EQ(manifest_outcome(node_signed(SignedKind::Manifest, manifest)),
              "Недействительная подпись раздела манифеста 'base'");

    Json assets = json_of(kAssets);
    assets["objects"]["x"]["size"] = -1;
    EXPECT_FALSE(
        verify_asset_index(assets_of(node_signed(SignedKind::Assets, assets)), test_key()));
    // The C++ signer refuses to sign a negative size in the first place, which is why the cases
    // above go through the Node signer.
    EXPECT_FALSE(zm_test::Signer().sign_document(SignedKind::Assets, assets));

    Json addons = json_of(kAddons);
    addons["addons"][2]["files"][0]["size"] = -3;
    EXPECT_FALSE(verify_addon_list(addons_of(node_signed(SignedKind::Addons, addons)), test_key()));

    // The fixtures leave sizes out in places ("x", "readme.txt", the file of
    // add-on "d"); they verify from both signers (the test above).
    EXPECT_FALSE(json_of(kAssets)["objects"]["x"].contains("size"));
}

// A tab or line feed inside a field would let a forged document share the
// signed text of a genuine one; such documents are refused.
TEST(SignedTextsTest, FieldsThatWouldShiftTheLinesNeverVerify) {
    const Json genuine = json_of(R"({"servers": [{"name": "A", "ip": "1.2.3.4"},
                                                 {"name": "B", "ip": "5.6.7.8"}], "region": "ru"})");
    const Json signed_list = node_signed(SignedKind::Servers, genuine);
    // Stops the test here if the genuine list fails, since the refusals below would then prove
    // nothing.
    ASSERT_TRUE(verify_server_list(servers_of(signed_list), test_key()));

    // The name of this single server contains tabs and a line feed. Written out plainly, it would
    // give the first server's whole line followed by "B", so the text of one server would equal
    // that of the genuine two. The signature copied over would then match, and only the check on
    // field content makes the difference.
    Json forged = json_of(R"({"servers": [{"name": "A\t1.2.3.4\t0\nB", "ip": "5.6.7.8"}],
                              "region": "ru"})");
    forged["signature"] = signed_list["signature"];
    EXPECT_FALSE(verify_server_list(servers_of(forged), test_key()));
    // The same holds when the forged list is signed as it is.
    EXPECT_FALSE(
        verify_server_list(servers_of(node_signed(SignedKind::Servers, forged)), test_key()));

    // A file named "#zip" would read as the section's archive line.
    const Json with_zip = node_signed(
        SignedKind::Manifest, json_of(R"({"zips": {"mods.zip": {"sha256": "x", "size": 9}}})"));
    ASSERT_EQ(manifest_outcome(with_zip), "verified");
    // Written plainly, both documents have the mods text "#zip", "x", "9" on one line after the
    // header, and their other sections are equally empty. The copied signatures would therefore
    // fit, and the refusal has to come from the file name itself.
    Json as_file = json_of(R"({"mods": {"#zip": {"sha256": "x", "size": 9}}})");
    as_file["signatures"] = with_zip["signatures"];
    EXPECT_EQ(manifest_outcome(as_file), "Недействительная подпись раздела манифеста 'mods'");

    Json lines_in_path = json_of(kManifest);
    lines_in_path["config"]["a\nb"] = {{"size", 1}};
    EXPECT_EQ(manifest_outcome(node_signed(SignedKind::Manifest, lines_in_path)),
              "Недействительная подпись раздела манифеста 'config'");
    // The C++ signer turns down the same path, so signing and verifying keep the same rule.
    EXPECT_FALSE(zm_test::Signer().sign_document(SignedKind::Manifest, lines_in_path));
}

TEST(SignedTextsTest, SignedJsonCoversEverythingButTheTopLevelSignature) {
    // The canonical text sorts object keys, keeps array order and drops whitespace. Both nested
    // "signature" members survive, and only the top-level one is removed.
    EXPECT_EQ(canonical_without_signature(json_of(
                  R"({"signature": "s", "b": {"signature": "n"}, "a": [{"signature": 1}]})")),
              R"({"a":[{"signature":1}],"b":{"signature":"n"}})");
    // A document that is not an object has no signature member to remove and is written out whole.
    EXPECT_EQ(canonical_without_signature(json_of("[1]")), "[1]");

    const Json signed_record = cpp_signed(SignedKind::Json, json_of(kLauncherVersion));
    using Outcome = std::expected<bool, SecurityError>;
    // There are three outcomes: true when the signature verifies, false when there is no signature
    // string at all, and this error when a string is present but does not match. An empty string
    // falls in the last group, unlike in a manifest section, where it counts as unsigned.
    const Outcome invalid = std::unexpected(SecurityError::launcher_version_signature_invalid());
    const std::pair<Outcome, std::function<void(Json&)>> cases[] = {
        {true, [](Json&) {}},
        {true, [](Json& d) { d = reversed(d); }},
        {false, [](Json& d) { d.erase("signature"); }},
        {false, [](Json& d) { d["signature"] = nullptr; }},
        {false, [](Json& d) { d["signature"] = 5; }},
        {false, [](Json& d) { d["signature"] = Json::array({d["signature"]}); }},
        {invalid, [](Json& d) { d["signature"] = ""; }},
        {invalid, [](Json& d) { d["version"] = "2.1.1"; }},
        {invalid, [](Json& d) { d["added"] = true; }},
        {invalid, [](Json& d) { d["meta"]["signature"] = "changed"; }},
        {invalid, [](Json& d) { d["meta"].erase("signature"); }},
        {invalid, [](Json& d) { d["meta"]["n"][1] = 2.25; }},
        {invalid,
         [](Json& d) {
             // The signature is made over the text without the old signature, so everything but
             // the key is right.
             d["signature"] = zm_test::Signer::other_key().sign(canonical_without_signature(d));
         }},
    };
    for (const auto& [outcome, tamper] : cases) {
        Json document = signed_record;
        tamper(document);
        EXPECT_EQ(verify_launcher_version(document, test_key()), outcome) << document.dump();
    }
    // A document that is not an object cannot carry a signature, so it is reported as unsigned
    // rather than as an error.
    EXPECT_EQ(verify_launcher_version(Json::array(), test_key()), false);
    EXPECT_EQ(signature_field(json_of(R"({"signature": "abc"})")), "abc");
    EXPECT_EQ(signature_field(json_of(R"({"signature": true})")), std::nullopt);
}

TEST(SignedTextsTest, SignedRecordIsReadOnlyWhenItsSignatureVerifies) {
    using Kind = SignedRecordError::Kind;
    const Json signed_record = cpp_signed(SignedKind::Json, json_of(kLauncherVersion));
    const std::string text = signed_record.dump();

    const auto read = read_signed_record(text, test_key());
    ASSERT_TRUE(read);
    // The record handed back still includes its signature member.
    EXPECT_EQ(read->json(), signed_record);
    // The strict reader's document: typed reads keep their checks and places.
    EXPECT_TRUE(read->root().record());

    Json tampered = signed_record;
    tampered["version"] = "9.9.9";
    Json unsigned_record = signed_record;
    unsigned_record.erase("signature");
    // Cutting off the last character removes the closing brace, so that text fails in the reader
    // before any signature is looked at. A readable array is a different case and counts as
    // unsigned.
    const std::pair<std::string, Kind> refused[] = {
        {tampered.dump(), Kind::SignatureInvalid},
        {unsigned_record.dump(), Kind::Unsigned},
        {"[1]", Kind::Unsigned},
        {text.substr(0, text.size() - 1), Kind::Unreadable},
    };
    for (const auto& [body, kind] : refused) {
        const auto result = read_signed_record(body, test_key());
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error().kind, kind) << body;
        // The reader's error is attached only to an unreadable text; for the other kinds the field
        // is empty and must not be dereferenced.
        EXPECT_EQ(result.error().json.has_value(), kind == Kind::Unreadable) << body;
    }
    const auto other = read_signed_record(text, zm_test::Signer::other_key().signing_key());
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, Kind::SignatureInvalid);
    // The record does carry a signature, so a default-constructed key gives Invalid and not
    // Unsigned.
    EXPECT_EQ(check_record_signature(signed_record, SigningKey()), RecordSignature::Invalid);
}

TEST(SignedTextsTest, PlatformFieldSkipsAbsentAndEmptyDigests) {
    // platform_field works on the typed record and does not look at the signature, so the unsigned
    // fixture is enough. The digest comes back with its letter case unchanged.
    const auto record = read_or_fail(parse_launcher_version(kLauncherVersion));
    EXPECT_EQ(platform_field(record, Platform::MacOS), "AbC");
    EXPECT_EQ(platform_field(record, Platform::Windows), std::nullopt);  // ""
    EXPECT_EQ(platform_field(record, Platform::Linux), std::nullopt);    // absent
}

TEST(SignedTextsTest, SecurityErrorTexts) {
    // Pins the wording exactly, since other tests here compare these strings to tell outcomes
    // apart. The asset index and the add-on list each have one text for both a missing and a wrong
    // signature.
    const std::pair<SecurityError, const char*> cases[] = {
        {SecurityError::manifest_unsigned(), "Манифест не подписан"},
        {SecurityError::section_unsigned("config"), "Раздел манифеста 'config' не подписан"},
        {SecurityError::section_signature_invalid("mods"),
         "Недействительная подпись раздела манифеста 'mods'"},
        {SecurityError::start_command_unsigned(), "Команда запуска не подписана"},
        {SecurityError::start_command_signature_invalid(),
         "Недействительная подпись команды запуска"},
        {SecurityError::launcher_version_signature_invalid(),
         "Недействительная подпись ответа launcher-version"},
        {SecurityError::asset_index_signature_invalid(),
         "Индекс ассетов не подписан или подпись недействительна"},
        {SecurityError::addon_list_signature_invalid(),
         "Список аддонов не подписан или подпись недействительна"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
    // The section name can also be read on its own, so callers need not search the message for it.
    EXPECT_EQ(SecurityError::section_unsigned("config").section(), "config");
}

}  // namespace
}  // namespace zm_security::canon

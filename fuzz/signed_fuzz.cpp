// The signed documents' readers and the texts their signatures cover: no
// input crashes a reader or a text builder, every text has one line per record
// (so no field can fake a record boundary), and no random signature verifies.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "zm_build/build_config.h"
#include "zm_json/reader.h"
#include "zm_security/signature.h"
#include "zm_security/signed_documents.h"
#include "zm_security/signed_texts.h"

namespace {

namespace sec = zm_security;
namespace canon = zm_security::canon;

// --- The library calls that verify; the key argument goes here -------------------

// The development deployment's key: the one the test peers sign with.
const sec::SigningKey& deployment_key() {
    // Built on the first call and kept for the rest of the run, so the key is parsed once and not
    // for every input. The returned reference stays valid throughout.
    static const sec::SigningKey key =
        sec::SigningKey::from_spki_base64(zm_build::compiled_deployment().signing_public_key);
    return key;
}

bool verifies(std::string_view message, std::string_view signature) {
    return sec::verify_signature(message, signature, deployment_key());
}
// Takes a raw key, so the check can run under keys drawn from the input as well as the
// deployment's.
bool verifies_under(std::string_view message, std::string_view signature,
                    const sec::Ed448PublicKey& key) {
    return sec::verify_signature(message, signature, sec::SigningKey(key));
}
bool manifest_verifies(const sec::FileManifest& m) {
    return canon::verify_manifest(m, deployment_key()).has_value();
}
bool assets_verify(const sec::AssetFilesResponse& a) {
    return canon::verify_asset_index(a, deployment_key());
}
bool addons_verify(const sec::AddonsResponse& a) {
    return canon::verify_addon_list(a, deployment_key()).has_value();
}
bool servers_verify(const sec::ServersResponse& s) {
    return canon::verify_server_list(s, deployment_key());
}
bool launcher_version_verifies(const nlohmann::ordered_json& record) {
    const auto verdict = canon::verify_launcher_version(record, deployment_key());
    // Two outcomes count as not verified: no verdict at all, and a verdict of false. Dereferencing
    // is reached only when there is a verdict.
    return verdict.has_value() && *verdict;
}

// -------------------------------------------------------------------------------

std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. There is one line more than there are
    // line breaks: "a\nb" gives two, "a\n" gives "a" and an empty line, and an empty text gives
    // one empty line. A trailing break therefore counts as a record in check_shape.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::size_t tabs_in(std::string_view line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t'));
}

// A text: the version line, the tag line, then exactly `records` lines of
// `fields` fields each (any count when `fields` is 0).
void check_shape(const std::optional<std::string>& text, std::string_view version,
                 std::size_t records, std::size_t fields) {
    // A builder may return no text for a document; there is then no shape to check.
    if (!text) return;
    const auto lines = lines_of(*text);
    // Two asset objects must give 2 + 2 = 4 lines. A line break inside one field would make it 5,
    // which is how a forged record boundary shows up.
    ZM_FUZZ_CHECK(lines.size() == 2 + records, "a field holds a line break");
    ZM_FUZZ_CHECK(lines[0] == version, "wrong version line");
    if (fields == 0) return;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        // Three fields are separated by two tabs, so a tab inside a field raises the count to 4.
        ZM_FUZZ_CHECK(tabs_in(lines[i]) + 1 == fields, "a field holds a tab");
    }
}

void check_manifest(const sec::FileManifest& manifest) {
    for (const auto section : canon::kManifestSections) {
        const auto text = canon::manifest_section_text(manifest, section);
        const std::string name(canon::manifest_section_name(section));
        if (section == canon::ManifestSection::Base) {
            // version, client, lib, nat and java lines have different field counts.
            const std::size_t records = 1 + (manifest.client ? 1 : 0) + manifest.libraries.size() +
                                        manifest.natives.size() + manifest.java.size();
            // With a client, two libraries, one native and three java entries, records is 1 + 1 +
            // 2 + 1 + 3 = 8, and the text must have 10 lines. Field counts vary by line, so 0
            // turns the tab check off.
            check_shape(text, "v1", records, 0);
            if (text) ZM_FUZZ_CHECK(lines_of(*text)[1] == "manifest-base", "wrong tag");
            continue;
        }
        // The last arm takes every section not named before it, so a section added to
        // kManifestSections needs its own arm here or it is measured against `other`.
        const auto& files = section == canon::ManifestSection::Mods ? manifest.mods
                            : section == canon::ManifestSection::Resourcepacks
                                ? manifest.resourcepacks
                            : section == canon::ManifestSection::Config ? manifest.config
                                                                        : manifest.other;
        // A section's archive adds one line of its own, also of three fields: four files and an
        // archive make five records and seven lines.
        const std::size_t zip = manifest.zips.contains(name + ".zip") ? 1 : 0;
        check_shape(text, "v1", files.size() + zip, 3);
        if (text) ZM_FUZZ_CHECK(lines_of(*text)[1] == "manifest-" + name, "wrong tag");
    }
    ZM_FUZZ_CHECK(!manifest_verifies(manifest), "a manifest with a random signature verifies");
}

void check_documents(std::string_view body) {
    // Each parser gets the same body and none excludes another, so one input can pass through
    // several of these branches.
    if (auto manifest = sec::parse_file_manifest(body)) check_manifest(*manifest);
    if (auto assets = sec::parse_asset_files(body)) {
        check_shape(canon::asset_index_text(*assets), "v1", assets->objects.size(), 3);
        ZM_FUZZ_CHECK(!assets_verify(*assets), "an asset index with a random signature verifies");
    }
    if (auto addons = sec::parse_addons(body)) {
        std::size_t files = 0;
        // Records here are files, not add-ons: add-ons with two and three files and one without a
        // file list give 5.
        for (const auto& addon : addons->addons) files += addon.files ? addon.files->size() : 0;
        check_shape(canon::addon_list_text(*addons), "v2", files, 3);
        ZM_FUZZ_CHECK(!addons_verify(*addons), "an add-on list with a random signature verifies");
    }
    if (auto servers = sec::parse_servers(body)) {
        check_shape(canon::server_list_text(*servers), "v1", servers->servers.size(), 3);
        ZM_FUZZ_CHECK(!servers_verify(*servers), "a server list with a random signature verifies");
    }
    if (auto version = sec::parse_launcher_version(body)) {
        for (const auto platform :
             {canon::Platform::Windows, canon::Platform::MacOS, canon::Platform::Linux}) {
            const auto digest = canon::platform_field(*version, platform);
            // A platform may have no digest, but one that is present must hold text.
            ZM_FUZZ_CHECK(!digest || !digest->empty(), "an empty installer digest");
        }
    }
    if (auto document = zm_json::parse_bytes(body)) {
        // A reference into `document`, so it is good only inside this block. The three results
        // below are dropped because those calls are made just to see that they return.
        const auto& record = document->json();
        (void)canon::signature_field(record);
        (void)canon::canonical_without_signature(record);
        (void)sec::launcher_version_from_json(record);
        ZM_FUZZ_CHECK(!launcher_version_verifies(record),
                      "a launcher-version record with a random signature verifies");
    }
}

// The raw check: the first line as a signature (and as a key), the rest as the
// message, and the first 57 bytes as a key of their own.
void check_raw(std::string_view input) {
    // Without a line break `newline` is npos: the whole input becomes the signature and the
    // message is empty. The explicit test matters, since npos + 1 wraps to 0 and would make the
    // message the whole input.
    const auto newline = input.find('\n');
    const std::string_view signature = input.substr(0, newline);
    const std::string_view message =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    ZM_FUZZ_CHECK(!verifies(message, signature), "a random signature verifies");

    const std::string decoded = sec::decode_base64_lenient(signature);
    // Base64 turns four characters into at most three bytes, so the output can't be longer than
    // the input.
    ZM_FUZZ_CHECK(decoded.size() <= signature.size(), "Base64 decoding grew the text");
    if (const auto key = sec::decode_public_key(signature)) {
        ZM_FUZZ_CHECK(sec::is_valid_point_encoding(*key), "a decoded key is no point");
        ZM_FUZZ_CHECK(!verifies_under(message, signature, *key),
                      "a random signature verifies under its own key");
    }
    // The copy below reads key.size() bytes from the input, so shorter inputs must skip it. These
    // bytes are taken raw and overlap the signature line, and they need not encode a curve point;
    // the verifier has to cope with that too.
    if (input.size() >= 57) {
        sec::Ed448PublicKey key{};
        std::memcpy(key.data(), input.data(), key.size());
        (void)sec::is_valid_point_encoding(key);
        ZM_FUZZ_CHECK(!verifies_under(message, signature, key),
                      "a random signature verifies under a random key");
    }
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zm_fuzz::as_text(data, size);
    check_documents(input);
    check_raw(input);
    return 0;
}

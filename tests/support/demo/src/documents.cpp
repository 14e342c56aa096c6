/*
 * Writes the catalog as the JSON documents that the launcher API serves, and builds the URLs and
 * paths under which the files are found. The manifest and the asset index are built, signed and
 * only then given their requested faults, because a change made before signing would be covered by
 * the signature. The client and library documents carry no signature. The path helpers also serve
 * the code that registers the files, so the addresses in the documents and the served routes
 * agree.
 */
#include "documents.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "zm_build/build_config.h"
#include "zm_json/writer.h"
#include "zm_security/url_percent.h"
#include "zm_test/signer.h"

namespace zm_test::demo {

namespace {

using Json = nlohmann::ordered_json;

// One day apart per revision, in milliseconds since the epoch.
constexpr std::int64_t kFirstTimestamp = 1767225600000;
constexpr std::int64_t kDay = 86400000;

// Digests that are not asked for are left out entirely rather than written as empty strings.
Json file_entry(const Content& content, bool sha1, bool sha256) {
    Json entry = Json::object();
    if (sha1) entry["sha1"] = content.sha1;
    if (sha256) entry["sha256"] = content.sha256;
    entry["size"] = content.size();
    return entry;
}

// The manifest and the client document both take their entry from here, so they agree on the jar.
Json client_entry(const Catalog& catalog) {
    const Content& jar = catalog.client.jar;
    return {{"url", https_url(hosts().versions, client_path(jar))},
            {"sha1", jar.sha1},
            {"sha256", jar.sha256},
            {"size", jar.size()}};
}

const SectionItems& section_items(const Catalog& catalog, Section section) {
    // The enum value is the index, which works only while the catalog keeps its sections in
    // kSections order, with Mods at 0 and Other at 3.
    return catalog.sections[static_cast<std::size_t>(section)];
}

Json manifest_json(const Catalog& catalog, const BuildOptions& options,
                   const DocumentFaults& faults) {
    Json manifest = Json::object();
    manifest["version"] =
        fmt::format("{}-zelmora.{}", catalog.client.game_version, options.revision);
    // Revision 1 gets the first timestamp itself, and revision 2 gets 1767312000000, one day
    // later.
    manifest["timestamp"] = kFirstTimestamp + (options.revision - 1) * kDay;
    manifest["client"] = client_entry(catalog);
    Json libraries = Json::object();
    Json natives = Json::object();
    for (const LibraryItem& item : catalog.libraries) {
        // Only the manifest drops the library. The list written by libraries_json has no such
        // check and still names it.
        if (item.file_name == faults.library_missing) continue;
        (item.natives ? natives : libraries)[item.file_name] =
            file_entry(item.content, item.manifest_sha1, item.manifest_sha256);
    }
    manifest["libraries"] = std::move(libraries);
    manifest["natives"] = std::move(natives);
    // Member order as the launcher API writes it.
    for (const Section section : {Section::Mods, Section::Config, Section::Resourcepacks}) {
        Json files = Json::object();
        for (const SectionFile& file : section_items(catalog, section).files) {
            files[file.key] = file_entry(file.content, true, true);
        }
        manifest[section_name(section)] = std::move(files);
    }
    Json zips = Json::object();
    for (const SectionItems& items : catalog.sections) {
        const std::string name = section_name(items.section) + ".zip";
        // The archive URL is a path without a host, while the Java entries below carry the full
        // address.
        zips[name] = {{"url", public_path(name)},
                      {"sha256", items.archive.sha256},
                      {"size", items.archive.size()}};
    }
    manifest["zips"] = std::move(zips);
    Json java = Json::object();
    for (const JavaRuntime& runtime : catalog.java) {
        java[runtime.archive_name] = {
            {"url", api_base_url() + public_path(runtime.archive_name)},
            {"sha256", runtime.archive.sha256},
            {"size", runtime.archive.size()},
            {"fileName", runtime.archive_name},
        };
    }
    manifest["java"] = std::move(java);
    // These files get their own member at the end, because the section loop above leaves them out.
    Json other = Json::object();
    for (const SectionFile& file : section_items(catalog, Section::Other).files) {
        other[file.key] = file_entry(file.content, true, true);
    }
    manifest["other"] = std::move(other);
    return manifest;
}

// Natives jars and plain libraries share one list in catalog order, unlike the manifest, which
// separates them.
Json libraries_json(const Catalog& catalog) {
    Json list = Json::array();
    for (const LibraryItem& item : catalog.libraries) {
        Json entry = {{"name", item.name},
                      {"fileName", item.file_name},
                      {"url", https_url(item.host, "/" + item.file_name)}};
        // The member is present only for libraries tied to a platform.
        if (item.platform) entry["platform"] = *item.platform;
        if (item.list_sha1) entry["sha1"] = item.content.sha1;
        if (item.list_sha256) entry["sha256"] = item.content.sha256;
        entry["size"] = item.content.size();
        list.push_back(std::move(entry));
    }
    // A pair with a string first makes the JSON library build an object here, not an array.
    return {{"libraries", std::move(list)}};
}

Json asset_objects(const Catalog& catalog) {
    Json objects = Json::object();
    for (const AssetItem& item : catalog.assets) {
        // Two names with the same bytes give two members with the same hash, which point to one
        // served object.
        objects[item.name] = {{"hash", item.content.sha1}, {"size", item.content.size()}};
    }
    return objects;
}

DemoError signing_error(std::string detail) {
    return DemoError{DemoError::Kind::Signing, std::move(detail)};
}

}  // namespace

std::string api_base_url() {
    std::string base(zm_build::kApiBaseUrl);
    while (base.ends_with('/')) base.pop_back();
    return base;
}

std::string https_url(const std::string& host, const std::string& path) {
    return fmt::format("https://{}{}", host, path);
}

std::string client_path(const Content& jar) {
    return fmt::format("/v1/objects/{}/client.jar", jar.sha1);
}

std::string asset_path(const std::string& hash) {
    // The first two characters of the hash name the folder: a hash starting with "ab12" is found
    // under "/ab/ab12...".
    return fmt::format("/{}/{}", hash.substr(0, 2), hash);
}

std::string override_path(Section section, const std::string& key) {
    std::string path = "/override/";
    // Files of the section Other sit directly under "/override/", without a folder for the
    // section.
    if (section != Section::Other) path += section_name(section) + "/";
    // Each "/"-separated segment is encoded as ECMAScript's encodeURIComponent does.
    std::size_t start = 0;
    // Segments are encoded one at a time because encoding the whole key would turn its "/" into
    // "%2F". For mods, the key "a b/c.txt" gives "/override/mods/a%20b/c.txt".
    for (;;) {
        const std::size_t slash = key.find('/', start);
        // Without another slash the count is larger than what is left, and substr then stops at
        // the end of the key.
        path += zm_security::url::percent_encode(key.substr(start, slash - start),
                                                 zm_security::url::EncodeSet::Component);
        if (slash == std::string::npos) break;
        path += '/';
        start = slash + 1;
    }
    return path;
}

std::string public_path(const std::string& file_name) {
    return "/public/" + file_name;
}

// The Java command line of the start command: the stand-in game in the client
// jar, with the arguments the game takes.
std::string start_template() {
    // StandInGame must match the main class named in the client jar. The ${...} placeholders are
    // part of the text and are not filled in here.
    return "java -Djava.library.path=${natives_directory} -cp ${classpath} StandInGame"
           " --username ${auth_player_name} --version ${version_name}"
           " --gameDir ${game_directory} --assetsDir ${assets_root}"
           " --assetIndex ${assets_index_name} --uuid ${auth_uuid}"
           " --accessToken ${auth_access_token} --userType ${user_type}"
           " --versionType ${version_type} --quickPlayPath ${quickPlayPath}"
           " --quickPlayMultiplayer ${quickPlayMultiplayer}";
}

std::expected<Documents, DemoError> make_documents(const Catalog& catalog,
                                                   const BuildOptions& options,
                                                   const DocumentFaults& faults) {
    const Signer signer;
    Json manifest = manifest_json(catalog, options, faults);
    // Signing adds the signatures to the document itself, so the manifest's content has to be
    // complete by now.
    if (auto signed_ok = signer.sign_document(SignedKind::Manifest, manifest); !signed_ok) {
        return std::unexpected(signing_error(signed_ok.error()));
    }
    if (faults.bad_config_signature) {
        // A copy is signed with another key, and only its config signature is taken over. The
        // other signatures still come from the regular key, so the fault stays limited to one
        // section.
        Json foreign = manifest;
        if (auto ok = Signer::other_key().sign_document(SignedKind::Manifest, foreign); !ok) {
            return std::unexpected(signing_error(ok.error()));
        }
        manifest["signatures"]["config"] = foreign["signatures"]["config"];
    }

    Json assets = {{"objects", asset_objects(catalog)}};
    if (auto signed_ok = signer.sign_document(SignedKind::Assets, assets); !signed_ok) {
        return std::unexpected(signing_error(signed_ok.error()));
    }
    if (!faults.tampered_object.empty()) {
        // The size grows by one after signing, for example from 1200 to 1201, so the signature
        // still belongs to the old value. The reference writes straight into the document.
        auto& size = assets["objects"][faults.tampered_object]["size"];
        size = size.get<std::int64_t>() + 1;
    }

    // The three platforms get the same command line, and the document is signed before it is
    // turned into text.
    Json start = {
        {"windows", start_template()}, {"linux", start_template()}, {"osx", start_template()}};
    signer.sign_json(start);

    Documents documents;
    documents.start = zm_json::write_compact(start);
    documents.manifest = zm_json::write_pretty(manifest);
    documents.client = zm_json::write_pretty(Json{{"client", client_entry(catalog)}});
    documents.libraries = zm_json::write_pretty(libraries_json(catalog));
    documents.assets = zm_json::write_compact(assets);
    return documents;
}

std::string asset_index_file(const Catalog& catalog) {
    // Built from the catalog alone, so it has neither the signatures nor the changed size that the
    // served asset document may have.
    return zm_json::write_compact(Json{{"objects", asset_objects(catalog)}});
}

}  // namespace zm_test::demo

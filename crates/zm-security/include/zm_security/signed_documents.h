#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_json/reader.h"
#include "zm_security/ordered_map.h"

// The signed documents of the launcher API as the launcher reads them. The
// readers are strict: a member of the wrong type, a member named twice in one
// record, or an integer written with a fraction or exponent refuses the whole
// document; members with other names are skipped. A key repeated inside a map
// keeps its first position and its last value. Sizes are kept as sent (signed
// 64-bit); a negative one never verifies.
namespace zm_security {

// --- The game manifest (GET /meta/manifest) --------------------------------

struct FileEntry {
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
    std::int64_t size = 0;

    bool operator==(const FileEntry&) const = default;
};

struct ManifestClientEntry {
    std::optional<std::string> url;
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
    std::int64_t size = 0;

    bool operator==(const ManifestClientEntry&) const = default;
};

struct ManifestZipEntry {
    std::optional<std::string> url;
    std::optional<std::string> sha256;
    std::int64_t size = 0;

    bool operator==(const ManifestZipEntry&) const = default;
};

struct ManifestJavaEntry {
    std::optional<std::string> url;
    std::optional<std::string> sha256;
    std::int64_t size = 0;
    std::optional<std::string> file_name;  // "fileName"

    bool operator==(const ManifestJavaEntry&) const = default;
};

// Missing or null maps read as empty maps. Keys of the file maps are relative
// paths with "/" as separator.
struct FileManifest {
    std::optional<std::string> version;
    std::optional<std::int64_t> timestamp;
    std::optional<ManifestClientEntry> client;
    OrderedMap<FileEntry> libraries;
    OrderedMap<FileEntry> natives;
    OrderedMap<FileEntry> mods;
    OrderedMap<FileEntry> config;
    OrderedMap<FileEntry> resourcepacks;
    OrderedMap<ManifestZipEntry> zips;  // "mods.zip", "resourcepacks.zip", ...
    OrderedMap<ManifestJavaEntry> java;
    OrderedMap<FileEntry> other;
    // Section name → Base64 signature; absent as a whole when missing or null.
    std::optional<OrderedMap<std::optional<std::string>>> signatures;

    bool operator==(const FileManifest&) const = default;
};

// --- The asset index (GET /meta/assets) -------------------------------------

struct AssetFile {
    std::optional<std::string> hash;  // SHA-1 of the object
    std::int64_t size = 0;

    bool operator==(const AssetFile&) const = default;
};

struct AssetFilesResponse {
    OrderedMap<AssetFile> objects;
    std::optional<std::string> signature;

    bool operator==(const AssetFilesResponse&) const = default;
};

// --- The launcher-version record (GET /meta/launcher-version) ---------------

// Nine optional texts; JSON null reads as absent.
struct LauncherVersionResponse {
    std::optional<std::string> version;
    std::optional<std::string> download_url;          // "downloadUrl"
    std::optional<std::string> download_url_windows;  // "downloadUrlWindows"
    std::optional<std::string> download_url_macos;    // "downloadUrlMacOS"
    std::optional<std::string> download_url_linux;    // "downloadUrlLinux"
    std::optional<std::string> sha256_windows;        // "sha256Windows"
    std::optional<std::string> sha256_macos;          // "sha256MacOS"
    std::optional<std::string> sha256_linux;          // "sha256Linux"
    std::optional<std::string> signature;

    bool operator==(const LauncherVersionResponse&) const = default;
};

// --- The add-on list (GET /api/addons) --------------------------------------

struct AddonFileDto {
    std::optional<std::string> file_name;  // "fileName"
    std::optional<std::string> sha256;
    std::int64_t size = 0;

    bool operator==(const AddonFileDto&) const = default;
};

struct AddonDto {
    std::string slug;  // empty when missing; null refuses the list
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> icon_url;  // "iconUrl"
    std::optional<std::string> author;
    std::optional<std::string> modrinth_url;  // "modrinthUrl"
    std::optional<std::vector<AddonFileDto>> files;
    std::optional<std::vector<std::string>> tags;

    bool operator==(const AddonDto&) const = default;
};

struct AddonsResponse {
    std::vector<AddonDto> addons;  // missing or null: empty
    std::optional<std::string> signature;

    bool operator==(const AddonsResponse&) const = default;
};

// --- A server list (GET /api/servers?region=…) ------------------------------

// Also accepted as an array [name, ip, resourcePackPrompt]; missing trailing
// members read as absent.
struct ServerEntry {
    std::optional<std::string> name;
    std::optional<std::string> ip;
    bool resource_pack_prompt = false;  // "resourcePackPrompt"; null reads as false

    bool operator==(const ServerEntry&) const = default;
};

// Also accepted as an array [servers, region, signature].
struct ServersResponse {
    std::vector<ServerEntry> servers;  // missing or null: empty
    std::optional<std::string> region;
    std::optional<std::string> signature;

    bool operator==(const ServersResponse&) const = default;
};

// --- Readers ----------------------------------------------------------------

// From a value of a parsed document (zm_json::parse_bytes).
std::expected<FileManifest, zm_json::JsonError> read_file_manifest(const zm_json::Value& value);
std::expected<AssetFilesResponse, zm_json::JsonError> read_asset_files(const zm_json::Value& value);
std::expected<LauncherVersionResponse, zm_json::JsonError> read_launcher_version(
    const zm_json::Value& value);
std::expected<AddonsResponse, zm_json::JsonError> read_addons(const zm_json::Value& value);
std::expected<ServersResponse, zm_json::JsonError> read_servers(const zm_json::Value& value);

// From a response body: parsed with zm_json::parse_bytes, then read as above.
std::expected<FileManifest, zm_json::JsonError> parse_file_manifest(std::string_view body);
std::expected<AssetFilesResponse, zm_json::JsonError> parse_asset_files(std::string_view body);
std::expected<LauncherVersionResponse, zm_json::JsonError> parse_launcher_version(
    std::string_view body);
std::expected<AddonsResponse, zm_json::JsonError> parse_addons(std::string_view body);
std::expected<ServersResponse, zm_json::JsonError> parse_servers(std::string_view body);

// The launcher-version record from a JSON value already parsed elsewhere. A
// member repeated in the original text cannot be seen here any more; the
// tree holds its last value.
std::optional<LauncherVersionResponse> launcher_version_from_json(
    const nlohmann::ordered_json& object);

}  // namespace zm_security

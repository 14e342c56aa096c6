#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "content.h"
#include "zm_test/demo/build.h"

// What the build holds, before any document is written: every file with its
// bytes and where it is served.
namespace zm_test::demo {

// Hosts of the build, from the deployment's configuration.
struct Hosts {
    std::string api;        // launcher API host
    std::string versions;   // the vendor's version-data host (client jar)
    std::string libraries;  // the vendor's library host (libraries and natives)
    std::string assets;     // the vendor's asset-object host
    std::string loader;     // the mod loader's maven host (no mirror)
};
const Hosts& hosts();

// A dynamic library inside a natives jar, as the sync unpacks it.
struct UnpackedNative {
    std::string base_name;
    Content content;
};

struct LibraryItem {
    std::string name;       // coordinate; natives jars end in ":natives-<...>"
    std::string file_name;  // relative path, also the manifest key
    std::string host;
    std::optional<std::string> platform;
    Content content;
    bool list_sha1 = true;  // digests the unsigned list carries
    bool list_sha256 = false;
    bool manifest_sha1 = true;  // digests the signed manifest carries
    bool manifest_sha256 = true;
    bool natives = false;
    std::vector<UnpackedNative> unpacked;  // macOS natives jars: what the sync unpacks

    std::string classifier() const;  // after the last ":"
};

struct AssetItem {
    std::string name;
    Content content;
};

enum class Section : std::uint8_t { Mods, Resourcepacks, Config, Other };
inline constexpr std::array<Section, 4> kSections = {Section::Mods, Section::Resourcepacks,
                                                     Section::Config, Section::Other};
std::string section_name(Section section);  // "mods", ...

struct SectionFile {
    std::string key;  // relative path, "/"-separated
    Content content;
};

struct SectionItems {
    Section section;
    std::vector<SectionFile> files;
    Content archive;  // "<name>.zip" holding every file under its key
};

struct JavaRuntime {
    std::string arch;          // "x86_64" or "arm64"
    std::string archive_name;  // "jdk-21_macos-<x64|aarch64>_bin.tar.gz"
    Content archive;
    std::vector<SectionFile> home;  // the runtime's files, relative to its home
};

struct ClientItem {
    std::string game_version;
    Content version_json;
    Content jar;
};

struct Catalog {
    ClientItem client;
    std::vector<LibraryItem> libraries;  // list order, natives jars included
    std::vector<AssetItem> assets;       // index order
    std::vector<SectionItems> sections;  // kSections order
    std::vector<JavaRuntime> java;
};

std::expected<ClientItem, DemoError> make_client(const BuildOptions& options);
std::expected<std::vector<LibraryItem>, DemoError> make_libraries(const BuildOptions& options);
// Entry kSharedAsset repeats the bytes of an earlier entry (two names, one
// object): a build has more entries than that.
inline constexpr std::size_t kSharedAsset = 200;
std::vector<AssetItem> make_assets(const BuildOptions& options);
std::expected<std::vector<SectionItems>, DemoError> make_sections(const BuildOptions& options);
std::expected<std::vector<JavaRuntime>, DemoError> make_java(const BuildOptions& options);

std::expected<Catalog, DemoError> make_catalog(const BuildOptions& options);

// The seed of a file's bytes: revision-2 changes draw from their own stream.
std::string revised_label(const std::string& label, bool changed);

}  // namespace zm_test::demo

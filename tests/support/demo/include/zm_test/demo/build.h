#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zm_test {
class FixtureServer;
}

// A small but realistic signed game build, generated deterministically from a
// seed: client jar, libraries, natives jars, asset objects, mods, resource
// packs, configs, other files, section archives and Java runtime archives,
// with the launcher API's metadata documents signed by the development key.
// It serves tests, benchmarks and the local demo server alike.
namespace zm_test::demo {

// A deliberately broken variant of the build.
enum class Fault : std::uint8_t {
    None,
    LibraryNotInManifest,  // the library list names a library the signed manifest omits
    BadSectionSignature,   // the manifest's "config" section is signed by an untrusted key
    TamperedAssetIndex,    // one object's size was changed after the index was signed
    WrongDigest,           // one library is served with bytes that miss its signed digests
    WrongAssetDigest,      // one asset object is served with bytes that miss its hash
};

std::string_view fault_name(Fault fault);  // "none", "library-not-in-manifest", ...

struct BuildOptions {
    std::uint64_t seed = 1;
    // 1, or 2: one library, five asset objects and the client jar changed.
    int revision = 1;
    // Revision 2 only: false keeps the game version ("id" of version.json), so
    // that the client jar changes without a game version change.
    bool change_game_version = true;
    Fault fault = Fault::None;
    // Names in the asset index (more than 200: entry 200 shares the bytes of
    // entry 100). Fewer make a quick build for tests that need the whole road
    // but not its bulk.
    std::size_t asset_entries = 3000;
};

struct DemoError {
    enum class Kind : std::uint8_t { Archive, Signing, Io };
    Kind kind;
    std::string detail;

    // A file-system step failed: what was done, where, and the system's reason if any.
    static DemoError io(const std::string& what, const std::filesystem::path& path,
                        const std::error_code& ec);

    std::string display() const;
};

enum class FileKind : std::uint8_t {
    Client,          // the client jar on the vendor's version-data host
    Library,         // a library jar, any platform
    Native,          // a natives jar, any classifier
    Asset,           // one distinct asset object
    Override,        // a file of the mods, resourcepacks, config or other section
    SectionArchive,  // "mods.zip", "resourcepacks.zip", "config.zip", "other.zip"
    JavaArchive,     // a Java runtime tar.gz
};

// One downloadable file with the digests and size the build means it to have
// (asset objects carry no SHA-256); under a digest fault the served bytes of
// one file differ from them.
struct ServedFile {
    FileKind kind;
    std::string url;          // as the documents name it
    std::string host;         // route of the file on the test peer
    std::string path;         // percent-encoded, as requested
    std::string mirror_path;  // on the API host, empty when the host has no mirror
    std::string key;          // fileName, manifest key, object hash or archive name
    std::string sha1;
    std::string sha256;
    std::int64_t size = 0;
};

struct Counts {
    std::size_t libraries = 0;      // library entries of the list, natives jars excluded
    std::size_t natives = 0;        // natives jars of the list, every classifier
    std::size_t asset_entries = 0;  // names in the asset index
    std::size_t asset_objects = 0;  // distinct objects
    std::size_t mods = 0, resourcepacks = 0, config = 0, other = 0;
    std::size_t files = 0;    // every ServedFile
    std::uint64_t bytes = 0;  // their sizes together
};

// Where a synced tree lies, relative to one root directory ("" is the root).
struct TreeLayout {
    std::string data_dir{};         // client/, libraries/, natives/, assets/, java/
    std::string game_dir = "game";  // mods/, resourcepacks/, config/ and the other files
    std::string arch = "x86_64";    // "x86_64" or "arm64": natives and Java archive
    bool java = true;               // false: a system Java 21 made the Java stage skip
};

struct ExpectedFile {
    std::string sha1;
    std::int64_t size = 0;

    bool operator==(const ExpectedFile&) const = default;
};

// Relative path ("/"-separated) → content.
using ExpectedTree = std::map<std::string, ExpectedFile>;

// The metadata documents as the launcher API serves them.
struct Documents {
    std::string manifest;   // GET /meta/manifest (signed sections)
    std::string client;     // GET /meta/client
    std::string libraries;  // GET /meta/libraries
    std::string assets;     // GET /meta/assets (signed)
    std::string start;      // GET /meta/start (signed): runs the stand-in game in the client jar
};

// What POST /api/launch-token answers with.
inline constexpr std::string_view kLaunchToken = "demo.launch-token";

class DemoBuild {
  public:
    static std::expected<DemoBuild, DemoError> generate(const BuildOptions& options = {});

    const BuildOptions& options() const;
    const Documents& documents() const;
    // The launcher API origin the documents use (the build's configured one).
    std::string api_base() const;
    // The base of asset object URLs, ending in "/".
    std::string asset_base() const;
    // The game version ("id" of the client jar's version.json).
    const std::string& game_version() const;

    // Every downloadable file, in a fixed order: client, libraries and natives
    // in list order, asset objects in index order, overrides, archives.
    const std::vector<ServedFile>& files() const;
    // The URLs of files(), for a command-line reference download.
    std::vector<std::string> file_urls() const;
    // The bytes served for a file of files() (empty for a file of another build).
    const std::string& served_bytes(const ServedFile& file) const;
    Counts counts() const;

    // What the fault concerns, empty without one: the library's fileName
    // (LibraryNotInManifest, WrongDigest), "config" (BadSectionSignature), the
    // object's name (TamperedAssetIndex) or the object's hash (WrongAssetDigest).
    const std::string& fault_subject() const;

    // Registers every document and file, the mirror copies of the files on the
    // vendor hosts that have a mirror on the API host, and the launch token.
    void serve(FixtureServer& server) const;

    // The files a full sync into empty directories leaves, without the marker
    // and state files whose content depends on time (see scan_tree).
    ExpectedTree expected_tree(const TreeLayout& layout = {}) const;
    // Writes exactly expected_tree(layout) under root, as a sync would have.
    std::expected<void, DemoError> write_synced_tree(const std::filesystem::path& root,
                                                     const TreeLayout& layout = {}) const;

    // Writes the served tree under dir (<host>/<decoded path>, documents under
    // the API host) with a stamp of the options. A directory whose stamp and
    // file sizes already match is left alone: the answer is then false.
    std::expected<bool, DemoError> save(const std::filesystem::path& dir) const;

    struct Data;

  private:
    explicit DemoBuild(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

    std::shared_ptr<const Data> data_;
};

// Every regular file under root with its content, leaving out what a sync
// writes with time-dependent content: the hash cache, the check and timestamp
// markers, the version-source and signing markers, the Java install marker and
// the mods backup (paths taken relative to layout.data_dir).
std::expected<ExpectedTree, DemoError> scan_tree(const std::filesystem::path& root,
                                                 const TreeLayout& layout = {});

}  // namespace zm_test::demo

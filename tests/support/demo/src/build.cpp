/*
 * Builds a whole demo game release in memory and puts it on a fixture server. The generate call
 * works in a fixed order: it makes the catalog, writes the documents from it, lists the files to
 * serve, and last spoils served bytes if the fault asks for that, so the documents describe the
 * content as it was before spoiling. Everything lands in one Data object that the accessors read.
 * Its files and served vectors run in parallel, and an index into one is valid for the other. The
 * serve call then registers the documents, handlers and files.
 */
#include "zm_test/demo/build.h"

#include <fmt/format.h>

#include <set>

#include "build_data.h"
#include "documents.h"
#include "zm_build/build_config.h"
#include "zm_test/demo/addons.h"
#include "zm_test/demo/feeds.h"
#include "zm_test/fixture_server.h"

namespace zm_test::demo {

namespace {

// The files the faults concern.
constexpr std::string_view kMissingLibrary = "org/joml/joml/1.10.5/joml-1.10.5.jar";
constexpr std::string_view kWrongLibrary =
    "com/mojang/datafixerupper/8.0.16/datafixerupper-8.0.16.jar";
// Positions in the catalog's asset list. Builds with 200 or fewer requested entries are refused in
// generate, so 42 and 43 lie well below the requested count.
constexpr std::size_t kTamperedAsset = 42;
constexpr std::size_t kWrongAsset = 43;

// The match is exact, so a host that merely resembles a listed one gets no mirror route.
bool mirrored(const std::string& host) {
    for (const std::string_view candidate : zm_build::kMirroredHosts) {
        if (host == candidate) return true;
    }
    return false;
}

ServedFile served_file(FileKind kind, const std::string& host, std::string path, std::string key,
                       const Content& content) {
    ServedFile file;
    file.kind = kind;
    file.url = https_url(host, path);
    file.host = host;
    // The path is joined on as it is and must start with "/": host "h.example" with path "/a/b"
    // gives "/mirror/h.example/a/b". For other hosts mirror_path stays empty, which serve reads as
    // "no mirror route".
    if (mirrored(host)) file.mirror_path = "/mirror/" + host + path;
    // The move has to wait until url and mirror_path are built, because both read path.
    file.path = std::move(path);
    file.key = std::move(key);
    file.sha1 = content.sha1;
    file.sha256 = content.sha256;
    file.size = content.size();
    return file;
}

// Every downloadable file, with the bytes served for it.
void list_files(DemoBuild::Data& data) {
    const Catalog& catalog = data.catalog;
    // Both vectors grow together here, which keeps served[i] matched to files[i]. Only the shared
    // pointer is copied, not the bytes.
    const auto add = [&data](ServedFile file, const Content& content) {
        data.files.push_back(std::move(file));
        data.served.push_back(content.bytes);
    };
    const Content& jar = catalog.client.jar;
    add(served_file(FileKind::Client, hosts().versions, client_path(jar), "client.jar", jar), jar);
    for (const LibraryItem& item : catalog.libraries) {
        add(served_file(item.natives ? FileKind::Native : FileKind::Library, item.host,
                        "/" + item.file_name, item.file_name, item.content),
            item.content);
    }
    std::set<std::string> objects;
    for (const AssetItem& item : catalog.assets) {
        // Asset objects are addressed by their hash, so entries with equal bytes share one route.
        // The insert fails for a hash seen before, and the repeat is skipped.
        if (!objects.insert(item.content.sha1).second) continue;
        add(served_file(FileKind::Asset, hosts().assets, asset_path(item.content.sha1),
                        item.content.sha1, item.content),
            item.content);
    }
    // The files of a section are listed one by one here and once more inside the section's archive
    // below, so a client can fetch either form.
    for (const SectionItems& items : catalog.sections) {
        for (const SectionFile& file : items.files) {
            add(served_file(FileKind::Override, hosts().api, override_path(items.section, file.key),
                            file.key, file.content),
                file.content);
        }
    }
    for (const SectionItems& items : catalog.sections) {
        const std::string name = section_name(items.section) + ".zip";
        add(served_file(FileKind::SectionArchive, hosts().api, public_path(name), name,
                        items.archive),
            items.archive);
    }
    for (const JavaRuntime& runtime : catalog.java) {
        add(served_file(FileKind::JavaArchive, hosts().api, public_path(runtime.archive_name),
                        runtime.archive_name, runtime.archive),
            runtime.archive);
    }
}

// The same length with one byte changed: only the digest can tell.
void spoil_served(DemoBuild::Data& data, FileKind kind, const std::string& key) {
    for (std::size_t i = 0; i < data.files.size(); ++i) {
        if (data.files[i].kind != kind || data.files[i].key != key) continue;
        // The catalog shares the original string, so a changed copy is made and only the pointer
        // in served is replaced. The catalog, the documents and the digests in files keep
        // describing the original bytes.
        std::string bytes = *data.served[i];
        // XOR with a nonzero value always changes the byte. In a file of 10 bytes the one at index
        // 5 changes, and 0x00 there becomes 0x5a.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
        data.served[i] = std::make_shared<const std::string>(std::move(bytes));
    }
}

}  // namespace

std::string_view fault_name(Fault fault) {
    // There is no default label, so a compiler that checks enum switches can point out a fault
    // added without a name. The last case leaves the switch so that the function ends in a return.
    switch (fault) {
        case Fault::None:
            return "none";
        case Fault::LibraryNotInManifest:
            return "library-not-in-manifest";
        case Fault::BadSectionSignature:
            return "bad-section-signature";
        case Fault::TamperedAssetIndex:
            return "tampered-asset-index";
        case Fault::WrongDigest:
            return "wrong-digest";
        case Fault::WrongAssetDigest:
            break;
    }
    return "wrong-asset-digest";
}

DemoError DemoError::io(const std::string& what, const std::filesystem::path& path,
                        const std::error_code& ec) {
    // The system's message is added only when ec holds an error; with an empty code the text ends
    // after the path.
    return DemoError{DemoError::Kind::Io,
                     what + " " + path.string() + (ec ? ": " + ec.message() : std::string())};
}

std::string DemoError::display() const {
    switch (kind) {
        case Kind::Archive:
            return fmt::format("demo build: archive: {}", detail);
        case Kind::Signing:
            return fmt::format("demo build: signing: {}", detail);
        // Io errors carry no label of their own, since their detail already says which operation
        // failed.
        case Kind::Io:
            break;
    }
    return fmt::format("demo build: {}", detail);
}

std::expected<DemoBuild, DemoError> DemoBuild::generate(const BuildOptions& options) {
    // Entry 200 repeats an earlier entry's bytes, so it has to exist: 200 entries are refused, 201
    // are enough.
    if (options.asset_entries <= kSharedAsset) {
        return std::unexpected(DemoError{DemoError::Kind::Io, "too few asset entries"});
    }
    auto data = std::make_shared<Data>();
    data->options = options;
    auto catalog = make_catalog(options);
    if (!catalog) return std::unexpected(catalog.error());
    data->catalog = std::move(*catalog);

    DocumentFaults faults;
    switch (options.fault) {
        case Fault::None:
            break;
        case Fault::LibraryNotInManifest:
            // The same key goes to the documents step, which leaves it out of the manifest, and to
            // the subject. The library list and the served files still contain it.
            data->fault_subject = faults.library_missing = std::string(kMissingLibrary);
            break;
        case Fault::BadSectionSignature:
            faults.bad_config_signature = true;
            data->fault_subject = "config";
            break;
        case Fault::TamperedAssetIndex:
            // The asset index is keyed by name, so the subject is a name here, unlike the
            // wrong-digest fault below, which needs the hash.
            data->fault_subject = faults.tampered_object =
                data->catalog.assets[kTamperedAsset].name;
            break;
        case Fault::WrongDigest:
            // The documents need no change for this fault. They keep the right digest, and the
            // served bytes are altered further down.
            data->fault_subject = std::string(kWrongLibrary);
            break;
        case Fault::WrongAssetDigest:
            // Served assets have their hash as key, and spoil_served looks them up by that key.
            data->fault_subject = data->catalog.assets[kWrongAsset].content.sha1;
            break;
    }
    auto documents = make_documents(data->catalog, options, faults);
    if (!documents) return std::unexpected(documents.error());
    data->documents = std::move(*documents);

    // Spoiling searches the file list, so the list must be filled first.
    list_files(*data);
    if (options.fault == Fault::WrongDigest) {
        spoil_served(*data, FileKind::Library, data->fault_subject);
    } else if (options.fault == Fault::WrongAssetDigest) {
        spoil_served(*data, FileKind::Asset, data->fault_subject);
    }
    return DemoBuild(std::move(data));
}

const BuildOptions& DemoBuild::options() const {
    return data_->options;
}

const Documents& DemoBuild::documents() const {
    return data_->documents;
}

std::string DemoBuild::api_base() const {
    return api_base_url();
}

std::string DemoBuild::asset_base() const {
    return https_url(hosts().assets, "/");
}

const std::string& DemoBuild::game_version() const {
    return data_->catalog.client.game_version;
}

const std::vector<ServedFile>& DemoBuild::files() const {
    return data_->files;
}

std::vector<std::string> DemoBuild::file_urls() const {
    std::vector<std::string> urls;
    urls.reserve(data_->files.size());
    for (const ServedFile& file : data_->files) urls.push_back(file.url);
    return urls;
}

const std::string& DemoBuild::served_bytes(const ServedFile& file) const {
    const auto& files = data_->files;
    // A reference into files() is recognised by its address, and its distance from the start is
    // the index: the fourth element gives 3.
    if (&file >= files.data() && &file < files.data() + files.size()) {
        return *data_->served[static_cast<std::size_t>(&file - files.data())];
    }
    // A copy: found by its route.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].host == file.host && files[i].path == file.path) return *data_->served[i];
    }
    // The result is a reference, so the empty answer for an unknown route needs storage that
    // outlives the call.
    static const std::string kNone;
    return kNone;
}

Counts DemoBuild::counts() const {
    Counts counts;
    for (const LibraryItem& item : data_->catalog.libraries) {
        // The conditional picks one of the two counters itself, not its value, so the increment
        // lands in counts.
        ++(item.natives ? counts.natives : counts.libraries);
    }
    // Entries are counted by name from the catalog, objects from the list without repeats, so
    // names that share bytes make the second number smaller.
    counts.asset_entries = data_->catalog.assets.size();
    for (const ServedFile& file : data_->files) {
        if (file.kind == FileKind::Asset) ++counts.asset_objects;
        // The sum covers every listed file, so a section's content counts as single files and
        // again as part of its archive.
        counts.bytes += static_cast<std::uint64_t>(file.size);
    }
    const auto& sections = data_->catalog.sections;
    // The indexes follow the order of kSections: mods, resourcepacks, config, other. A change
    // there must be made here too.
    counts.mods = sections[0].files.size();
    counts.resourcepacks = sections[1].files.size();
    counts.config = sections[2].files.size();
    counts.other = sections[3].files.size();
    counts.files = data_->files.size();
    return counts;
}

const std::string& DemoBuild::fault_subject() const {
    return data_->fault_subject;
}

void DemoBuild::serve(FixtureServer& server) const {
    const std::string& api = hosts().api;
    server.add_json(api, "/meta/manifest", data_->documents.manifest);
    server.add_json(api, "/meta/client", data_->documents.client);
    server.add_json(api, "/meta/libraries", data_->documents.libraries);
    server.add_json(api, "/meta/assets", data_->documents.assets);
    server.add_json(api, "/meta/start", data_->documents.start);
    server.add_handler(api, "/api/launch-token", [](const RequestRecord& request) {
        // Any method but POST gets 405 with the allowed method named in the header.
        if (request.method != "POST") return Response{405, {}, {{"Allow", "POST"}}};
        return Response{200,
                        fmt::format(R"({{"token":"{}","ttlMs":300000}})", kLaunchToken),
                        {{"Content-Type", "application/json"}}};
    });
    serve_addons(server, demo_addons());
    for (std::size_t i = 0; i < data_->files.size(); ++i) {
        const ServedFile& file = data_->files[i];
        server.add_file(file.host, file.path, *data_->served[i]);
        // The mirror route lives on the API host and gives the same bytes as the direct one, so a
        // spoiled file is spoiled on both.
        if (!file.mirror_path.empty()) server.add_file(api, file.mirror_path, *data_->served[i]);
    }
    serve_feeds(server);
}

}  // namespace zm_test::demo

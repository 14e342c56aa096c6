/*
 * Turns the JSON bodies of the launcher API into plain structs, without checking any signature. A
 * parse function hands the parsed root to its read function, which goes down through the map,
 * array and record helpers to the entry readers. Failures travel back up as JsonError values, and
 * the first one met discards the whole document, so a caller gets either a complete struct or an
 * error. The readers differ mainly in what they accept as null. One more function builds the
 * launcher-version struct from an already parsed nlohmann object and reports failure only as an
 * empty optional.
 */
#include "zm_security/signed_documents.h"

#include <fmt/format.h>

#include <utility>

namespace zm_security {

namespace {

using zm_json::Array;
using zm_json::JsonError;
using zm_json::Map;
using zm_json::Record;
using zm_json::Value;

template <class T>
using Result = std::expected<T, JsonError>;

// An optional text given as an array element: null reads as absent.
Result<std::optional<std::string>> optional_string(const Value& value) {
    // This is a success holding an empty optional, not an error; callers that test the Result go
    // on and store the absence.
    if (value.is_null()) return std::nullopt;
    auto text = value.as_string();
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

// A map member: missing or null reads as an empty map.
template <class T, class ReadEntry>
Result<OrderedMap<T>> read_map(const Record& record, std::string_view name, ReadEntry read_entry) {
    // Entries are added in the order the map yields them. Should a key come twice,
    // insert_or_assign lets the later value replace the earlier one. An entry that fails to read
    // ends the loop, and the entries gathered so far are dropped with it.
    OrderedMap<T> out;
    const auto member = record.optional(name);
    if (!member) return out;
    const auto map = member->map();
    if (!map) return std::unexpected(map.error());
    for (const auto entry : *map) {
        auto value = read_entry(entry.value);
        if (!value) return std::unexpected(std::move(value.error()));
        out.insert_or_assign(entry.key, std::move(*value));
    }
    return out;
}

// An array member: missing or null gives nothing.
template <class T, class ReadElement>
Result<std::optional<std::vector<T>>> read_array(const Record& record, std::string_view name,
                                                 ReadElement read_element) {
    // The inner optional keeps "no array" apart from an empty one: a missing member gives nullopt,
    // while [] gives a present vector with no elements. A caller therefore tests twice, first the
    // Result for an error and then the optional for presence.
    const auto member = record.optional(name);
    if (!member) return std::nullopt;
    const auto array = member->array();
    if (!array) return std::unexpected(array.error());
    std::vector<T> out;
    out.reserve(array->size());
    for (const Value element : *array) {
        auto value = read_element(element);
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back(std::move(*value));
    }
    return std::optional<std::vector<T>>(std::move(out));
}

// A record read member by member; a value that is not an object refuses the
// document.
template <class T, class ReadMembers>
Result<T> read_record(const Value& value, ReadMembers read_members) {
    // The callback chains its reads on the record and returns that same record, so the outcome is
    // taken once from status() after the chain. On failure the partly filled entry is thrown away.
    T entry;
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    if (auto ok = read_members(*record, entry).status(); !ok) {
        return std::unexpected(ok.error());
    }
    return entry;
}

// An entry record of a manifest map. A null entry reads as one with every
// member absent; any other non-object refuses the document.
template <class T, class ReadMembers>
Result<T> read_entry(const Value& value, ReadMembers read_members) {
    // The callback does not run for null, so the values come from the defaults of T itself and not
    // from the fallbacks named in read_or. A type used here needs defaults that mean the same as
    // those fallbacks, such as a size of 0.
    if (value.is_null()) return T{};
    return read_record<T>(value, read_members);
}

// The hashes are stored as they come, with no check of length or digits, and a missing size
// becomes 0. The same holds for the other entry readers below.
Result<FileEntry> read_file_entry(const Value& value) {
    return read_entry<FileEntry>(value, [](Record& r, FileEntry& e) -> Record& {
        return r.read("sha1", e.sha1).read("sha256", e.sha256).read_or("size", e.size, 0);
    });
}

Result<ManifestClientEntry> read_client_entry(const Value& value) {
    return read_entry<ManifestClientEntry>(value, [](Record& r, ManifestClientEntry& e) -> Record& {
        return r.read("url", e.url)
            .read("sha1", e.sha1)
            .read("sha256", e.sha256)
            .read_or("size", e.size, 0);
    });
}

Result<ManifestZipEntry> read_zip_entry(const Value& value) {
    return read_entry<ManifestZipEntry>(value, [](Record& r, ManifestZipEntry& e) -> Record& {
        return r.read("url", e.url).read("sha256", e.sha256).read_or("size", e.size, 0);
    });
}

// The file name is taken over unchanged; nothing here checks that it is usable as a path.
Result<ManifestJavaEntry> read_java_entry(const Value& value) {
    return read_entry<ManifestJavaEntry>(value, [](Record& r, ManifestJavaEntry& e) -> Record& {
        return r.read("url", e.url)
            .read("sha256", e.sha256)
            .read_or("size", e.size, 0)
            .read("fileName", e.file_name);
    });
}

Result<AssetFile> read_asset_file(const Value& value) {
    return read_entry<AssetFile>(value, [](Record& r, AssetFile& e) -> Record& {
        return r.read("hash", e.hash).read_or("size", e.size, 0);
    });
}

// Goes through read_record and not read_entry, so a null element in a "files" array refuses the
// whole add-on list, whereas a null value in a manifest map is accepted.
Result<AddonFileDto> read_addon_file(const Value& value) {
    return read_record<AddonFileDto>(value, [](Record& r, AddonFileDto& e) -> Record& {
        return r.read("fileName", e.file_name).read("sha256", e.sha256).read_or("size", e.size, 0);
    });
}

// Reads its record by hand because the members need different treatment: "slug" tells missing from
// null, and the two arrays are read by read_array after the chained text members.
Result<AddonDto> read_addon(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    AddonDto addon;
    // Missing is the empty slug; null is not a slug at all.
    if (const auto slug = record->member("slug")) {
        auto text = slug->as_string();
        if (!text) return std::unexpected(std::move(text.error()));
        addon.slug = std::move(*text);
    }
    if (auto ok = record->read("name", addon.name)
                      .read("description", addon.description)
                      .read("iconUrl", addon.icon_url)
                      .read("author", addon.author)
                      .read("modrinthUrl", addon.modrinth_url)
                      .status();
        !ok) {
        return std::unexpected(ok.error());
    }
    auto files = read_array<AddonFileDto>(*record, "files", read_addon_file);
    if (!files) return std::unexpected(std::move(files.error()));
    // Stays optional, so an add-on without "files" remains distinguishable from one that lists no
    // files.
    addon.files = std::move(*files);
    // Elements go straight to as_string and not through optional_string, so the list holds plain
    // strings and has no way to carry an absent tag.
    auto tags =
        read_array<std::string>(*record, "tags", [](const Value& v) { return v.as_string(); });
    if (!tags) return std::unexpected(std::move(tags.error()));
    addon.tags = std::move(*tags);
    return addon;
}

// The members of a record given as an array, in their fixed order; fewer
// elements leave the rest absent, more refuse the document.
Result<Array> positional(const Value& value, std::size_t members, const char* what) {
    auto array = value.array();
    if (!array) return std::unexpected(array.error());
    // Too few elements pass, so callers must compare size() with an index before using it. With
    // members = 3, an array of 2 is returned as it is, and one of 4 fails with "invalid length 4,
    // expected struct ServerEntry with 3 elements".
    if (array->size() > members) {
        return std::unexpected(value.error(fmt::format(
            "invalid length {}, expected {} with {} elements", array->size(), what, members)));
    }
    return array;
}

// Accepts two shapes of the same entry: an object with named members, or an array in the order
// name, ip, prompt flag. For example, ["A", null] gives the name "A", no ip, and the struct's
// default for the flag. The order is part of the format, so a new member can only go at the end.
Result<ServerEntry> read_server_entry(const Value& value) {
    if (value.json().is_array()) {
        ServerEntry entry;
        auto array = positional(value, 3, "struct ServerEntry");
        if (!array) return std::unexpected(std::move(array.error()));
        if (array->size() > 0) {
            auto name = optional_string((*array)[0]);
            if (!name) return std::unexpected(std::move(name.error()));
            entry.name = std::move(*name);
        }
        if (array->size() > 1) {
            auto ip = optional_string((*array)[1]);
            if (!ip) return std::unexpected(std::move(ip.error()));
            entry.ip = std::move(*ip);
        }
        // The size test must come first, since a shorter array has no third element to look at.
        // Null is skipped because as_bool has no absent result to give; the flag then keeps its
        // default.
        if (array->size() > 2 && !(*array)[2].is_null()) {
            auto prompt = (*array)[2].as_bool();
            if (!prompt) return std::unexpected(std::move(prompt.error()));
            entry.resource_pack_prompt = *prompt;
        }
        return entry;
    }
    return read_record<ServerEntry>(value, [](Record& r, ServerEntry& e) -> Record& {
        return r.read("name", e.name)
            .read("ip", e.ip)
            .read_or("resourcePackPrompt", e.resource_pack_prompt, false);
    });
}

// The "servers" member: null reads as an empty list.
Result<std::vector<ServerEntry>> read_server_entries(const Value& value) {
    // Only the list itself may be null. A null element inside it reaches read_record, which
    // refuses anything but an object, and so fails the whole list.
    if (value.is_null()) return std::vector<ServerEntry>{};
    auto array = value.array();
    if (!array) return std::unexpected(array.error());
    std::vector<ServerEntry> out;
    out.reserve(array->size());
    for (const Value element : *array) {
        auto entry = read_server_entry(element);
        if (!entry) return std::unexpected(std::move(entry.error()));
        out.push_back(std::move(*entry));
    }
    return out;
}

// The body goes through the byte parser first, so malformed JSON is reported before any member is
// looked at. The document lives until the reader has finished and is destroyed on return, which is
// why readers hand back filled structs and not Values.
template <class T, class Read>
Result<T> parse_with(std::string_view body, Read read) {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::unexpected(std::move(document.error()));
    return read(document->root());
}

}  // namespace

// Reads the members in a fixed order: version and timestamp, client, the file maps, zips, java,
// signatures. When several are malformed, the error returned is that of the earliest in this
// order, not of the earliest in the text.
Result<FileManifest> read_file_manifest(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    FileManifest manifest;
    if (auto ok = record->read("version", manifest.version)
                      .read("timestamp", manifest.timestamp)
                      .status();
        !ok) {
        return std::unexpected(ok.error());
    }
    // A missing or null client leaves the field at its default, so the null branch of read_entry
    // is not reached from here. An empty object does go through the reader and is stored as an
    // entry.
    if (const auto client = record->optional("client")) {
        auto entry = read_client_entry(*client);
        if (!entry) return std::unexpected(std::move(entry.error()));
        manifest.client = std::move(*entry);
    }

    // These six maps share one entry type, so a table of names and targets replaces six copies of
    // the same block. The pointers refer to the local manifest and are used up before it is
    // returned. A further map of FileEntry needs only a row here; zips and java have entry types
    // of their own and are read below.
    const std::pair<const char*, OrderedMap<FileEntry>*> file_maps[] = {
        {"libraries", &manifest.libraries},
        {"natives", &manifest.natives},
        {"mods", &manifest.mods},
        {"config", &manifest.config},
        {"resourcepacks", &manifest.resourcepacks},
        {"other", &manifest.other},
    };
    for (const auto& [name, target] : file_maps) {
        auto map = read_map<FileEntry>(*record, name, read_file_entry);
        if (!map) return std::unexpected(std::move(map.error()));
        *target = std::move(*map);
    }
    auto zips = read_map<ManifestZipEntry>(*record, "zips", read_zip_entry);
    if (!zips) return std::unexpected(std::move(zips.error()));
    manifest.zips = std::move(*zips);
    auto java = read_map<ManifestJavaEntry>(*record, "java", read_java_entry);
    if (!java) return std::unexpected(std::move(java.error()));
    manifest.java = std::move(*java);

    // read_map alone would turn a missing member into an empty map. Testing first leaves the field
    // at its default when "signatures" is missing or null, and assigns a map only when the member
    // is there, even if it is {}. A null signature inside the map is kept as a key with an absent
    // value.
    if (record->optional("signatures")) {
        auto signatures =
            read_map<std::optional<std::string>>(*record, "signatures", optional_string);
        if (!signatures) return std::unexpected(std::move(signatures.error()));
        manifest.signatures = std::move(*signatures);
    }
    return manifest;
}

// The signature is only carried along as text. An index without one still reads successfully, and
// refusing it is left to whoever verifies the response.
Result<AssetFilesResponse> read_asset_files(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    AssetFilesResponse response;
    auto objects = read_map<AssetFile>(*record, "objects", read_asset_file);
    if (!objects) return std::unexpected(std::move(objects.error()));
    response.objects = std::move(*objects);
    if (auto ok = record->read("signature", response.signature).status(); !ok) {
        return std::unexpected(ok.error());
    }
    return response;
}

// Its member names must stay in step with the table in launcher_version_from_json, which fills the
// same struct from another JSON type; a member added to one only would be absent when read the
// other way.
Result<LauncherVersionResponse> read_launcher_version(const Value& value) {
    return read_record<LauncherVersionResponse>(
        value, [](Record& record, LauncherVersionResponse& r) -> Record& {
            return record.read("version", r.version)
                .read("downloadUrl", r.download_url)
                .read("downloadUrlWindows", r.download_url_windows)
                .read("downloadUrlMacOS", r.download_url_macos)
                .read("downloadUrlLinux", r.download_url_linux)
                .read("sha256Windows", r.sha256_windows)
                .read("sha256MacOS", r.sha256_macos)
                .read("sha256Linux", r.sha256_linux)
                .read("signature", r.signature);
        });
}

Result<AddonsResponse> read_addons(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    AddonsResponse response;
    auto addons = read_array<AddonDto>(*record, "addons", read_addon);
    if (!addons) return std::unexpected(std::move(addons.error()));
    // The first dereference passes the Result, the second the optional. Without an "addons" array
    // the list keeps its default, so here, unlike for an add-on's files, missing and empty are not
    // told apart by this reader.
    if (*addons) response.addons = std::move(**addons);
    if (auto ok = record->read("signature", response.signature).status(); !ok) {
        return std::unexpected(ok.error());
    }
    return response;
}

// A top-level array is the whole response by position (servers, region, signature), not a bare
// list of servers. Thus [[], "x"] is an empty list for region "x" without a signature, while
// [{"name": "A"}] is refused, because its first element has to be the list.
Result<ServersResponse> read_servers(const Value& value) {
    ServersResponse response;
    if (value.json().is_array()) {
        auto array = positional(value, 3, "struct ServersResponse");
        if (!array) return std::unexpected(std::move(array.error()));
        if (array->size() > 0) {
            auto servers = read_server_entries((*array)[0]);
            if (!servers) return std::unexpected(std::move(servers.error()));
            response.servers = std::move(*servers);
        }
        if (array->size() > 1) {
            auto region = optional_string((*array)[1]);
            if (!region) return std::unexpected(std::move(region.error()));
            response.region = std::move(*region);
        }
        if (array->size() > 2) {
            auto signature = optional_string((*array)[2]);
            if (!signature) return std::unexpected(std::move(signature.error()));
            response.signature = std::move(*signature);
        }
        return response;
    }
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    // Uses member() so that a null "servers" also reaches read_server_entries, which owns the rule
    // for null. The object and array shapes then treat it alike.
    if (const auto servers = record->member("servers")) {
        auto entries = read_server_entries(*servers);
        if (!entries) return std::unexpected(std::move(entries.error()));
        response.servers = std::move(*entries);
    }
    if (auto ok =
            record->read("region", response.region).read("signature", response.signature).status();
        !ok) {
        return std::unexpected(ok.error());
    }
    return response;
}

Result<FileManifest> parse_file_manifest(std::string_view body) {
    return parse_with<FileManifest>(body, read_file_manifest);
}

Result<AssetFilesResponse> parse_asset_files(std::string_view body) {
    return parse_with<AssetFilesResponse>(body, read_asset_files);
}

Result<LauncherVersionResponse> parse_launcher_version(std::string_view body) {
    return parse_with<LauncherVersionResponse>(body, read_launcher_version);
}

Result<AddonsResponse> parse_addons(std::string_view body) {
    return parse_with<AddonsResponse>(body, read_addons);
}

Result<ServersResponse> parse_servers(std::string_view body) {
    return parse_with<ServersResponse>(body, read_servers);
}

// Builds the struct from an object the caller has already parsed. No reason is given for a
// refusal: a value that is no object and a member of the wrong type both end as nullopt.
std::optional<LauncherVersionResponse> launcher_version_from_json(
    const nlohmann::ordered_json& object) {
    if (!object.is_object()) return std::nullopt;
    LauncherVersionResponse r;
    const std::pair<const char*, std::optional<std::string>*> members[] = {
        {"version", &r.version},
        {"downloadUrl", &r.download_url},
        {"downloadUrlWindows", &r.download_url_windows},
        {"downloadUrlMacOS", &r.download_url_macos},
        {"downloadUrlLinux", &r.download_url_linux},
        {"sha256Windows", &r.sha256_windows},
        {"sha256MacOS", &r.sha256_macos},
        {"sha256Linux", &r.sha256_linux},
        {"signature", &r.signature},
    };
    for (const auto& [name, target] : members) {
        const auto found = object.find(name);
        // Null counts as missing and leaves the target absent, so {"version": null} gives a record
        // without a version. {"version": 5} gives no record at all, as the next check drops
        // whatever was filled before it.
        if (found == object.end() || found->is_null()) continue;
        if (!found->is_string()) return std::nullopt;
        *target = found->get<std::string>();
    }
    return r;
}

}  // namespace zm_security

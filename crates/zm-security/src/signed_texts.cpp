/*
 * Builds the exact texts that the signatures of manifests, asset indexes, addon lists and server
 * lists cover, and checks those signatures. The text functions write records as tab-separated
 * Fields, which SignedText joins under a version line and a tag line. A bad field or reserved name
 * clears ok_, so finish gives no text and the verify function fails without calling
 * verify_signature. Launcher version records go another way: check_record_signature checks their
 * canonical JSON without the signature member. The signer has to produce the same bytes, so field
 * order, sorting and fillers for absent values are part of the format.
 */
#include "zm_security/signed_texts.h"

#include <algorithm>
#include <vector>

#include "zm_json/canon.h"
#include "zm_security/signature.h"
#include "zm_security/signed_record.h"

namespace zm_security::canon {

namespace {

// The fields of one line, joined by tabs. A text holding a tab or a line feed
// would let the same text describe another document, and a negative size is
// no size at all: either marks the line unusable.
class Fields {
  public:
    Fields& text(std::string_view value) {
        separate();
        if (value.find_first_of("\t\n") != std::string_view::npos) ok_ = false;
        line_ += value;
        return *this;
    }
    // An absent value still takes its place in the line, as an empty field unless the caller names
    // a filler, so the fields after it keep their position.
    Fields& text_or(const std::optional<std::string>& value, std::string_view absent = {}) {
        return text(value ? std::string_view(*value) : absent);
    }
    Fields& size(std::int64_t value) {
        separate();
        if (value < 0) ok_ = false;
        line_ += std::to_string(value);
        return *this;
    }
    Fields& flag(bool value) { return text(value ? "1" : "0"); }

    bool ok() const { return ok_; }
    const std::string& line() const { return line_; }

  private:
    // The flag decides about the tab, not an empty line_, because the first field may itself be
    // empty: "" followed by "x" has to give a tab and "x", not just "x".
    void separate() {
        if (!first_) line_ += '\t';
        first_ = false;
    }

    std::string line_;
    bool first_ = true;
    bool ok_ = true;
};

// A version line, a tag line and the records, joined by line feeds with no
// line feed at the end.
class SignedText {
  public:
    SignedText(std::string_view version, const Fields& tag) : text_(version), ok_(tag.ok()) {
        add(tag);
    }
    void add(const Fields& fields) {
        text_ += '\n';
        text_ += fields.line();
        ok_ = ok_ && fields.ok();
    }
    void fail() { ok_ = false; }
    // Callable only on an rvalue, because it moves text_ out; callers write
    // std::move(text).finish() as their last step.
    std::optional<std::string> finish() && {
        if (!ok_) return std::nullopt;
        return std::move(text_);
    }

  private:
    std::string text_;
    bool ok_;
};

// The entries of a map in the order of their keys' UTF-16 code units.
template <class T>
std::vector<const typename OrderedMap<T>::Entry*> sorted(const OrderedMap<T>& map) {
    // The pointers refer into the map, so the result is usable only while the map lives and stays
    // unchanged.
    std::vector<const typename OrderedMap<T>::Entry*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    // UTF-16 order differs from UTF-8 byte order for some keys: U+1F600 begins with the unit D83D
    // and sorts before U+FF01, while by bytes F0 would come after EF.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
        return zm_json::cmp_utf16(a->first, b->first) < 0;
    });
    return entries;
}

// Base falls through to the same map as Other, so manifest_section_text has to send Base to
// base_section_text before this is reached.
const OrderedMap<FileEntry>& section_files(const FileManifest& manifest, ManifestSection section) {
    switch (section) {
        case ManifestSection::Mods:
            return manifest.mods;
        case ManifestSection::Resourcepacks:
            return manifest.resourcepacks;
        case ManifestSection::Config:
            return manifest.config;
        case ManifestSection::Other:
        case ManifestSection::Base:
            break;
    }
    return manifest.other;
}

std::optional<std::string> file_section_text(const FileManifest& manifest,
                                             ManifestSection section) {
    const std::string name(manifest_section_name(section));
    // The section name in the tag line ties the text to its section: a signature made for
    // "manifest-mods" does not fit the same files listed under "manifest-config".
    SignedText text("v1", Fields().text("manifest-" + name));
    const auto& files = section_files(manifest, section);
    // The archive line "#zip" would read the same as a file of that name.
    if (files.contains("#zip")) text.fail();
    for (const auto* entry : sorted(files)) {
        text.add(
            Fields().text(entry->first).text_or(entry->second.sha256).size(entry->second.size));
    }
    // The archive is looked up by section name, such as "mods.zip". Its line comes after the
    // sorted files, and without an archive there is no line at all.
    if (const auto* zip = manifest.zips.find(name + ".zip")) {
        text.add(Fields().text("#zip").text_or(zip->sha256).size(zip->size));
    }
    return std::move(text).finish();
}

// Each record starts with a tag, so a library and a native with equal names and hashes still give
// different lines. The groups come in a fixed order and only the entries inside a group are
// sorted.
std::optional<std::string> base_section_text(const FileManifest& manifest) {
    SignedText text("v1", Fields().text("manifest-base"));
    text.add(Fields().text("version").text_or(manifest.version));
    // A manifest without a client gets no client line, whereas a missing version still gets a line
    // with an empty second field.
    if (const auto& client = manifest.client) {
        text.add(Fields()
                     .text("client")
                     .text_or(client->sha256)
                     .text_or(client->sha1)
                     .size(client->size));
    }
    const std::pair<const char*, const OrderedMap<FileEntry>*> libraries[] = {
        {"lib", &manifest.libraries}, {"nat", &manifest.natives}};
    for (const auto& [tag, map] : libraries) {
        for (const auto* entry : sorted(*map)) {
            const FileEntry& file = entry->second;
            text.add(Fields()
                         .text(tag)
                         .text(entry->first)
                         .text_or(file.sha256)
                         .text_or(file.sha1)
                         .size(file.size));
        }
    }
    for (const auto* entry : sorted(manifest.java)) {
        text.add(Fields()
                     .text("java")
                     .text(entry->first)
                     .text_or(entry->second.sha256)
                     .size(entry->second.size));
    }
    return std::move(text).finish();
}

// Null and empty both count as unsigned. Callers rely on a true result before they dereference the
// optional.
bool has_signature(const std::optional<std::string>& signature) {
    return signature && !signature->empty();
}

}  // namespace

std::optional<std::string> signature_field(const nlohmann::ordered_json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find("signature");
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string canonical_without_signature(const nlohmann::ordered_json& object) {
    if (!object.is_object()) return zm_json::canonical_json(object);
    // This is a copy, so the erase leaves the caller's record untouched. Only the top-level member
    // goes; a "signature" inside a nested object stays in the signed text.
    auto members = object.get_ref<const nlohmann::ordered_json::object_t&>();
    members.erase("signature");
    return zm_json::canonical_object(members);
}

// An unsigned record is a value, false, and not an error. Testing the expected alone therefore
// does not tell verified from unsigned; the caller has to read the bool inside.
std::expected<bool, SecurityError> verify_launcher_version(const nlohmann::ordered_json& record,
                                                           const SigningKey& key) {
    switch (check_record_signature(record, key)) {
        case RecordSignature::Verified:
            return true;
        case RecordSignature::Unsigned:
            return false;
        case RecordSignature::Invalid:
            break;
    }
    return std::unexpected(SecurityError::launcher_version_signature_invalid());
}

std::optional<std::string> platform_field(const LauncherVersionResponse& response,
                                          Platform platform) {
    // The macOS field is the starting choice, so a platform other than Windows or Linux reads it
    // too. An empty hash is reported as absent.
    const std::optional<std::string>* field = &response.sha256_macos;
    if (platform == Platform::Windows) field = &response.sha256_windows;
    if (platform == Platform::Linux) field = &response.sha256_linux;
    if (!*field || (*field)->empty()) return std::nullopt;
    return **field;
}

// The name serves as the end of the tag line, as the archive key before ".zip" and as the key in
// manifest.signatures, so changing one here changes what verifies.
std::string_view manifest_section_name(ManifestSection section) {
    switch (section) {
        case ManifestSection::Mods:
            return "mods";
        case ManifestSection::Resourcepacks:
            return "resourcepacks";
        case ManifestSection::Config:
            return "config";
        case ManifestSection::Other:
            return "other";
        case ManifestSection::Base:
            break;
    }
    return "base";
}

std::optional<std::string> manifest_section_text(const FileManifest& manifest,
                                                 ManifestSection section) {
    if (section == ManifestSection::Base) return base_section_text(manifest);
    return file_section_text(manifest, section);
}

std::expected<void, SecurityError> verify_manifest(const FileManifest& manifest,
                                                   const SigningKey& key) {
    if (!manifest.signatures) return std::unexpected(SecurityError::manifest_unsigned());
    // Every section in kManifestSections needs its own signature, and the first one that fails
    // decides the error.
    for (const ManifestSection section : kManifestSections) {
        const std::string name(manifest_section_name(section));
        const auto* signature = manifest.signatures->find(name);
        if (!signature || !has_signature(*signature)) {
            return std::unexpected(SecurityError::section_unsigned(name));
        }
        const auto text = manifest_section_text(manifest, section);
        // A section whose text could not be built gives the same error as a signature that does
        // not match.
        if (!text || !verify_signature(*text, **signature, key)) {
            return std::unexpected(SecurityError::section_signature_invalid(name));
        }
    }
    return {};
}

std::optional<std::string> asset_index_text(const AssetFilesResponse& index) {
    SignedText text("v1", Fields().text("assets"));
    // Sorting makes the text independent of the order in which the response lists its objects.
    for (const auto* entry : sorted(index.objects)) {
        text.add(Fields().text(entry->first).text_or(entry->second.hash).size(entry->second.size));
    }
    return std::move(text).finish();
}

bool verify_asset_index(const AssetFilesResponse& index, const SigningKey& key) {
    if (!has_signature(index.signature)) return false;
    const auto text = asset_index_text(index);
    return text && verify_signature(*text, *index.signature, key);
}

// Files of all addons go into one flat list, and addons without a file list add nothing. Which
// addon a file belongs to is not part of the text.
std::optional<std::string> addon_list_text(const AddonsResponse& list) {
    std::vector<Fields> lines;
    for (const AddonDto& addon : list.addons) {
        if (!addon.files) continue;
        for (const AddonFileDto& file : *addon.files) {
            lines.push_back(
                Fields().text_or(file.file_name, "null").text_or(file.sha256).size(file.size));
        }
    }
    // Whole lines are compared, so files with the same name are ordered by hash and then by the
    // digits of their size. Equal lines are both kept.
    std::sort(lines.begin(), lines.end(), [](const Fields& a, const Fields& b) {
        return zm_json::cmp_utf16(a.line(), b.line()) < 0;
    });
    SignedText text("v2", Fields().text("addons"));
    for (const Fields& line : lines) text.add(line);
    return std::move(text).finish();
}

std::expected<void, SecurityError> verify_addon_list(const AddonsResponse& list,
                                                     const SigningKey& key) {
    // An absent signature, an unusable text and a failed check all reach the same error below.
    if (has_signature(list.signature)) {
        const auto text = addon_list_text(list);
        if (text && verify_signature(*text, *list.signature, key)) return {};
    }
    return std::unexpected(SecurityError::addon_list_signature_invalid());
}

std::optional<std::string> server_list_text(const ServersResponse& list) {
    // The region takes the place of the tag line. For region "eu" and one server the text is "v1",
    // "eu", then name, ip and "1" or "0" separated by tabs.
    SignedText text("v1", Fields().text_or(list.region, "null"));
    // Unlike the other lists this one is not sorted: the servers' order is covered by the
    // signature, and reordering them changes the text.
    for (const ServerEntry& entry : list.servers) {
        text.add(Fields()
                     .text_or(entry.name, "null")
                     .text_or(entry.ip, "null")
                     .flag(entry.resource_pack_prompt));
    }
    return std::move(text).finish();
}

bool verify_server_list(const ServersResponse& list, const SigningKey& key) {
    if (!has_signature(list.signature)) return false;
    const auto text = server_list_text(list);
    return text && verify_signature(*text, *list.signature, key);
}

}  // namespace zm_security::canon

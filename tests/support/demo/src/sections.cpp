/*
 * Generates the files of the four override sections: mods, resource packs, config and the rest.
 * The key tables fix which files exist and in what order, and each file's bytes come from its own
 * Stream, labelled with section and key. Every file is kept twice, as a separate item and as an
 * entry of one zip for its whole section, so both forms hold the same bytes. The first error stops
 * the build of all sections.
 */
#include <fmt/format.h>

#include <string_view>

#include "archives.h"
#include "catalog.h"

namespace zm_test::demo {

namespace {

// Keys as the manifest gives them. "zm_emotes" already carries the managed
// prefix and "extras/" nests a mod one folder down; spaces, "+" and Cyrillic
// exercise the URL encoding of override paths.
constexpr std::string_view kMods[] = {
    "fabric-api-0.102.0+1.21.1.jar",
    "sodium-fabric-0.5.11+mc1.21.1.jar",
    "lithium-fabric-mc1.21.1-0.13.0.jar",
    "iris-1.7.3+mc1.21.1.jar",
    "modmenu-11.0.2.jar",
    "zelmora-core-1.4.2.jar",
    "zm_emotes-2.1.0.jar",
    "extras/zelmora-extras-0.3.0.jar",
};
constexpr std::string_view kResourcepacks[] = {"Zelmora-Resources-1.3.zip", "Faithful 32x.zip"};
constexpr std::string_view kConfig[] = {
    "zelmora/client.toml",
    "sodium-options.json",
    "modmenu.json",
    "fabric/indigo-renderer.properties",
    "zelmora/Горячие клавиши.txt",
};
constexpr std::string_view kOther[] = {"options.txt", "servers.dat",
                                       "shaderpacks/Zelmora Shaders.txt"};

std::expected<Content, DemoError> mod_jar(Stream& stream, std::string_view key) {
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole key is the
    // base name.
    const std::string_view base = key.substr(key.find_last_of('/') + 1);
    // The id is the part before the first hyphen: "zm_emotes-2.1.0.jar" gives "zm_emotes". It also
    // names the class folder below.
    const std::string id(base.substr(0, base.find('-')));
    std::vector<ZipEntry> entries;
    entries.push_back(
        {"fabric.mod.json",
         fmt::format("{{\"schemaVersion\":1,\"id\":\"{}\",\"version\":\"1.0.0\"}}", id), true});
    // The total is drawn once, then cut into pieces of up to 32 KiB, the last one being whatever
    // remains.
    for (std::size_t size = stream.spread(16 * 1024, 512 * 1024), i = 0; size > 0; ++i) {
        const std::size_t n = std::min(size, stream.spread(512, 32768));
        entries.push_back({fmt::format("org/zelmora/{}/M{}.class", id, i), stream.bytes(n)});
        size -= n;
    }
    auto jar = zip_image(entries);
    if (!jar) return std::unexpected(jar.error());
    return make_content(std::move(*jar));
}

std::expected<Content, DemoError> resource_pack(Stream& stream) {
    std::vector<ZipEntry> entries;
    entries.push_back(
        {"pack.mcmeta", R"({"pack":{"pack_format":34,"description":"Zelmora"}})", true});
    // Six block textures of random bytes with .png names; the contents are not real images.
    for (int i = 0; i < 6; ++i) {
        entries.push_back({fmt::format("assets/minecraft/textures/block/b{}.png", i),
                           stream.bytes(stream.spread(1024, 64 * 1024))});
    }
    auto zip = zip_image(entries);
    if (!zip) return std::unexpected(zip.error());
    return make_content(std::move(*zip));
}

// A .dat file gets raw bytes and anything else gets generated text, in keeping with the text flag
// that make_section sets for the archive.
Content plain_file(Stream& stream, std::string_view key) {
    if (key.ends_with(".dat")) return make_content(stream.bytes(stream.spread(256, 4096)));
    return make_content(stream.text(stream.spread(256, 8192)));
}

std::expected<SectionItems, DemoError> make_section(const BuildOptions& options, Section section) {
    SectionItems items{section, {}, {}};
    std::vector<std::string_view> keys;
    switch (section) {
        case Section::Mods:
            keys.assign(std::begin(kMods), std::end(kMods));
            break;
        case Section::Resourcepacks:
            keys.assign(std::begin(kResourcepacks), std::end(kResourcepacks));
            break;
        case Section::Config:
            keys.assign(std::begin(kConfig), std::end(kConfig));
            break;
        case Section::Other:
            keys.assign(std::begin(kOther), std::end(kOther));
            break;
    }
    std::vector<ZipEntry> archive;
    for (const std::string_view key : keys) {
        // With the section in the label, as in "config:modmenu.json", equal keys in two sections
        // would still have separate streams.
        Stream stream(options.seed, fmt::format("{}:{}", section_name(section), key));
        // The lambda is called on the spot, so that plain_file, which cannot fail, and the two
        // fallible makers end up in one expected value.
        auto content = [&]() -> std::expected<Content, DemoError> {
            if (section == Section::Mods) return mod_jar(stream, key);
            if (section == Section::Resourcepacks) return resource_pack(stream);
            return plain_file(stream, key);
        }();
        if (!content) return std::unexpected(content.error());
        // Covers all of Config plus options.txt and the shader settings; jars, zips and
        // servers.dat are not marked as text.
        const bool text = section == Section::Config || key.ends_with(".txt");
        // The archive copies the bytes before the next line moves the content away, so these two
        // lines cannot be swapped.
        archive.push_back({std::string(key), *content->bytes, text});
        items.files.push_back({std::string(key), std::move(*content)});
    }
    auto zip = zip_image(archive);
    if (!zip) return std::unexpected(zip.error());
    items.archive = make_content(std::move(*zip));
    return items;
}

}  // namespace

// The names are part of each file's stream label, so renaming a section also affects its generated
// contents.
std::string section_name(Section section) {
    switch (section) {
        case Section::Mods:
            return "mods";
        case Section::Resourcepacks:
            return "resourcepacks";
        case Section::Config:
            return "config";
        case Section::Other:
            break;
    }
    // Other breaks out of the switch to this line, which gives the function a return value on
    // every path.
    return "other";
}

// The result follows the order of kSections.
std::expected<std::vector<SectionItems>, DemoError> make_sections(const BuildOptions& options) {
    std::vector<SectionItems> sections;
    for (const Section section : kSections) {
        auto items = make_section(options, section);
        if (!items) return std::unexpected(items.error());
        sections.push_back(std::move(*items));
    }
    return sections;
}

}  // namespace zm_test::demo

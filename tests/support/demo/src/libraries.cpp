/*
 * Generates the library jars of a demo build from a fixed table, in table order, with the natives
 * jars placed right after the library they belong to. Each jar draws its sizes and bytes from its
 * own Stream, made from the build's seed and a label naming the item, so the order of draws within
 * a jar is part of its output. The digest flags on an item say which hashes the list and the
 * manifest give for it. The first jar that fails to build ends the whole run with its error.
 */
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "archives.h"
#include "catalog.h"

namespace zm_test::demo {

namespace {

// Selects the download host and the digest flags: Vendor items keep the LibraryItem defaults,
// while Loader items are listed with a SHA-256 in place of a SHA-1.
enum class Repo : std::uint8_t { Vendor, Loader };

struct LibraryRow {
    std::string_view coordinate;  // group:artifact:version
    Repo repo;
    std::string_view platform;  // empty: every platform
};

// Roughly what a modded client of this generation puts on its class path.
constexpr LibraryRow kLibraries[] = {
    {"com.github.oshi:oshi-core:6.4.10", Repo::Vendor, ""},
    {"com.google.code.gson:gson:2.10.1", Repo::Vendor, ""},
    {"com.google.guava:failureaccess:1.0.1", Repo::Vendor, ""},
    {"com.google.guava:guava:32.1.2-jre", Repo::Vendor, ""},
    {"com.ibm.icu:icu4j:73.2", Repo::Vendor, ""},
    {"com.mojang:authlib:6.0.54", Repo::Vendor, ""},
    {"com.mojang:blocklist:1.0.10", Repo::Vendor, ""},
    {"com.mojang:brigadier:1.3.10", Repo::Vendor, ""},
    {"com.mojang:datafixerupper:8.0.16", Repo::Vendor, ""},
    {"com.mojang:logging:1.2.7", Repo::Vendor, ""},
    {"com.mojang:patchy:2.2.10", Repo::Vendor, ""},
    {"com.mojang:text2speech:1.17.9", Repo::Vendor, ""},
    {"commons-codec:commons-codec:1.16.0", Repo::Vendor, ""},
    {"commons-io:commons-io:2.15.1", Repo::Vendor, ""},
    {"commons-logging:commons-logging:1.2", Repo::Vendor, ""},
    {"io.netty:netty-buffer:4.1.97.Final", Repo::Vendor, ""},
    {"io.netty:netty-codec:4.1.97.Final", Repo::Vendor, ""},
    {"io.netty:netty-common:4.1.97.Final", Repo::Vendor, ""},
    {"io.netty:netty-handler:4.1.97.Final", Repo::Vendor, ""},
    {"io.netty:netty-transport:4.1.97.Final", Repo::Vendor, ""},
    {"it.unimi.dsi:fastutil:8.5.12", Repo::Vendor, ""},
    {"net.java.dev.jna:jna:5.14.0", Repo::Vendor, ""},
    {"org.apache.commons:commons-lang3:3.13.0", Repo::Vendor, ""},
    {"org.apache.logging.log4j:log4j-api:2.22.1", Repo::Vendor, ""},
    {"org.apache.logging.log4j:log4j-core:2.22.1", Repo::Vendor, ""},
    {"org.joml:joml:1.10.5", Repo::Vendor, ""},
    {"org.lwjgl:lwjgl:3.3.3", Repo::Vendor, ""},
    {"org.lwjgl:lwjgl-glfw:3.3.3", Repo::Vendor, ""},
    {"org.lwjgl:lwjgl-openal:3.3.3", Repo::Vendor, ""},
    {"org.lwjgl:lwjgl-opengl:3.3.3", Repo::Vendor, ""},
    {"org.lwjgl:lwjgl-stb:3.3.3", Repo::Vendor, ""},
    {"org.lwjgl:lwjgl-tinyfd:3.3.3", Repo::Vendor, ""},
    {"org.slf4j:slf4j-api:2.0.9", Repo::Vendor, ""},
    {"ca.weblite:java-objc-bridge:1.1", Repo::Vendor, "osx"},
    {"org.zelmora:winhooks:1.0.0", Repo::Vendor, "windows"},
    {"net.fabricmc:fabric-loader:0.16.5", Repo::Loader, ""},
    {"net.fabricmc:intermediary:1.21.1", Repo::Loader, ""},
    {"net.fabricmc:sponge-mixin:0.15.3+mixin.0.8.7", Repo::Loader, ""},
    {"net.fabricmc:tiny-mapping-parser:0.3.0+build.17", Repo::Loader, ""},
    {"net.fabricmc:access-widener:2.1.0", Repo::Loader, ""},
    {"net.fabricmc:tiny-remapper:0.10.4", Repo::Loader, ""},
    {"org.ow2.asm:asm:9.7", Repo::Loader, ""},
    {"org.ow2.asm:asm-tree:9.7", Repo::Loader, ""},
    {"org.ow2.asm:asm-util:9.7", Repo::Loader, ""},
};

// The one library revision 2 replaces, the one the list gives no digest, and
// the one whose manifest entry has only a SHA-1.
constexpr std::string_view kRevisedLibrary = "com.mojang:brigadier:1.3.10";
// These constants are compared with whole coordinates, version included. When a version changes in
// kLibraries it has to change here too, or the special case quietly stops applying.
constexpr std::string_view kUndigestedLibrary = "commons-logging:commons-logging:1.2";
constexpr std::string_view kSha1OnlyLibrary = "org.slf4j:slf4j-api:2.0.9";

// The artifact is matched against rows of the org.lwjgl group, and each classifier has to name a
// row of kClassifiers.
struct NativeModule {
    std::string_view artifact;
    std::vector<std::string_view> libraries;    // base names without prefix or extension
    std::vector<std::string_view> classifiers;  // its natives jars, in list order
};

const std::vector<NativeModule>& native_modules() {
    const std::vector<std::string_view> each_processor = {
        "natives-macos-x86_64", "natives-macos-arm64", "natives-linux", "natives-windows"};
    // An older layout: the Mac jar naming no processor is the x86-64 build, and
    // the arm64 one beside it carries libraries of the same names.
    const std::vector<std::string_view> neutral_and_arm64 = {"natives-macos",
                                                             "natives-macos-arm64"};
    // Built on the first call and kept for the rest of the program, so the returned reference and
    // the string views in it stay valid.
    static const std::vector<NativeModule> modules = {
        {"lwjgl", {"lwjgl"}, each_processor},
        {"lwjgl-glfw", {"glfw", "glfw_async"}, each_processor},
        {"lwjgl-openal", {"openal"}, each_processor},
        {"lwjgl-opengl", {"lwjgl_opengl"}, each_processor},
        {"lwjgl-stb", {"lwjgl_stb"}, each_processor},
        {"lwjgl-tinyfd", {"lwjgl_tinyfd", "tinyfd_dialogs"}, neutral_and_arm64},
    };
    return modules;
}

// How the natives jar of one classifier is laid out. Prefix, base name and extension make the file
// name: "glfw" becomes libglfw.dylib on a Mac, libglfw.so on Linux and glfw.dll on Windows.
struct Classifier {
    std::string_view name;
    std::string_view folder;  // inside the jar
    std::string_view prefix, extension;
    std::string_view platform;
    bool macos;  // a Mac unpacks it when the classifier fits its processor
};

// The first two rows differ in name alone, so the jar without a processor in its name has the same
// inner layout as the x86-64 one.
constexpr Classifier kClassifiers[] = {
    {"natives-macos", "macos/x64", "lib", "dylib", "osx", true},
    {"natives-macos-x86_64", "macos/x64", "lib", "dylib", "osx", true},
    {"natives-macos-arm64", "macos/arm64", "lib", "dylib", "osx", true},
    {"natives-linux", "linux/x64", "lib", "so", "linux", false},
    {"natives-windows", "windows/x64", "", "dll", "windows", false},
};

struct Coordinate {
    std::string group, artifact, version;
};

// Expects at least two colons; anything after the second one stays in the version.
Coordinate split(std::string_view coordinate) {
    const auto first = coordinate.find(':');
    const auto second = coordinate.find(':', first + 1);
    // For "org.ow2.asm:asm:9.7" the colons are at 11 and 15, so the artifact is 15 - 11 - 1 = 3
    // characters long, "asm".
    return {std::string(coordinate.substr(0, first)),
            std::string(coordinate.substr(first + 1, second - first - 1)),
            std::string(coordinate.substr(second + 1))};
}

// Builds the path of a jar in a Maven repository. Dots turn into slashes in the group but stay in
// the version: org.ow2.asm:asm:9.7 gives org/ow2/asm/asm/9.7/asm-9.7.jar. A classifier goes before
// the extension, as in lwjgl-3.3.3-natives-linux.jar.
std::string maven_path(const Coordinate& c, std::string_view classifier = {}) {
    std::string group = c.group;
    for (char& ch : group) ch = ch == '.' ? '/' : ch;
    const std::string suffix = classifier.empty() ? "" : fmt::format("-{}", classifier);
    return fmt::format("{}/{}/{}/{}-{}{}.jar", group, c.artifact, c.version, c.artifact, c.version,
                       suffix);
}

// The blank line at the end closes the main section, as the jar manifest format requires.
std::string manifest_mf(std::string_view title) {
    return fmt::format("Manifest-Version: 1.0\r\nImplementation-Title: {}\r\n\r\n", title);
}

// A jar of random class files of about `size` bytes in all.
std::expected<Content, DemoError> class_jar(Stream& stream, const Coordinate& c, std::size_t size) {
    std::vector<ZipEntry> entries;
    entries.push_back({"META-INF/MANIFEST.MF", manifest_mf(c.artifact), true});
    std::string package = c.group + "/" + c.artifact;
    // Hyphens are not allowed in Java package names, so they split folders as dots do:
    // com.github.oshi and oshi-core give com/github/oshi/oshi/core.
    for (char& ch : package) ch = ch == '.' || ch == '-' ? '/' : ch;
    for (int i = 0; size > 0; ++i) {
        // The last piece shrinks to what is left, so the class files add up to exactly `size` and
        // the subtraction cannot wrap below zero. With a size of 0 the jar holds just its
        // manifest.
        const std::size_t n = std::min(size, stream.spread(512, 32768));
        entries.push_back({fmt::format("{}/C{}.class", package, i), stream.bytes(n)});
        size -= n;
    }
    auto jar = zip_image(entries);
    if (!jar) return std::unexpected(jar.error());
    return make_content(std::move(*jar));
}

std::expected<LibraryItem, DemoError> make_library(const BuildOptions& options,
                                                   const LibraryRow& row) {
    const Coordinate c = split(row.coordinate);
    // A revised library gets another stream label, while its name and file name stay as they are.
    // An update therefore shows up as new contents at the same path.
    const bool revised = options.revision == 2 && row.coordinate == kRevisedLibrary;
    Stream stream(options.seed, revised_label(fmt::format("library:{}", row.coordinate), revised));
    LibraryItem item;
    item.name = std::string(row.coordinate);
    item.file_name = maven_path(c);
    item.host = row.repo == Repo::Vendor ? hosts().libraries : hosts().loader;
    if (!row.platform.empty()) item.platform = std::string(row.platform);
    // The jar's total size is the first draw from the stream; class_jar takes its piece sizes and
    // bytes from the same stream afterwards.
    auto content = class_jar(stream, c, stream.spread(8 * 1024, 256 * 1024));
    if (!content) return std::unexpected(content.error());
    item.content = std::move(*content);
    if (row.repo == Repo::Loader) {
        item.list_sha1 = false;
        item.list_sha256 = true;
        item.manifest_sha1 = false;
    }
    // Has to come after the Loader block, which would otherwise switch the SHA-256 back on if this
    // constant ever named a Loader row.
    if (row.coordinate == kUndigestedLibrary) item.list_sha1 = item.list_sha256 = false;
    if (row.coordinate == kSha1OnlyLibrary) item.manifest_sha256 = false;
    return item;
}

std::expected<LibraryItem, DemoError> make_native(const BuildOptions& options,
                                                  const NativeModule& module,
                                                  const Classifier& classifier) {
    // The version is repeated here, in the name below and not taken from the row, so it has to
    // follow the org.lwjgl rows of kLibraries.
    const Coordinate c{"org.lwjgl", std::string(module.artifact), "3.3.3"};
    const std::string name = fmt::format("org.lwjgl:{}:3.3.3:{}", module.artifact, classifier.name);
    Stream stream(options.seed, fmt::format("native:{}", name));
    std::vector<ZipEntry> entries;
    entries.push_back({"META-INF/MANIFEST.MF", manifest_mf(module.artifact), true});
    LibraryItem item;
    for (const std::string_view library : module.libraries) {
        const std::string base =
            fmt::format("{}{}.{}", classifier.prefix, library, classifier.extension);
        Content binary = make_content(stream.bytes(stream.spread(16 * 1024, 256 * 1024)));
        // The folder depends on the classifier, for example macos/arm64/org/lwjgl/libglfw.dylib.
        // The unpacked list below holds the bare file name, without any of these folders.
        const std::string path = fmt::format("{}/org/lwjgl/{}", classifier.folder, base);
        entries.push_back({path, *binary.bytes});
        entries.push_back({path + ".sha1", binary.sha1, true});  // skipped by the unpacking
        // Moving the binary has to be the last step, because the two entries above still read its
        // bytes and digest. For Linux and Windows classifiers the unpacked list stays empty.
        if (classifier.macos) item.unpacked.push_back({base, std::move(binary)});
    }
    auto jar = zip_image(entries);
    if (!jar) return std::unexpected(jar.error());
    item.name = name;
    item.file_name = maven_path(c, classifier.name);
    item.host = hosts().libraries;
    item.platform = std::string(classifier.platform);
    // The item's content is the finished jar, so its digests cover the packed file and not the
    // binaries inside.
    item.content = make_content(std::move(*jar));
    item.natives = true;
    return item;
}

// The Objective-C bridge ships one natives jar for every Mac, whatever the processor.
std::expected<LibraryItem, DemoError> make_bridge_native(const BuildOptions& options) {
    Stream stream(options.seed, "native:ca.weblite:java-objc-bridge:1.1:natives-macos");
    Content binary = make_content(stream.bytes(stream.spread(16 * 1024, 64 * 1024)));
    // Here the library sits at the root of the jar, with no platform folder and no .sha1 entry
    // beside it.
    auto jar = zip_image({{"META-INF/MANIFEST.MF", manifest_mf("java-objc-bridge"), true},
                          {"libjcocoa.dylib", *binary.bytes}});
    if (!jar) return std::unexpected(jar.error());
    LibraryItem item;
    // Name, path and stream label all spell out the version, so they change together with the
    // java-objc-bridge row of kLibraries.
    item.name = "ca.weblite:java-objc-bridge:1.1:natives-macos";
    item.file_name = maven_path({"ca.weblite", "java-objc-bridge", "1.1"}, "natives-macos");
    item.host = hosts().libraries;
    item.platform = "osx";
    item.content = make_content(std::move(*jar));
    item.natives = true;
    // The zip entries were filled from this binary earlier, so it can be given away now.
    item.unpacked.push_back({"libjcocoa.dylib", std::move(binary)});
    return item;
}

}  // namespace

// Returns what follows the last colon. That is the classifier for the four-part name of a natives
// jar; a plain three-part name would yield its version instead.
std::string LibraryItem::classifier() const {
    return name.substr(name.rfind(':') + 1);
}

// Returns the items in the order of kLibraries.
std::expected<std::vector<LibraryItem>, DemoError> make_libraries(const BuildOptions& options) {
    std::vector<LibraryItem> items;
    for (const LibraryRow& row : kLibraries) {
        auto item = make_library(options, row);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
        // Natives jars follow the library they belong to, as in the vendor's list.
        const Coordinate c = split(row.coordinate);
        for (const NativeModule& module : native_modules()) {
            // The artifact has to match in full, so the "lwjgl" module is not picked up again by
            // the lwjgl-glfw row.
            if (c.group != "org.lwjgl" || c.artifact != module.artifact) continue;
            for (const std::string_view name : module.classifiers) {
                const Classifier* classifier =
                    std::find_if(std::begin(kClassifiers), std::end(kClassifiers),
                                 [name](const Classifier& known) { return known.name == name; });
                // The search result is dereferenced directly, which relies on every classifier in
                // native_modules having its row in kClassifiers.
                auto native = make_native(options, module, *classifier);
                if (!native) return std::unexpected(native.error());
                items.push_back(std::move(*native));
            }
        }
        // The bridge is outside the org.lwjgl group, so the loop above passes it by and its single
        // natives jar is added here.
        if (c.artifact == "java-objc-bridge") {
            auto bridge = make_bridge_native(options);
            if (!bridge) return std::unexpected(bridge.error());
            items.push_back(std::move(*bridge));
        }
    }
    return items;
}

}  // namespace zm_test::demo

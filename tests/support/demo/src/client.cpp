/*
 * Makes the client jar with its version document, and the two macOS Java archives. The client's
 * version document is built first, because the jar carries a copy of it. The jar then combines a
 * manifest, the compiled classes read from a folder on disk, and filler entries drawn from a
 * seeded stream. The Java archives are put together from fixed text. Failures to read classes or
 * to write an archive come back as DemoError values.
 */
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "archives.h"
#include "catalog.h"
#include "zm_json/writer.h"

namespace zm_test::demo {

namespace {

struct GameVersion {
    const char* id;
    const char* assets;
    const char* release_time;
};
constexpr GameVersion kFirstVersion{"1.21.1", "17", "2024-08-08T12:24:45+00:00"};
constexpr GameVersion kNextVersion{"1.21.4", "19", "2024-12-03T10:12:57+00:00"};

// The game the demo starts: the stand-in that the launch tests use.
constexpr const char* kMainClass = "StandInGame";

std::string version_json(const GameVersion& version) {
    // The ordered JSON type keeps the members as listed, so the same version gives the same text.
    nlohmann::ordered_json document = {
        {"id", version.id},
        {"type", "release"},
        {"mainClass", kMainClass},
        {"assets", version.assets},
        {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 21}}},
        {"releaseTime", version.release_time},
    };
    return zm_json::write_pretty(document);
}

// The stand-in's compiled classes, by name, so the jar's bytes do not depend
// on the order the folder lists them in.
std::expected<std::vector<ZipEntry>, DemoError> stand_in_classes() {
    namespace fs = std::filesystem;
    const fs::path folder = ZM_TEST_STANDIN_CLASSES;
    std::vector<ZipEntry> entries;
    std::error_code ec;
    // The iterator reports errors through ec instead of throwing. An error ends the loop, and the
    // check after it tells this apart from a normal end.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".class") continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) return std::unexpected(DemoError::io("open", it->path(), {}));
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Only the file name is kept, which puts the classes at the root of the jar, where a class
        // without a package is looked up.
        entries.push_back({it->path().filename().string(), std::move(bytes), true});
    }
    // An empty folder is an error as well, even though ec is clear then, because the jar would
    // have no main class to start.
    if (ec || entries.empty()) {
        return std::unexpected(DemoError::io("no stand-in classes in", folder, ec));
    }
    std::sort(entries.begin(), entries.end(),
              [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

std::expected<ClientItem, DemoError> make_client(const BuildOptions& options) {
    const bool revised = options.revision == 2;
    // The newer version needs both revision 2 and the option. Revision 2 alone keeps "1.21.1" and
    // the same version document.
    const GameVersion& version =
        revised && options.change_game_version ? kNextVersion : kFirstVersion;
    ClientItem client;
    client.game_version = version.id;
    client.version_json = make_content(version_json(version));

    // Revision 2 always changes the jar's classes, also when the version stays.
    Stream stream(options.seed, revised_label("client", revised));
    std::vector<ZipEntry> entries;
    // The blank line at the end closes the manifest's main section.
    entries.push_back({"META-INF/MANIFEST.MF",
                       fmt::format("Manifest-Version: 1.0\r\nMain-Class: {}\r\n\r\n", kMainClass),
                       true});
    entries.push_back({"version.json", *client.version_json.bytes, true});
    auto game = stand_in_classes();
    if (!game) return std::unexpected(game.error());
    entries.insert(entries.end(), std::make_move_iterator(game->begin()),
                   std::make_move_iterator(game->end()));
    // Sizes and contents come from the same stream, so one more or one fewer draw changes
    // everything after it. Each entry has at least 1024 and fewer than 32768 bytes.
    for (int i = 0; i < 24; ++i) {
        entries.push_back({fmt::format("net/minecraft/a{}.class", i),
                           stream.bytes(stream.spread(1024, 32 * 1024))});
    }
    auto jar = zip_image(entries);
    if (!jar) return std::unexpected(jar.error());
    client.jar = make_content(std::move(*jar));
    return client;
}

// The options are not used, so seed and revision have no influence on the runtimes. In the script,
// exec replaces the shell with the real Java process, and the quoted "$@" keeps arguments with
// spaces whole.
std::expected<std::vector<JavaRuntime>, DemoError> make_java(const BuildOptions&) {
    // A JDK-shaped macOS bundle whose bin/java hands over to the machine's Java.
    const std::string java_script =
        "#!/bin/sh\n"
        "# Demo runtime: runs the machine's own Java (ZM_DEMO_JAVA, else java on PATH).\n"
        "exec \"${ZM_DEMO_JAVA:-java}\" \"$@\"\n";
    const std::string bundle = "jdk-21.0.5.jdk/";
    const std::string home = bundle + "Contents/Home/";
    std::vector<JavaRuntime> runtimes;
    // Each runtime needs two spellings of its processor: "arm64" identifies the runtime, while
    // "aarch64" goes into the archive name and the release file.
    for (const auto& [arch, word] : {std::pair{"x86_64", "x64"}, std::pair{"arm64", "aarch64"}}) {
        JavaRuntime runtime;
        runtime.arch = arch;
        runtime.archive_name = fmt::format("jdk-21_macos-{}_bin.tar.gz", word);
        runtime.home = {
            {"bin/java", make_content(java_script)},
            {"lib/jvm.cfg", make_content("-server KNOWN\n")},
            {"release", make_content(fmt::format("JAVA_VERSION=\"21.0.5\"\nOS_NAME=\"Darwin\"\n"
                                                 "OS_ARCH=\"{}\"\n",
                                                 word))},
        };
        // Folders come before their contents, and their names end in "/".
        std::vector<TarEntry> entries = {
            {bundle, {}},
            {bundle + "Contents/", {}},
            {bundle + "Contents/Info.plist", "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"/>\n"},
            {home, {}},
            {home + "bin/", {}},
            {home + "lib/", {}},
        };
        for (const SectionFile& file : runtime.home) {
            // The launcher script needs the execute bit, hence 0755; the other files get 0644. The
            // full name is, for example, "jdk-21.0.5.jdk/Contents/Home/bin/java".
            entries.push_back(
                {home + file.key, *file.content.bytes, file.key == "bin/java" ? 0755 : 0644});
        }
        auto archive = tar_gz_image(entries);
        if (!archive) return std::unexpected(archive.error());
        runtime.archive = make_content(std::move(*archive));
        runtimes.push_back(std::move(runtime));
    }
    return runtimes;
}

}  // namespace zm_test::demo

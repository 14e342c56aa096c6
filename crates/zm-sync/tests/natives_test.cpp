/*
 * Covers the native libraries stage from choosing jars to the files on disk. The selection tests
 * call the pure functions that match classifiers, pick one jar per artifact and write the marker
 * text. The stage tests run `sync_natives` against a served demo build, with stub tools that
 * record their calls, and compare the natives folder with the tree the build expects. The last
 * tests call the blocking unpack and cleanup steps directly on temporary folders.
 */
#include "zm_sync/natives.h"

#include <algorithm>
#include <thread>

#include "stage_fixtures.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;
using natives::classifier_matches;

TEST(NativesSelectionTest, ClassifierFitsTheSystemAndProcessorWords) {
    struct Case {
        const char* name;
        bool x86_64, arm64;
    };
    // The classifier is the text after the last ":", so "a:natives-windows:natives-macos" counts
    // as macos. Words are compared whole and with their case: "x86" does not stand for x86_64, and
    // "MACOS" is not "macos". A name listing both processors fits neither, since each rules out
    // the other.
    const Case cases[] = {
        {"org.lwjgl:lwjgl:3.3.3:natives-macos", true, true},
        {"org.lwjgl:lwjgl:3.3.3:natives-macos-arm64", false, true},
        {"org.lwjgl:lwjgl:3.3.3:natives-macos-x86_64", true, false},
        {"org.lwjgl:lwjgl:3.3.3:natives-macos-x86", false, false},
        {"org.lwjgl:lwjgl:3.3.3:natives-macos-arm64-x86_64", false, false},
        {"org.lwjgl:lwjgl:3.3.3:natives-linux", false, false},
        {"org.lwjgl:lwjgl:3.3.3:natives-MACOS", false, false},
        {"org.lwjgl:lwjgl:3.3.3", false, false},
        {"natives-macos", true, true},  // no ":": the whole name is the classifier
        {"a:natives-windows:natives-macos", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifier_matches(c.name, "macos", "x86_64"), c.x86_64) << c.name;
        EXPECT_EQ(classifier_matches(c.name, "macos", "arm64"), c.arm64) << c.name;
    }
}

// A jar built for the processor replaces the jar of the same artifact that
// names none (their libraries share names), whichever comes first in the list.
TEST(NativesSelectionTest, TheProcessorsOwnJarWinsOverTheNeutralOneOfItsArtifact) {
    // Runs the selection for one processor on macos and keeps only the names, which is all the
    // comparisons below need.
    const auto names_of = [](const std::vector<LibraryFile>& list, const char* arch) {
        std::vector<std::string> names;
        for (const LibraryFile& entry : natives::select_natives(list, "macos", arch)) {
            names.push_back(entry.name);
        }
        return names;
    };
    std::vector<LibraryFile> list;
    // Covers a neutral jar with an arm64 partner, one with an x86_64 partner and one with none,
    // then the same pairing under names too short to hold group, artifact and version.
    for (const char* name :
         {"org.lwjgl:lwjgl:3.3.1:natives-macos", "org.lwjgl:lwjgl:3.3.1:natives-macos-arm64",
          "ca.weblite:java-objc-bridge:1.1:natives-macos",
          "org.lwjgl:lwjgl-stb:3.3.3:natives-macos",
          "org.lwjgl:lwjgl-stb:3.3.3:natives-macos-x86_64", "natives-macos", "natives-macos-arm64",
          "x:natives-macos", "x:natives-macos-arm64"}) {
        LibraryFile entry;
        entry.name = name;
        list.push_back(std::move(entry));
    }
    using Names = std::vector<std::string>;
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "listed");
        // Reverses the list in place, so the second pass sees each specific jar before its neutral
        // partner.
        if (reversed) std::reverse(list.begin(), list.end());
        Names arm64 = names_of(list, "arm64"), x86_64 = names_of(list, "x86_64");
        // Sorted because the two passes may select in different orders; the test fixes which jars
        // are chosen, not their order.
        std::sort(arm64.begin(), arm64.end());
        std::sort(x86_64.begin(), x86_64.end());
        // A name without group, artifact and version names no artifact to share.
        EXPECT_EQ(arm64, (Names{"ca.weblite:java-objc-bridge:1.1:natives-macos", "natives-macos",
                                "natives-macos-arm64", "org.lwjgl:lwjgl-stb:3.3.3:natives-macos",
                                "org.lwjgl:lwjgl:3.3.1:natives-macos-arm64", "x:natives-macos",
                                "x:natives-macos-arm64"}));
        // A specific jar displaces the neutral one only if it fits the processor itself. On x86_64
        // the arm64 jar of lwjgl 3.3.1 is no candidate, so the neutral jar stays, while lwjgl-stb
        // gives way to its x86_64 jar. On arm64 it is the other way round.
        EXPECT_EQ(x86_64, (Names{"ca.weblite:java-objc-bridge:1.1:natives-macos", "natives-macos",
                                 "org.lwjgl:lwjgl-stb:3.3.3:natives-macos-x86_64",
                                 "org.lwjgl:lwjgl:3.3.1:natives-macos", "x:natives-macos"}));
    }
}

TEST(NativesSelectionTest, MarkerIsSortedWithTheListsDigests) {
    const auto entry = [](std::string file, std::optional<std::string> sha1,
                          std::optional<std::string> sha256) {
        LibraryFile item;
        item.name = "x:y:1:natives-macos";
        item.file_name = std::move(file);
        item.sha1 = std::move(sha1);
        item.sha256 = std::move(sha256);
        return item;
    };
    // Between them the entries cover each source of a digest. "b.jar" has only a SHA-1, "a.jar"
    // has both and its SHA-256 wins ("FF" becomes "ff"), and "c.jar" has none, with the empty
    // SHA-256 counting as absent, yet still gets a line.
    const std::vector<LibraryFile> list = {entry("b.jar", "AA", std::nullopt),
                                           entry("a.jar", "11", "FF"), entry("c.jar", {}, "")};
    EXPECT_EQ(natives::natives_manifest_text(list), "a.jar:ff\nb.jar:aa\nc.jar:");
    const std::vector<LibraryFile> reversed(list.rbegin(), list.rend());
    // The order of the server's list must not change the text, or a mere reordering would look
    // like a new set of libraries.
    EXPECT_EQ(natives::natives_manifest_text(reversed), natives::natives_manifest_text(list));
}

class NativesStageTest : public StageTest {
  protected:
    // The natives folder of a tree.
    static demo::ExpectedTree natives_of(const demo::ExpectedTree& tree) {
        return below(tree, "data/natives/");
    }

    // The reference points into the build's own list, so the build must outlive it. The first file
    // is returned after a failed search only because a reference has to name something; the
    // recorded failure already fails the test.
    const demo::ServedFile& served(const demo::DemoBuild& build, const std::string& suffix) {
        for (const demo::ServedFile& file : build.files()) {
            if (file.key.ends_with(suffix)) return file;
        }
        ADD_FAILURE() << "no file " << suffix;
        return build.files().front();
    }
};

// On each processor the stage leaves exactly the build's libraries for it (one
// per name), signs each once, and a second run starts nothing.
TEST_F(NativesStageTest, EachProcessorGetsItsLibrariesSignedOnce) {
    const auto& build = demo_build();
    build.serve(server_);
    for (const char* arch : {"x86_64", "arm64"}) {
        SCOPED_TRACE(arch);
        // Each processor gets its own root, so the second pass does not start from the first one's
        // libraries.
        const fs::path root = dir_ / arch;
        ToolStubs stubs(root / "tools");
        MachineParts machine{.platform = {.os = "macos", .arch = arch}, .tools = stubs.tools};
        auto session = session_with(root, machine);
        // Each call runs the whole stage again on the same session and folder, so later runs
        // differ only by what the earlier ones left on disk and in the session.
        const auto sync = [&] {
            return run([session]() -> zm_rt::Awaitable<Outcome> {
                co_return co_await natives::sync_natives(session);
            });
        };
        ASSERT_TRUE(sync());
        demo::TreeLayout layout = kLayout;
        layout.arch = arch;
        const auto expected = natives_of(build.expected_tree(layout));
        ASSERT_EQ(natives_of(scan(root)), expected);

        // The comparison is ordered: one quarantine removal for the whole folder, then one signing
        // for each library in the order of the expected tree. Signing before the removal, or
        // signing a file twice, would fail it.
        std::vector<std::string> wanted = {"xattr -dr com.apple.quarantine " +
                                           (root / "data" / "natives").string()};
        for (const auto& [path, file] : expected) {
            if (path.ends_with(".dylib")) {
                wanted.push_back("codesign --force --sign - " + (root / path).string());
            }
        }
        EXPECT_EQ(stubs.calls(), wanted);
        EXPECT_TRUE(fs::exists(root / "data/natives/.macos-signed"));

        // The server is shared by both passes and its counters keep growing, so later checks
        // compare with this value instead of zero.
        const int files = file_requests(build);
        ASSERT_TRUE(sync());
        EXPECT_EQ(stubs.calls().size(), wanted.size());
        // Without the signing marker the tools run again on the unchanged libraries. With three
        // libraries `wanted` has 4 entries: the calls stay at 4 after the second run and reach 8
        // after the third, while no file is fetched again.
        fs::remove(root / "data/natives/.macos-signed");
        ASSERT_TRUE(sync());
        EXPECT_EQ(stubs.calls().size(), 2 * wanted.size());
        EXPECT_EQ(file_requests(build), files);
    }
}

// Apple silicon, an artifact with a jar naming no processor (the x86-64 build)
// and an arm64 jar whose libraries share its names: the arm64 libraries are
// unpacked in either list order, and the other jar is not even fetched.
TEST_F(NativesStageTest, OnArm64TheArm64JarOfAnArtifactWinsInEitherOrder) {
    const auto& build = demo_build();
    build.serve(server_);
    // The suffix starts at the "/" and runs to ".jar", so the neutral name cannot match the arm64
    // jar, whose name goes on after "macos".
    const demo::ServedFile& neutral = served(build, "/lwjgl-tinyfd-3.3.3-natives-macos.jar");
    const demo::ServedFile& arm64 = served(build, "/lwjgl-tinyfd-3.3.3-natives-macos-arm64.jar");
    zm_test::write_file(dir_ / "arm64.jar", build.served_bytes(arm64));
    std::map<std::string, std::string> libraries;  // base name → bytes
    for (const auto& [name, bytes] : archive_contents(dir_ / "arm64.jar")) {
        // Keyed by base name because the stage unpacks into one flat folder, whatever folder the
        // library has inside the jar.
        if (name.ends_with(".dylib")) libraries[fs::path(name).filename()] = bytes;
    }
    // Guards the loop further down, which would check nothing if the jar held no libraries.
    ASSERT_EQ(libraries.size(), 2u);
    demo::TreeLayout layout = kLayout;
    layout.arch = "arm64";
    const auto expected = natives_of(build.expected_tree(layout));

    auto list = nlohmann::json::parse(build.documents().libraries);
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed list" : "listed order");
        if (reversed) {
            auto& entries = list["libraries"];
            std::reverse(entries.begin(), entries.end());
            // Replaces the served list for the second pass only; the first uses the one the build
            // registered.
            server_.add_json(kApiHost, "/meta/libraries", list.dump());
        }
        // A fresh root makes the second pass unpack for itself; in a shared one, the first pass's
        // files could hide a wrong choice.
        const fs::path root = dir_ / (reversed ? "reversed" : "listed");
        ToolStubs stubs(root / "tools");
        MachineParts machine{.platform = {.os = "macos", .arch = "arm64"}, .tools = stubs.tools};
        auto session = session_with(root, machine);
        ASSERT_TRUE(run([session]() -> zm_rt::Awaitable<Outcome> {
            co_return co_await natives::sync_natives(session);
        }));
        EXPECT_EQ(natives_of(scan(root)), expected);
        for (const auto& [base, bytes] : libraries) {
            EXPECT_EQ(zm_test::read_file(root / "data/natives" / base), bytes) << base;
        }
        const std::string marker = zm_test::read_file(root / "data/natives/.natives-manifest");
        // Marker lines read "name:digest", so the ":" ties the match to the end of a full file
        // name.
        EXPECT_NE(marker.find(arm64.key + ":"), std::string::npos);
        EXPECT_EQ(marker.find(neutral.key + ":"), std::string::npos);
        // The count covers both passes, as the server is shared: the neutral jar is dropped at
        // selection, before any download.
        EXPECT_EQ(requests_of(neutral), 0);
    }
}

// Two jars unpacked at once that carry a library of the same name leave one of
// the two libraries whole, never a mix, and no temporary file.
TEST(NativesExtractTest, SameNameFromTwoJarsAtOnceLeavesOneWholeLibrary) {
    zm_test::TempDir dir;
    // Different letters and lengths (4 MiB and 4 MiB + 7) make any mixture or cut-off file differ
    // from both strings. The size also gives the two writers time to overlap.
    const std::string first(4 << 20, 'a'), second((4 << 20) + 7, 'b');
    zm_test::write_file(dir / "one.jar", zip_bytes({{"macos/libsame.dylib", first},
                                                    {"macos/libsame.dylib.sha1", "x"},
                                                    {"README", "not a library"}}));
    zm_test::write_file(dir / "two.jar", zip_bytes({{"other/libsame.dylib", second}}));
    const fs::path out = dir / "natives";
    fs::create_directories(out);
    // From the second round on the library already exists, so the rounds also cover replacing it.
    for (int round = 0; round < 4; ++round) {
        // Each thread writes only its own result, and both are read after the joins, so they need
        // no lock.
        std::expected<void, SyncError> a, b;
        std::thread one([&] { a = natives::extract_native_blocking(dir / "one.jar", out); });
        std::thread two([&] { b = natives::extract_native_blocking(dir / "two.jar", out); });
        one.join();
        two.join();
        ASSERT_TRUE(a && b);
        const std::string got = zm_test::read_file(out / "libsame.dylib");
        EXPECT_TRUE(got == first || got == second) << "a mix of " << got.size() << " bytes";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            names.push_back(entry.path().filename());
        // Besides temporary files this rules out the ".sha1" entry and the README: only libraries
        // leave the jar, without their inner folders.
        EXPECT_EQ(names, std::vector<std::string>{"libsame.dylib"});
    }
}

TEST(NativesCleanupTest, RemovesLibrariesAndMarkersOnly) {
    zm_test::TempDir dir;
    // "libfoo.SO" goes because the ending is compared without case; "libfoo.so.1" stays because
    // its last extension is ".1".
    for (const char* name : {"libfoo.SO", "a.dll", "b.jnilib", "c.dylib", ".natives-manifest",
                             ".macos-signed", "readme.txt", "libfoo.so.1"}) {
        zm_test::write_file(dir / name, "x");
    }
    natives::remove_stale_natives_blocking(dir.path());
    // A set, because directory iteration has no fixed order.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"readme.txt", "libfoo.so.1"}));
}

}  // namespace
}  // namespace zm_sync::testing

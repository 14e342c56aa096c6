#include "zm_sync/natives.h"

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
    const std::vector<LibraryFile> list = {entry("b.jar", "AA", std::nullopt),
                                           entry("a.jar", "11", "FF"), entry("c.jar", {}, "")};
    EXPECT_EQ(natives::natives_manifest_text(list), "a.jar:ff\nb.jar:aa\nc.jar:");
    const std::vector<LibraryFile> reversed(list.rbegin(), list.rend());
    EXPECT_EQ(natives::natives_manifest_text(reversed), natives::natives_manifest_text(list));
}

class NativesStageTest : public StageTest {};

// On each processor the stage leaves exactly the build's libraries for it (one
// per name), signs each once, and a second run starts nothing.
TEST_F(NativesStageTest, EachProcessorGetsItsLibrariesSignedOnce) {
    const auto& build = demo_build();
    build.serve(server_);
    for (const char* arch : {"x86_64", "arm64"}) {
        SCOPED_TRACE(arch);
        const fs::path root = dir_ / arch;
        ToolStubs stubs(root / "tools");
        MachineParts machine{.platform = {.os = "macos", .arch = arch}, .tools = stubs.tools};
        auto session = session_with(root, machine);
        const auto sync = [&] {
            return run([session]() -> zm_rt::Awaitable<Outcome> {
                co_return co_await natives::sync_natives(session);
            });
        };
        ASSERT_TRUE(sync());
        demo::TreeLayout layout = kLayout;
        layout.arch = arch;
        const auto expected = below(build.expected_tree(layout), "data/natives/");
        ASSERT_EQ(below(scan(root), "data/natives/"), expected);

        std::vector<std::string> wanted = {"xattr -dr com.apple.quarantine " +
                                           (root / "data" / "natives").string()};
        for (const auto& [path, file] : expected) {
            if (path.ends_with(".dylib")) {
                wanted.push_back("codesign --force --sign - " + (root / path).string());
            }
        }
        EXPECT_EQ(stubs.calls(), wanted);
        EXPECT_TRUE(fs::exists(root / "data/natives/.macos-signed"));

        const int files = file_requests(build);
        ASSERT_TRUE(sync());
        EXPECT_EQ(stubs.calls().size(), wanted.size());
        fs::remove(root / "data/natives/.macos-signed");
        ASSERT_TRUE(sync());
        EXPECT_EQ(stubs.calls().size(), 2 * wanted.size());
        EXPECT_EQ(file_requests(build), files);
    }
}

// Two jars unpacked at once that carry a library of the same name leave one of
// the two libraries whole, never a mix, and no temporary file.
TEST(NativesExtractTest, SameNameFromTwoJarsAtOnceLeavesOneWholeLibrary) {
    zm_test::TempDir dir;
    const std::string first(4 << 20, 'a'), second((4 << 20) + 7, 'b');
    zm_test::write_file(dir / "one.jar", zip_bytes({{"macos/libsame.dylib", first},
                                                    {"macos/libsame.dylib.sha1", "x"},
                                                    {"README", "not a library"}}));
    zm_test::write_file(dir / "two.jar", zip_bytes({{"other/libsame.dylib", second}}));
    const fs::path out = dir / "natives";
    fs::create_directories(out);
    for (int round = 0; round < 4; ++round) {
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
        EXPECT_EQ(names, std::vector<std::string>{"libsame.dylib"});
    }
}

TEST(NativesCleanupTest, RemovesLibrariesAndMarkersOnly) {
    zm_test::TempDir dir;
    for (const char* name : {"libfoo.SO", "a.dll", "b.jnilib", "c.dylib", ".natives-manifest",
                             ".macos-signed", "readme.txt", "libfoo.so.1"}) {
        zm_test::write_file(dir / name, "x");
    }
    natives::remove_stale_natives_blocking(dir.path());
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"readme.txt", "libfoo.so.1"}));
}

}  // namespace
}  // namespace zm_sync::testing

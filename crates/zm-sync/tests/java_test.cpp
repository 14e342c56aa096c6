/*
 * Tests how a Java archive becomes the java folder in the data directory, and when the stage
 * around that install does nothing. Most tests build an archive in memory or with GNU tar, write
 * it as java.tar.gz, run the blocking install and compare whole folder listings, so any leftover
 * shows. A successful install consumes the archive; a failed one leaves it as the only entry in
 * the data directory. The stage tests run the sync through a session and count server requests and
 * tool calls.
 */
#include "java.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <future>

#include "gnu_tar.h"
#include "stage_fixtures.h"
#include "zm_sync/natives.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;

// Rows fill the members by position, so a link has to spell out empty bytes and a mode before its
// target. The target is used for types l and h only, and the bytes for type f only.
struct TarItem {
    std::string name;
    char type = 'f';  // f file, d folder, l symbolic link, h hard link, c device, p FIFO
    std::string bytes{};
    int mode = 0644;
    std::string link{};
};

// Writes the items in the given order with libarchive, which puts no check on where names or links
// point, so entries that leave the folder can be made. The finished archive has to fit the 1 MiB
// buffer.
std::string tar_gz(const std::vector<TarItem>& items) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    std::string out(1 << 20, '\0');
    std::size_t used = 0;
    // libarchive keeps the pointers to the buffer and to used, so out must not be resized before
    // the archive is closed.
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const TarItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        switch (item.type) {
            case 'd':
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case 'l':
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.link.c_str());
                break;
            case 'h':
                // A hard link is a regular entry that names an earlier path of the archive and
                // carries no data of its own.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, item.link.c_str());
                break;
            case 'c':
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdevmajor(entry, 1);
                archive_entry_set_rdevminor(entry, 3);
                break;
            case 'p':
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
            default:
                archive_entry_set_filetype(entry, AE_IFREG);
                // A tar header holds the size ahead of the data, so it must be set before the
                // header is written.
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.bytes.size()));
        }
        archive_write_header(a, entry);
        if (item.type == 'f' && !item.bytes.empty()) {
            archive_write_data(a, item.bytes.data(), item.bytes.size());
        }
        archive_entry_free(entry);
    }
    // Closing flushes the end of the tar and gzip streams, and only then is used final. The resize
    // afterwards cuts the zero bytes that fill the rest of the buffer.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// This single item is enough for an install to succeed. An archive that adds one more item to it
// and fails therefore fails because of that item.
const TarItem kJava{"jdk-21.0.5/bin/java", 'f', "#!/bin/sh\n", 0755};

// Lists one level, hidden names included, and sorts because a directory iterator gives no fixed
// order. Comparing the result with a full list also proves that nothing else is there.
std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The exact text of the installed marker, with the version as a bare number and no newline at the
// end. Its time is the string the install helpers pass in; change one and the other has to follow.
const std::string kMarker =
    "{\n  \"installedBy\": \"Zelmora Launcher\",\n  \"installedAt\": "
    "\"2026-01-31T09:05:07.042Z\",\n  \"version\": 21\n}";

// The number in now ends up in the name of a backup folder: 4242 gives java_backup_4242.
std::expected<void, SyncError> install(const fs::path& data, const std::vector<TarItem>& items,
                                       std::int64_t now = 777) {
    fs::create_directories(data);
    zm_test::write_file(data / "java.tar.gz", tar_gz(items));
    return java::install_java_blocking(data, data / "java.tar.gz", "2026-01-31T09:05:07.042Z", now);
}

TEST(JavaInstallTest, BundleAndFlatLayoutsBecomeTheJavaFolder) {
    struct Case {
        const char* layout;
        std::vector<TarItem> items;
    };
    // Both layouts must end at the same paths: jdk-21.0.5.jdk/Contents/Home/bin/java and
    // jdk-21.0.5/bin/java each become java/bin/java. The bundle's Info.plist and MacOS link lie
    // outside Home and go with the wrapper, as does the README beside the flat folder.
    const Case cases[] = {
        {"bundle",
         {{"jdk-21.0.5.jdk/", 'd'},
          {"jdk-21.0.5.jdk/Contents/Info.plist", 'f', "<plist/>"},
          {"jdk-21.0.5.jdk/Contents/Home/bin/java", 'f', "#!/bin/sh\n", 0755},
          {"jdk-21.0.5.jdk/Contents/Home/lib/libjli.dylib", 'f', "lib"},
          {"jdk-21.0.5.jdk/Contents/MacOS/libjli.dylib", 'l', "", 0777,
           "../Home/lib/libjli.dylib"}}},
        {"flat", {kJava, {"jdk-21.0.5/lib/libjli.dylib", 'f', "lib"}, {"README", 'f', "r"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        zm_test::TempDir dir;
        const fs::path data = dir / "data";
        ASSERT_TRUE(install(data, c.items));
        EXPECT_EQ(zm_test::read_file(data / "java/bin/java"), "#!/bin/sh\n");
        // Masks out the other bits, so the check asks only whether the owner can run the file.
        EXPECT_EQ(fs::status(data / "java/bin/java").permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec);
        EXPECT_EQ(zm_test::read_file(data / "java/lib/libjli.dylib"), "lib");
        EXPECT_EQ(zm_test::read_file(data / "java/.launcher-installed"), kMarker);
        // The archive, the staging folder and a bundle's wrapper are gone.
        EXPECT_EQ(entries_of(data), std::vector<std::string>{"java"});
    }
}

// The first java folder has no .launcher-installed file, so it is moved aside under the install's
// number. The second got that file from the install at 4242, so it is replaced although its
// bin/java is gone, and no java_backup_4343 appears.
TEST(JavaInstallTest, AForeignJavaIsKeptAsideTheLaunchersIsReplaced) {
    zm_test::TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data / "java/lib");
    zm_test::write_file(data / "java/lib/mine", "user's");
    ASSERT_TRUE(install(data, {kJava}, 4242));
    EXPECT_EQ(zm_test::read_file(data / "java_backup_4242/lib/mine"), "user's");
    fs::remove(data / "java/bin/java");  // broken, but the launcher's: replaced in place
    ASSERT_TRUE(install(data, {kJava}, 4343));
    EXPECT_EQ(entries_of(data), (std::vector<std::string>{"java", "java_backup_4242"}));
}

// Each archive breaks one rule: the install fails (Other), writes nothing
// outside the data directory, and leaves no staging folder.
TEST(JavaInstallTest, HostileArchivesFailWithoutWritingOutside) {
    struct Case {
        const char* rule;
        std::vector<TarItem> items;
    };
    // Items are unpacked in a staging folder directly under data. In the "write through a link"
    // row, up leads from jdk-21.0.5 two levels up to data itself, so up/x would land as data/x and
    // show in the last listing below. The final row has no added item: its only folder is jre, so
    // no runtime is found.
    const Case cases[] = {
        {"link out", {kJava, {"jdk-21.0.5/escape", 'l', "", 0777, "../../../outside"}}},
        {"absolute link", {kJava, {"jdk-21.0.5/passwd", 'l', "", 0777, "/etc/passwd"}}},
        {"write through a link",
         {kJava, {"jdk-21.0.5/up", 'l', "", 0777, "../.."}, {"jdk-21.0.5/up/x", 'f', "x"}}},
        {"hard link out", {kJava, {"jdk-21.0.5/secret", 'h', "", 0644, "../../outside/secret"}}},
        {"absolute hard link", {kJava, {"jdk-21.0.5/passwd", 'h', "", 0644, "/etc/passwd"}}},
        {"device", {kJava, {"jdk-21.0.5/null", 'c'}}},
        {"fifo", {kJava, {"jdk-21.0.5/pipe", 'p'}}},
        {"parent path", {kJava, {"../../outside/evil", 'f', "evil"}}},
        {"no jdk-21 folder", {{"jre/bin/java", 'f', "x", 0755}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        zm_test::TempDir dir;
        fs::create_directories(dir / "outside");
        zm_test::write_file(dir / "outside/secret", "keep");
        // The data directory lies two levels down, so the folder named outside is not part of it
        // and has to stay as it was.
        const fs::path data = dir / "root/data";
        const auto outcome = install(data, c.items);
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(std::holds_alternative<SyncError::Other>(outcome.error().reason))
            << outcome.error().display();
        EXPECT_EQ(entries_of(dir / "outside"), std::vector<std::string>{"secret"});
        EXPECT_EQ(zm_test::read_file(dir / "outside/secret"), "keep");
        EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"outside", "root"}));
        // The archive is still there after a failure, and neither a staging folder nor a half-made
        // java folder is.
        EXPECT_EQ(entries_of(data), std::vector<std::string>{"java.tar.gz"});
    }
}

// Takes finished bytes where install takes items, for archives made by GNU tar and for streams
// that are broken on purpose.
std::expected<void, SyncError> install_bytes(const fs::path& data, const std::string& bytes,
                                             std::int64_t now = 777) {
    fs::create_directories(data);
    zm_test::write_file(data / "java.tar.gz", bytes);
    return java::install_java_blocking(data, data / "java.tar.gz", "2026-01-31T09:05:07.042Z", now);
}

// A refused archive: Other, nothing written beside the data directory, no
// staging folder left.
void expect_refused(const zm_test::TempDir& dir, const fs::path& data,
                    const std::expected<void, SyncError>& outcome) {
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(std::holds_alternative<SyncError::Other>(outcome.error().reason))
        << outcome.error().display();
    EXPECT_EQ(entries_of(dir / "outside"), std::vector<std::string>{"secret"});
    EXPECT_EQ(zm_test::read_file(dir / "outside/secret"), "keep");
    EXPECT_EQ(entries_of(data), std::vector<std::string>{"java.tar.gz"});
}

// The counterpart of kJava for the GNU tar helper. In a TreeItem the third member holds a link's
// target, where a TarItem has it last.
const TreeItem kTreeJava{"jdk-21.0.5/bin/java", 'f', "#!/bin/sh\n", 0755};

TEST(JavaInstallTest, HardLinkedFilesOfAGnuTarArchiveAreUnpacked) {
    struct Case {
        const char* layout;
        std::vector<TreeItem> items;
        const char* linked;  // in the java folder
        const char* bytes;
    };
    // A hard link's target is a full path within the archive, not relative to the link: legal/A
    // names jdk-21.0.5/legal/B. In the bundle row the linked file lies in the wrapper, so the
    // home's name must still hold the bytes once the other name is deleted.
    const Case cases[] = {
        {"flat",
         {{"jdk-21.0.5", 'd'},
          kTreeJava,
          {"jdk-21.0.5/legal/B", 'f', "licence"},
          {"jdk-21.0.5/legal/A", 'h', "jdk-21.0.5/legal/B"}},
         "legal/A",
         "licence"},
        // The home keeps its copy when the wrapper goes.
        {"bundle, linked to the wrapper",
         {{"jdk-21.0.5.jdk/Contents/Info.plist", 'f', "<plist/>"},
          {"jdk-21.0.5.jdk/Contents/Home/bin/java", 'f', "#!/bin/sh\n", 0755},
          {"jdk-21.0.5.jdk/Contents/Home/Info.plist", 'h', "jdk-21.0.5.jdk/Contents/Info.plist"}},
         "Info.plist",
         "<plist/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        zm_test::TempDir dir;
        const fs::path data = dir / "data";
        const auto outcome = install_bytes(data, gnu_tar_gz(dir / "work", c.items));
        ASSERT_TRUE(outcome) << outcome.error().display();
        EXPECT_EQ(zm_test::read_file(data / "java" / c.linked), c.bytes);
        EXPECT_EQ(zm_test::read_file(data / "java/bin/java"), "#!/bin/sh\n");
        EXPECT_EQ(entries_of(data), std::vector<std::string>{"java"});
    }
    // Equal bytes cannot tell a link from a copy, so the flat case, which has to stay first in the
    // table, is installed once more. A count of 2 means A and B share one file and no third name
    // is left in a staging folder.
    zm_test::TempDir dir;
    const fs::path data = dir / "data";
    ASSERT_TRUE(install_bytes(data, gnu_tar_gz(dir / "work", cases[0].items)));
    EXPECT_EQ(fs::hard_link_count(data / "java/legal/A"), 2u);
    EXPECT_TRUE(fs::equivalent(data / "java/legal/A", data / "java/legal/B"));
}

// Only the runtime's home is kept, and moved: each of its links must resolve
// within it, following the other links on the way.
TEST(JavaInstallTest, LinksMustResolveWithinTheKeptHome) {
    struct Case {
        const char* shape;
        std::vector<TreeItem> items;
        bool installs;
    };
    // In a bundle only Contents/Home is kept. A link in MacOS that points into Home goes with the
    // wrapper and does no harm; a link in Home that points to MacOS would lose its target. Even
    // ../../Home/lib/libjli.dylib is refused, since it passes through the name Home, which is java
    // after the move.
    const std::vector<TreeItem> bundle = {
        {"jdk-21.0.5.jdk/Contents/Home/bin/java", 'f', "#!/bin/sh\n", 0755},
        {"jdk-21.0.5.jdk/Contents/Home/lib/libjli.dylib", 'f', "lib"},
        {"jdk-21.0.5.jdk/Contents/MacOS", 'd'}};
    // Takes the list by value, so the shared bundle stays unchanged for the other rows.
    const auto with = [](std::vector<TreeItem> items, std::vector<TreeItem> more) {
        items.insert(items.end(), more.begin(), more.end());
        return items;
    };
    // Cleaning up the text of a target is not enough. In "chain from deep down", up leads from
    // lib/deep/er three levels up to the home, which is allowed. The target
    // ../lib/deep/er/up/../outside looks like lib/deep/er/outside, but following up first gives
    // the home's parent and then outside, so it leaves. A dangling link such as missing/../x is
    // accepted because it would still end in lib. A home that is itself a link is refused even
    // though its target is a good folder.
    const Case cases[] = {
        {"relative within",
         {{"jdk-21.0.5/lib/x", 'f', "x"}, {"jdk-21.0.5/bin/java", 'l', "../lib/x"}},
         true},
        {"through another link within",
         {kTreeJava,
          {"jdk-21.0.5/lib/a", 'l', "b"},
          {"jdk-21.0.5/lib/b", 'l', "../bin/../bin/java"}},
         true},
        {"dangling within", {kTreeJava, {"jdk-21.0.5/lib/gone", 'l', "missing/../x"}}, true},
        {"from the wrapper into the home",
         with(bundle,
              {{"jdk-21.0.5.jdk/Contents/MacOS/libjli.dylib", 'l', "../Home/lib/libjli.dylib"}}),
         true},
        {"chain",
         {kTreeJava, {"jdk-21.0.5/up", 'l', ".."}, {"jdk-21.0.5/esc", 'l', "up/../../outside"}},
         false},
        {"chain, escaping link first",
         {kTreeJava, {"jdk-21.0.5/esc", 'l', "up/../../outside"}, {"jdk-21.0.5/up", 'l', ".."}},
         false},
        {"chain from deep down",
         {kTreeJava,
          {"jdk-21.0.5/lib/deep/er/up", 'l', "../../.."},
          {"jdk-21.0.5/bin/esc", 'l', "../lib/deep/er/up/../outside"}},
         false},
        {"absolute", {kTreeJava, {"jdk-21.0.5/lib/passwd", 'l', "/etc/passwd"}}, false},
        {"loop", {kTreeJava, {"jdk-21.0.5/a", 'l', "b"}, {"jdk-21.0.5/b", 'l', "a"}}, false},
        {"from the home into the wrapper",
         with(bundle, {{"jdk-21.0.5.jdk/Contents/MacOS/libjli.dylib", 'f', "lib"},
                       {"jdk-21.0.5.jdk/Contents/Home/lib/jli", 'l', "../../MacOS/libjli.dylib"}}),
         false},
        {"out of the home and back in",
         with(bundle,
              {{"jdk-21.0.5.jdk/Contents/Home/lib/jli", 'l', "../../Home/lib/libjli.dylib"}}),
         false},
        {"the home is a link",
         {kTreeJava,
          {"jdk-21.0.5.jdk/Contents", 'd'},
          {"jdk-21.0.5.jdk/Contents/Home", 'l', "../../jdk-21.0.5"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        zm_test::TempDir dir;
        fs::create_directories(dir / "outside");
        zm_test::write_file(dir / "outside/secret", "keep");
        const fs::path data = dir / "root/data";
        const auto outcome = install_bytes(data, gnu_tar_gz(dir / "work", c.items));
        fs::remove_all(dir / "work");
        if (c.installs) {
            ASSERT_TRUE(outcome) << outcome.error().display();
            // Only asks for some content, because in the "relative within" row bin/java is a link
            // to lib/x and reads as "x", not as the script.
            EXPECT_EQ(zm_test::read_file(data / "java/bin/java").empty(), false);
            EXPECT_EQ(entries_of(data), std::vector<std::string>{"java"});
        } else {
            expect_refused(dir, data, outcome);
            if (!outcome) {
                // Other covers many failures; the prefix shows that the entry check refused the
                // archive rather than, say, a read error.
                EXPECT_TRUE(
                    outcome.error().display().starts_with("Unsafe entry in the Java archive"))
                    << outcome.error().display();
            }
        }
    }
}

TEST(JavaInstallTest, AGnuTarHardLinkToAnythingButAnEarlierFileIsRefused) {
    struct Case {
        const char* target;
        std::vector<TreeItem> items;
        std::vector<std::string> tar_args;
    };
    const TreeItem b{"jdk-21.0.5/legal/B", 'f', "b"};
    const TreeItem a_to_b{"jdk-21.0.5/legal/A", 'h', "jdk-21.0.5/legal/B"};
    // In the transform flags, R and S leave member names and symbolic link targets alone and h
    // rewrites hard link targets. So B keeps its own name, and only the target stored for A
    // changes: to a path that is not in the archive, or to C, which comes after A.
    const Case cases[] = {
        // GNU tar keeps a renamed target, as a plain relative name.
        {"a name the archive does not hold",
         {kTreeJava, b, a_to_b},
         {"--transform=s,^jdk-21.0.5/legal/B$,outside/secret,RSh"}},
        {"a file further on",
         {kTreeJava, b, a_to_b, {"jdk-21.0.5/legal/C", 'f', "c"}},
         {"--transform=s,^jdk-21.0.5/legal/B$,jdk-21.0.5/legal/C,RSh"}},
        {"a link", {kTreeJava, {"jdk-21.0.5/legal/B", 'l', "../bin/java"}, a_to_b}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        zm_test::TempDir dir;
        fs::create_directories(dir / "outside");
        zm_test::write_file(dir / "outside/secret", "keep");
        const fs::path data = dir / "root/data";
        const auto outcome = install_bytes(data, gnu_tar_gz(dir / "work", c.items, c.tar_args));
        fs::remove_all(dir / "work");
        expect_refused(dir, data, outcome);
        if (!outcome) {
            // The text names the link that was refused, legal/A, and not the target it points to.
            EXPECT_EQ(outcome.error().display(),
                      "Unsafe entry in the Java archive (hard link): jdk-21.0.5/legal/A");
        }
    }
}

// An install that never ended (the launcher was stopped mid-way) leaves its
// staging folder; the next install removes every such folder.
TEST(JavaInstallTest, StagingFoldersOfInterruptedInstallsAreRemoved) {
    zm_test::TempDir dir;
    const fs::path data = dir / "data";
    // One folder carries the number this install is given, 777, and the other does not, so the
    // clean-up cannot rely on the current number. The nested file and the empty folder make it
    // remove whole trees.
    for (const char* stale : {".java-staging-1700000000000", ".java-staging-777"}) {
        zm_test::put_file(data / stale / "jdk-21.0.5/lib/modules", std::string(1 << 16, 'm'));
        fs::create_directories(data / stale / "jdk-21.0.5/legal");
    }
    // These two must survive: the clean-up may take staging folders only, not every hidden name or
    // every folder made by an install.
    zm_test::write_file(data / ".hash_cache.json", "{}");
    fs::create_directories(data / "java_backup_1");
    ASSERT_TRUE(install_bytes(data, gnu_tar_gz(dir / "work", {kTreeJava}), 777));
    EXPECT_EQ(entries_of(data),
              (std::vector<std::string>{".hash_cache.json", "java", "java_backup_1"}));
}

// libarchive may give no message for a broken stream; the install still
// fails with a text, and throws nothing.
TEST(JavaInstallTest, BrokenArchivesFailWithAText) {
    zm_test::TempDir work;
    std::string noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < (1 << 17); ++i) {
        // A fixed seed gives the same noise at every run, and noise hardly compresses, so a cut in
        // the middle falls into the file's data. The top byte is used because the low bits of such
        // a generator repeat after a short cycle.
        state = state * 1664525u + 1013904223u;
        noise.push_back(static_cast<char>(state >> 24));
    }
    const std::string good =
        gnu_tar_gz(work / "work", {kTreeJava, {"jdk-21.0.5/lib/modules", 'f', noise}});
    // Makes sure that the cuts and the changed range below lie well inside the archive.
    ASSERT_GT(good.size(), 1000u);
    std::string corrupted = good;
    for (std::size_t i = 10; i < 74; ++i) corrupted[i] ^= 0x5a;  // the deflate stream's start
    struct Case {
        const char* shape;
        std::string bytes;
    };
    // The strings with zero bytes need their length given, or they would end at the first zero.
    // The gzip trailer is 8 bytes, a checksum and a length, so without it the data is complete but
    // unproven, and the install must still fail.
    const Case cases[] = {
        {"empty", ""},
        {"a gzip header alone",
         std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00", 12)},
        {"a gzip header cut short", std::string("\x1f\x8b\x08\x00\x00\x00", 6)},
        {"not an archive", "plain text, not an archive\n"},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"cut before the gzip trailer", good.substr(0, good.size() - 8)},
        {"corrupted", corrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        zm_test::TempDir dir;
        const fs::path data = dir / "data";
        // Declared outside the macro so it can be read afterwards. It starts out as a success, so
        // if the call threw, the assertion below would fail too.
        std::expected<void, SyncError> outcome;
        EXPECT_NO_THROW(outcome = install_bytes(data, c.bytes));
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(std::holds_alternative<SyncError::Other>(outcome.error().reason));
        EXPECT_FALSE(outcome.error().display().empty());
        EXPECT_EQ(entries_of(data), std::vector<std::string>{"java.tar.gz"});
    }
}

TEST(JavaInstallTest, SetuidAndSetgidBitsAreDropped) {
    zm_test::TempDir dir;
    const fs::path data = dir / "data";
    // Mode 06755 is 0755 with the setuid and setgid bits added.
    ASSERT_TRUE(install(data, {{"jdk-21.0.5/bin/java", 'f', "x", 06755}}));
    struct stat st {};
    ASSERT_EQ(::stat((data / "java/bin/java").c_str(), &st), 0);
    // The mask 07777 keeps the special bits; with 0777 a setuid bit left behind would go
    // unnoticed.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

class JavaStageTest : public StageTest {};

// An empty directory gets exactly the build's tree with the launcher's Java,
// each library signed once; the next run fetches nothing and starts nothing.
// Prefetch, the background plans and the stages share one request per
// metadata path in both runs.
TEST_F(JavaStageTest, AFullSyncIntoAnEmptyDirectoryThenANoOpSync) {
    const auto& build = demo_build();
    build.serve(server_);
    const fs::path root = dir_ / "root";
    ToolStubs stubs(dir_ / "tools");
    MachineParts machine{.tools = stubs.tools};
    // The request counts so far, by path. Raising each by one and comparing demands exactly one
    // request for every path, neither a second one nor a skipped one.
    auto metadata = metadata_requests();
    ASSERT_TRUE(full_sync(session_with(root, machine), JavaReady::known(false)));
    for (int& count : metadata) ++count;
    EXPECT_EQ(metadata_requests(), metadata);
    EXPECT_EQ(scan(root), build.expected_tree(kLayout));
    EXPECT_EQ(zm_test::read_file(root / "data/java/.launcher-installed"), kMarker);
    EXPECT_TRUE(fs::exists(root / "data/.integrity_last_check"));  // the next week needs no check
    std::size_t libraries = 0;
    for (const auto& entry : fs::directory_iterator(root / "data/natives")) {
        if (entry.path().extension() == ".dylib") ++libraries;
    }
    // One call more than there are libraries: the quarantine flag is cleared first, in a single
    // call, and then each library is signed. Three libraries would give four calls.
    const auto calls = stubs.calls();
    ASSERT_EQ(calls.size(), libraries + 1);
    EXPECT_TRUE(calls.front().starts_with("xattr -dr com.apple.quarantine "));

    // As after the launch's first online start, which saves its start command
    // (before it, the foreign-mods clean-up takes the build's nested mods folder).
    zm_test::write_file(root / "data/.start_command", "{}");
    const int files = file_requests(build);
    zm_test::LogCapture::instance().clear();
    // The detection again answers that there is no Java, so it is the installed java folder that
    // keeps the stage from fetching the archive a second time.
    ASSERT_TRUE(full_sync(session_with(root, machine), JavaReady::known(false)));
    EXPECT_EQ(file_requests(build), files);
    for (int& count : metadata) ++count;
    EXPECT_EQ(metadata_requests(), metadata);
    EXPECT_FALSE(zm_test::LogCapture::instance()
                     .wait_for("[Perf] sync planning in background (overrides early: true)")
                     .empty());
    EXPECT_EQ(stubs.calls(), calls);
}

TEST_F(JavaStageTest, AnInstalledRuntimeEndsTheStageBeforeTheDetectionAnswers) {
    const fs::path root = dir_ / "root";
    auto session = session_with(root, {});
    zm_test::put_file(root / "data/java/bin/java", "#!/bin/sh\n");
    auto release = std::make_shared<std::promise<void>>();
    // Shared ownership, because the detection may still be storing its answer when the test body
    // has returned.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Held until the stage has ended; a stage that waited would get this answer
    // only after 20 s.
    const auto detection = [released = release->get_future().share(), answered] {
        released.wait_for(std::chrono::seconds(20));
        answered->store(true);
        return false;
    };
    const auto outcome = run([session, detection]() -> zm_rt::Awaitable<Outcome> {
        auto ready = JavaReady::spawn_check(co_await asio::this_coro::executor, detection);
        co_return co_await java::sync_java(session, ready, "2026-01-31T09:05:07.042Z");
    });
    // Must be read before the release below, since the detection stores its answer as soon as it
    // is let go.
    const bool answered_first = answered->load();
    // Ends the detection's wait now, where it would otherwise hold its thread for up to 20
    // seconds.
    release->set_value();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(answered_first);
    // Only the file put there by hand: no install ran, so there is no .launcher-installed beside
    // it.
    EXPECT_EQ(entries_of(root / "data/java"), std::vector<std::string>{"bin"});
}

// The launch's detection, standing in here as a probe of JAVA_HOME: a Java
// that reports 21 makes the stage skip, even without any java folder.
TEST_F(JavaStageTest, AJavaHomeReporting21SkipsTheStage) {
    const auto& build = demo_build();
    build.serve(server_);
    const fs::path home = dir_ / "jdk";
    fs::create_directories(home / "bin");
    // Prints to the error stream, as a real java -version does. The probe therefore needs 2>&1,
    // because popen passes on standard output only.
    zm_test::write_file(home / "bin/java",
                        "#!/bin/sh\necho 'openjdk version \"21.0.2\" 2024-01-16' >&2\n");
    fs::permissions(home / "bin/java", fs::perms::owner_all);
    const auto suitable = [home] {
        const std::string command = (home / "bin/java").string() + " -version 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return false;
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        return read && std::string(line).find("version \"21") != std::string::npos;
    };
    const fs::path root = dir_ / "root";
    auto session = session_with(root, {});
    const auto outcome = run([session, suitable]() -> zm_rt::Awaitable<Outcome> {
        auto ready = JavaReady::spawn_check(co_await asio::this_coro::executor, suitable);
        co_return co_await java::sync_java(session, ready, "2026-01-31T09:05:07.042Z");
    });
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(fs::exists(root / "data/java"));
    // A skipped stage must not fetch the archive either, not even to throw it away.
    for (const auto& file : build.files()) {
        if (file.kind == demo::FileKind::JavaArchive) {
            EXPECT_EQ(requests_of(file), 0);
        }
    }
}

}  // namespace
}  // namespace zm_sync::testing

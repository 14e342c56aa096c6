/*
 * Checks how section archives are unpacked into the game folder and how delivered files get their
 * zm_ names. The tests build small ZIPs with write_zip, run extract_archive_blocking on a target
 * folder and inspect the files, links and log lines it leaves. Config archives keep their entry
 * names, while mods archives first clear the previous delivery from the target and then write
 * under prefixed names. Add-on files, the player's own files and paths outside the target have to
 * survive in either case. Refusals are compared by their exact text.
 */
#include "zm_sync/zipx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <list>

#include "zm_sync/managed_name.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_sync::zipx {
namespace {

namespace fs = std::filesystem;

// One archive entry to be written. A link carries its target path as data, which is how ZIP files
// store links.
struct Entry {
    std::string name;
    std::string data;
    bool symlink = false;  // stored with a Unix symbolic-link mode
};

// Writes a ZIP with stored (uncompressed) entries; names ending in "/" are folders.
void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed assertion leaves only this helper, not the calling test, which goes on with a
    // missing or incomplete archive.
    ASSERT_NE(archive, nullptr) << error;
    for (const auto& entry : entries) {
        // The final 0 tells libzip not to free the buffer. It reads the data only in zip_close, so
        // entries must stay alive until then; the caller's argument does.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
        const auto at = static_cast<zip_uint64_t>(index);
        // Storing the data uncompressed keeps the payload readable in the archive, which the
        // damaged-entry test relies on to find and alter a byte.
        zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        if (entry.symlink) {
            // For Unix entries the upper 16 bits of the external attributes hold the file mode,
            // hence the shift.
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    // The archive is written to disk only here, so errors in reading the sources or writing the
    // file also show up at this point.
    ASSERT_EQ(zip_close(archive), 0);
}

// Extracts an archive that must be refused and returns the error text. An unexpected success is
// recorded as a failure and gives an empty string, so the caller can still compare.
std::string refusal(const fs::path& archive, const fs::path& target, OverrideSection section) {
    auto result = extract_archive_blocking(archive, target, section);
    EXPECT_FALSE(result);
    return result ? "" : result.error().display();
}

TEST(ManagedNameTest, PrefixesTheLastComponentOnceAndKeepsOutOfTheAddonNamespace) {
    // The prefix goes on the last component, after backslashes are read as separators, and isn't
    // added twice. It is case-sensitive: "ZM_a.jar" doesn't count as prefixed and becomes
    // "zm_ZM_a.jar". Parent steps such as "x/../../" pass through, since only managed_path judges
    // where a name leads.
    const std::pair<const char*, const char*> mapped[] = {
        {"a.jar", "zm_a.jar"},
        {"sub/a.jar", "sub/zm_a.jar"},
        {"./a.jar", "zm_a.jar"},
        {"/a.jar", "zm_a.jar"},
        {"sub\\a.jar", "sub/zm_a.jar"},
        {"zm_a.jar", "zm_a.jar"},
        {"sub/zm_b.zip", "sub/zm_b.zip"},
        {".hidden", "zm_.hidden"},
        {"ZM_a.jar", "zm_ZM_a.jar"},
        {"x/../../a.jar", "x/../../zm_a.jar"},
    };
    for (const auto& [key, name] : mapped) EXPECT_EQ(managed_name(key), name) << key;

    // Two kinds of keys are refused: those whose last component would land in the add-on
    // namespace, in upper or lower case and with or without zm_, and those with no last component
    // at all.
    for (const char* key : {"addon_x.jar", "zm_addon_x.jar", "sub/Addon_y.jar", "zm_ADDON_z.jar",
                            "sub/", "", "sub\\"}) {
        const auto name = managed_name(key);
        ASSERT_FALSE(name) << key;
        EXPECT_EQ(name.error().display(), std::string("Небезопасное имя файла: ") + key);
    }
    EXPECT_EQ(managed_path("/game/mods", "sub/a.jar"), fs::path("/game/mods/sub/zm_a.jar"));
    // The first key climbs out: x/.. cancels itself, and the second .. leaves the mods folder. The
    // second key is absolute.
    for (const char* key : {"x/../../a.jar", "/etc/a.jar"}) {
        const auto path = managed_path("/game/mods", key);
        ASSERT_FALSE(path) << key;
        EXPECT_EQ(path.error().kind(), zm_security::ArchivePathError::Kind::EscapesTarget);
    }
    EXPECT_TRUE(is_managed_file_name("zm_a.jar"));
    // Add-on names start with zm_ too, yet they must not count as managed, or clearing a delivery
    // would remove them. The bare "zm" lacks the underscore.
    for (const char* name : {"zm_addon_a.jar", "zm_Addon_a.jar", "user.jar", "zm"})
        EXPECT_FALSE(is_managed_file_name(name)) << name;
}

TEST(ExtractTest, PlainModeWritesEveryFileEntryUnderItsOwnName) {
    zm_test::TempDir dir;
    const fs::path archive = dir / "config.zip";
    write_zip(archive, {{"options.txt", "new options"},
                        {"sub/", ""},
                        {"sub\\", ""},
                        {"sub/deep/file.cfg", "deep"},
                        {"back\\slash.txt", "one name"},
                        {"link", "../../outside", true}});
    const fs::path target = dir / "game" / "config";
    fs::create_directories(target);
    // The old text is longer on purpose: if the file weren't truncated, its tail would remain
    // after the new content.
    zm_test::write_file(target / "options.txt", "old options, longer than the new ones");

    auto written = extract_archive_blocking(archive, target, OverrideSection::Config);
    ASSERT_TRUE(written) << written.error().display();
    // Six entries give four files: "sub/" and "sub\\" are folders by their last character and
    // aren't counted. The backslash inside "back\\slash.txt" is an ordinary part of the name in
    // this mode.
    EXPECT_EQ(*written, 4u);
    EXPECT_EQ(zm_test::read_file(target / "options.txt"), "new options");
    EXPECT_EQ(zm_test::read_file(target / "sub" / "deep" / "file.cfg"), "deep");
    EXPECT_EQ(zm_test::read_file(target / "back\\slash.txt"), "one name");
    // A link entry becomes a plain file holding the link text; no link is made.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target / "link")));
    EXPECT_EQ(zm_test::read_file(target / "link"), "../../outside");
    EXPECT_FALSE(fs::exists(target / "sub\\"));

    auto opened = open_archive(archive);
    ASSERT_TRUE(opened);
    // Lookup goes by the full entry name and gives an index, which read_entry then takes.
    const auto index = opened->find("sub/deep/file.cfg");
    ASSERT_TRUE(index);
    EXPECT_EQ(opened->read_entry(*index), "deep");
    EXPECT_EQ(opened->entry_count(), 6u);
}

TEST(ExtractTest, ManagedModeReplacesOnlyThePreviousDelivery) {
    zm_test::TempDir dir;
    const fs::path target = dir / "game" / "mods";
    // A folder whose own name starts with zm_ tests that the clean-up removes files only and
    // doesn't descend into subfolders.
    fs::create_directories(target / "zm_dir");
    for (const char* name : {"zm_old.jar", "zm_addon_x.jar", "user.jar", "zm_dir/zm_inner.jar"})
        zm_test::write_file(target / name, name);
    zm_test::write_file(dir / "elsewhere.jar", "not ours");
    // A link with a managed name. The clean-up has to leave both the link and the file behind it
    // alone.
    fs::create_symlink(dir / "elsewhere.jar", target / "zm_link");

    const fs::path archive = dir / "mods.zip";
    write_zip(archive, {{"a.jar", "A"}, {"sub/b.jar", "B"}, {"zm_c.jar", "C"}, {".hidden", "H"}});
    auto written = extract_archive_blocking(archive, target, OverrideSection::Mods);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(*written, 4u);

    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(target)) top.insert(entry.path().filename());
    // Of the files present before, only zm_old.jar is gone. The entry zm_c.jar keeps its name
    // instead of becoming zm_zm_c.jar.
    EXPECT_EQ(top, (std::set<std::string>{"zm_a.jar", "sub", "zm_c.jar", "zm_.hidden",
                                          "zm_addon_x.jar", "user.jar", "zm_dir", "zm_link"}));
    EXPECT_EQ(zm_test::read_file(target / "sub" / "zm_b.jar"), "B");
    EXPECT_EQ(zm_test::read_file(target / "zm_dir" / "zm_inner.jar"), "zm_dir/zm_inner.jar");
    EXPECT_EQ(zm_test::read_file(dir / "elsewhere.jar"), "not ours");

    // An empty archive still clears the delivery; a missing target is no error.
    // libzip deletes an archive it would write without entries: the bare end record.
    const fs::path empty = dir / "empty.zip";
    // The signature and 18 zero bytes make 22 bytes, the smallest valid ZIP, with no entries.
    zm_test::write_file(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // Zero files written is a success here, and the clean-up still ran: zm_a.jar from the previous
    // archive is gone.
    EXPECT_EQ(extract_archive_blocking(empty, target, OverrideSection::Resourcepacks), 0u);
    EXPECT_FALSE(fs::exists(target / "zm_a.jar"));
    EXPECT_TRUE(fs::exists(target / "zm_addon_x.jar"));
    EXPECT_EQ(extract_archive_blocking(empty, dir / "missing", OverrideSection::Mods), 0u);
}

// The pre-clean has already removed the previous delivery when an entry turns
// out to have an add-on's name: that entry is skipped, the rest still arrives.
TEST(ExtractTest, ManagedModeSkipsEntriesThatWouldTakeAnAddonName) {
    auto& log = zm_test::LogCapture::instance();
    log.clear();
    zm_test::TempDir dir;
    const fs::path target = dir / "game" / "mods";
    fs::create_directories(target);
    zm_test::write_file(target / "zm_old.jar", "previous delivery");
    zm_test::write_file(target / "zm_addon_x.jar", "the add-on's own");

    const fs::path archive = dir / "mods.zip";
    // Unskipped, "addon_x.jar" would become zm_addon_x.jar and overwrite the add-on's own file.
    // The "sub/zm_ADDON_y.jar" entry shows that the check covers subfolders and ignores case.
    write_zip(archive, {{"a.jar", "A"},
                        {"addon_x.jar", "not an add-on"},
                        {"sub/zm_ADDON_y.jar", "Y"},
                        {"b.jar", "B"}});
    auto written = extract_archive_blocking(archive, target, OverrideSection::Mods);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(*written, 2u);
    EXPECT_EQ(zm_test::read_file(target / "zm_a.jar"), "A");
    EXPECT_EQ(zm_test::read_file(target / "zm_b.jar"), "B");
    EXPECT_EQ(zm_test::read_file(target / "zm_addon_x.jar"), "the add-on's own");
    EXPECT_FALSE(fs::exists(target / "zm_old.jar"));
    // A skipped entry must not leave its parent folder behind either.
    EXPECT_FALSE(fs::exists(target / "sub"));
    for (const char* entry : {"addon_x.jar", "sub/zm_ADDON_y.jar"}) {
        // Exactly one warning for each skipped entry, naming both the entry and the archive.
        EXPECT_EQ(log.wait_for(std::string("[WARN] [UpdateController] Skipped archive entry ") +
                               entry + " of mods.zip: Небезопасное имя файла: " + entry)
                      .size(),
                  1u)
            << entry;
    }
}

TEST(ExtractTest, RefusesEveryEntryThatWouldLandOutsideTheTarget) {
    zm_test::TempDir dir;
    const fs::path target = dir / "game" / "section";
    const fs::path outside = dir / "outside";
    fs::create_directories(target);
    fs::create_directories(outside);
    zm_test::write_file(outside / "victim.txt", "untouched");
    // Entries under linked_dir look as if they stay inside the target, but the link leads out, so
    // checking the text of the path is not enough.
    fs::create_symlink(outside, target / "linked_dir");
    // Both spellings exist as links, so a victim.txt entry meets one whether or not the section
    // adds the prefix.
    fs::create_symlink(outside / "victim.txt", target / "zm_victim.txt");
    fs::create_symlink(outside / "victim.txt", target / "victim.txt");

    const std::string escapes = "Запись архива выходит за пределы целевой директории: ";
    // Each case is an archive with a single entry. The mods cases expect the renamed path in the
    // message, which shows that the name is mapped before the escape is detected.
    const struct {
        const char* entry;
        OverrideSection section;
        std::string text;
    } cases[] = {
        {"../evil.txt", OverrideSection::Other, escapes + "../evil.txt"},
        {"/abs/evil.txt", OverrideSection::Config, escapes + "/abs/evil.txt"},
        {"x/../../a.jar", OverrideSection::Mods, escapes + "x/../../zm_a.jar"},
        {"/etc/a.jar", OverrideSection::Mods, escapes + "/etc/zm_a.jar"},
        {"linked_dir/new.txt", OverrideSection::Config, escapes + "linked_dir/new.txt"},
        {"victim.txt", OverrideSection::Other, escapes + "victim.txt"},
        {"victim.txt", OverrideSection::Resourcepacks, escapes + "victim.txt"},
    };
    for (const auto& c : cases) {
        const fs::path archive = dir / "one.zip";
        write_zip(archive, {{c.entry, "payload"}});
        EXPECT_EQ(refusal(archive, target, c.section), c.text) << c.entry;
    }
    EXPECT_EQ(zm_test::read_file(outside / "victim.txt"), "untouched");
    // The folder must still hold just its one file; a second would mean that an entry had been
    // written through linked_dir.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

TEST(ExtractTest, ReportsUnreadableArchivesAndDamagedEntries) {
    zm_test::TempDir dir;
    // The target isn't created beforehand; first.txt is expected in it below, so extraction has to
    // make the folder itself.
    const fs::path target = dir / "config";
    const std::string missing = refusal(dir / "missing.zip", target, OverrideSection::Config);
    // A search limited to position 0 tests that the message starts with the error code.
    EXPECT_EQ(missing.rfind("ENOENT: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("open '" + (dir / "missing.zip").string() + "'"), std::string::npos);

    zm_test::write_file(dir / "text.zip", "this is not an archive");
    EXPECT_FALSE(refusal(dir / "text.zip", target, OverrideSection::Config).empty());

    const fs::path damaged = dir / "damaged.zip";
    // The good entry comes first so that the test can show what an extraction leaves when it fails
    // at the second.
    write_zip(damaged, {{"first.txt", "fine"}, {"second.txt", "CRC-CHECKED-PAYLOAD"}});
    std::string bytes = zm_test::read_file(damaged);
    const auto at = bytes.find("CRC-CHECKED");
    ASSERT_NE(at, std::string::npos);
    // One payload byte changes while the CRC recorded in the archive stays, so the mismatch
    // surfaces only when the entry is read.
    bytes[at] = 'X';
    zm_test::write_file(damaged, bytes);
    EXPECT_EQ(refusal(damaged, target, OverrideSection::Config), "CRC error");
    // Files written before the failure are kept; extraction doesn't roll back.
    EXPECT_EQ(zm_test::read_file(target / "first.txt"), "fine");
    EXPECT_TRUE(fs::exists(target / "second.txt"));  // written up to the failure
}

}  // namespace
}  // namespace zm_sync::zipx

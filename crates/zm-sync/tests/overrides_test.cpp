/*
 * Tests how override files (mods, resource packs, configuration) reach the game folder. The first
 * test fixes the mapping from a manifest key to its URL and local name. The stage fixture then
 * serves ten mods both as single files and inside an archive, and the tests damage some installed
 * copies, run the stage and read the server's counters to see which road was taken. Few changes go
 * file by file, more go through the archives, and a failed file also leads there, but a
 * cancellation ends the stage.
 */
#include "zm_sync/overrides.h"

#include <fmt/format.h>

#include "stage_fixtures.h"
#include "zm_hash/digest.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;
using overrides::OverrideSection;

TEST(OverrideNamesTest, UrlsAndLocalNames) {
    struct Case {
        OverrideSection section;
        std::string key, url, local;
    };
    // Mods and resource packs get "zm_" before the file name, not the folder, and a pack that
    // already has it is not given a second one. In URLs each UTF-8 byte outside the permitted set
    // is escaped, "/" stays a separator, and "+" becomes "%2B". Keys of `Other` sit directly under
    // "override/".
    const Case cases[] = {
        {OverrideSection::Mods, "a.jar", "B/override/mods/a.jar", "zm_a.jar"},
        {OverrideSection::Mods, "sub/a b.jar", "B/override/mods/sub/a%20b.jar", "sub/zm_a b.jar"},
        {OverrideSection::Resourcepacks, "zm_y.zip", "B/override/resourcepacks/zm_y.zip",
         "zm_y.zip"},
        {OverrideSection::Config, "x/Горячие.txt",
         "B/override/config/x/%D0%93%D0%BE%D1%80%D1%8F%D1%87%D0%B8%D0%B5.txt", "x/Горячие.txt"},
        {OverrideSection::Other, "x+y.txt", "B/override/x%2By.txt", "x+y.txt"},
        {OverrideSection::Other, "a%b\\c!~*'().txt", "B/override/a%25b%5Cc!~*'().txt",
         "a%b\\c!~*'().txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overrides::override_url("B", c.section, c.key), c.url);
        // Trailing slashes on the base address are dropped, so "B//" must give the same URL as
        // "B".
        EXPECT_EQ(overrides::override_url("B//", c.section, c.key), c.url);
        EXPECT_EQ(overrides::local_name(c.section, c.key), c.local);
    }
    // A key that leaves its folder has no local file.
    EXPECT_FALSE(overrides::local_path(OverrideSection::Config, "/g", "../x.txt"));
    EXPECT_FALSE(overrides::local_path(OverrideSection::Mods, "/g", "../../x.jar"));
}

class OverridesStageTest : public StageTest {
  protected:
    // The tests depend on this number: with ten mods, three changes are fetched singly and four
    // bring in the archive.
    static constexpr int kMods = 10;

    // The last mod has a subfolder, a space and a "+" in its key. `install` damages mods from the
    // end, so this one is among the changed files whenever there are any, and its escaped URL is
    // really used.
    static std::string key(int i) { return i == 9 ? "sub/a b+c.jar" : fmt::format("m{}.jar", i); }
    static std::string local(int i) {
        return i == 9 ? "sub/zm_a b+c.jar" : fmt::format("zm_m{}.jar", i);
    }
    static std::string url_path(int i) {
        return i == 9 ? "/override/mods/sub/a%20b%2Bc.jar"
                      : fmt::format("/override/mods/m{}.jar", i);
    }
    static std::string content(int i) { return fmt::format("the bytes of mod {}", i); }

    // Publishes each mod under its own URL and again in mods.zip, with digests computed from the
    // same bytes, so either road can restore the same folder.
    OverridesStageTest() {
        nlohmann::ordered_json mods = nlohmann::ordered_json::object();
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < kMods; ++i) {
            mods[key(i)] = {{"sha256", sha256(content(i))}, {"size", content(i).size()}};
            server_.add_file(kApiHost, url_path(i), content(i));
            entries.emplace_back(key(i), content(i));
        }
        const std::string mods_zip = zip_bytes(entries);
        const std::string packs_zip = zip_bytes({{"p.zip", "pack"}});
        server_.add_file(kApiHost, "/public/mods.zip", mods_zip);
        server_.add_file(kApiHost, "/public/resourcepacks.zip", packs_zip);
        nlohmann::ordered_json manifest = {
            {"version", "1"},
            {"timestamp", 1700000000},
            {"mods", mods},
            {"resourcepacks", {{"p.zip", {{"sha256", sha256("pack")}, {"size", 4}}}}},
            {"zips",
             {{"mods.zip", {{"url", "/public/mods.zip"}, {"sha256", sha256(mods_zip)}}},
              {"resourcepacks.zip", {{"sha256", sha256(packs_zip)}}}}}};
        // Kept so that a test can copy it, change an entry and serve the result.
        manifest_ = manifest;
        serve_manifest(manifest);
    }

    nlohmann::ordered_json manifest_;

    static std::string sha256(const std::string& bytes) {
        return zm_hash::digest::hash_bytes(bytes, zm_hash::HashKind::Sha256);
    }

    // Every mod and the pack in place, then `damaged` mods overwritten.
    void install(const fs::path& root, int damaged) {
        // Damage starts at the end: with `damaged` = 3, mods 7, 8 and 9 get the wrong bytes and 0
        // to 6 stay correct.
        for (int i = 0; i < kMods; ++i) {
            const fs::path path = root / "game/mods" / local(i);
            fs::create_directories(path.parent_path());
            zm_test::write_file(path, i >= kMods - damaged ? "damaged" : content(i));
        }
        fs::create_directories(root / "game/resourcepacks");
        zm_test::write_file(root / "game/resourcepacks/zm_p.zip", "pack");
    }

    // Each call opens a new session on the folder, so what an earlier run leaves behind counts
    // only through the files on disk. A test that wants to cancel passes its own token.
    Outcome sync_overrides(const fs::path& root, zm_rt::CancellationToken core = {}) {
        auto session = session_with(root, {}, std::move(core));
        return run([session]() -> zm_rt::Awaitable<Outcome> {
            co_return co_await overrides::sync_overrides(session, false);
        });
    }

    // Totals since the server started, not since the last run; a test with several runs must take
    // the difference.
    int per_file_requests() const {
        int total = 0;
        for (int i = 0; i < kMods; ++i) total += server_.stats(kApiHost, url_path(i)).requests;
        return total;
    }

    void expect_installed(const fs::path& root) {
        for (int i = 0; i < kMods; ++i) {
            EXPECT_EQ(zm_test::read_file(root / "game/mods" / local(i)), content(i)) << key(i);
        }
    }
};

TEST_F(OverridesStageTest, AFewChangesComeFileByFileMoreComeFromTheArchives) {
    struct Case {
        int damaged, per_file, archives;
    };
    // The two sides of the limit: 3 damaged mods cause 3 single requests and no archive, 4 cause
    // one archive request and no single ones.
    for (const Case c : {Case{3, 3, 0}, Case{4, 0, 1}}) {
        SCOPED_TRACE(c.damaged);
        const fs::path root = dir_ / std::to_string(c.damaged);
        install(root, c.damaged);
        // Managed leftovers go; add-on, user and folder entries stay.
        for (const char* name : {"zm_old.jar", "zm_addon_x.jar", "user.jar"}) {
            zm_test::write_file(root / "game/mods" / name, "x");
        }
        fs::create_directories(root / "game/mods/zm_dir");
        // Read before the stage runs, because the second case would otherwise count the first
        // one's requests as well.
        const int files_before = per_file_requests();
        const int zips_before = server_.stats(kApiHost, "/public/mods.zip").requests;
        ASSERT_TRUE(sync_overrides(root));
        expect_installed(root);
        EXPECT_EQ(per_file_requests() - files_before, c.per_file);
        EXPECT_EQ(server_.stats(kApiHost, "/public/mods.zip").requests - zips_before, c.archives);
        EXPECT_FALSE(fs::exists(root / "game/mods/zm_old.jar"));
        for (const char* kept : {"zm_addon_x.jar", "user.jar", "zm_dir"}) {
            EXPECT_TRUE(fs::exists(root / "game/mods" / kept)) << kept;
        }
        // Both roads record the manifest's timestamp on success, and the downloaded archive does
        // not stay behind.
        EXPECT_EQ(zm_test::read_file(root / "data/.manifest_timestamp"), "1700000000");
        EXPECT_FALSE(fs::exists(root / "data/mods.zip"));
    }
}

// Any failure of the file method but a cancellation leads to the archives; here
// a key that would leave the mods folder, which its download refuses before
// any request (a 404 takes the same road after the download's retries).
TEST_F(OverridesStageTest, AFailedFileFallsBackToTheArchives) {
    const fs::path root = dir_ / "root";
    // One damaged mod and the key added below make two changes, few enough for the file method to
    // be tried first.
    install(root, 1);
    auto manifest = manifest_;
    manifest["mods"]["../../escape.jar"] = {{"sha256", sha256("x")}, {"size", 1}};
    serve_manifest(manifest);
    ASSERT_TRUE(sync_overrides(root));
    EXPECT_FALSE(fs::exists(dir_ / "escape.jar"));
    EXPECT_FALSE(fs::exists(root / "escape.jar"));
    expect_installed(root);
    EXPECT_EQ(server_.stats(kApiHost, "/public/mods.zip").requests, 1);
    // The archive restores the listed mods, but unlike the four-change run above this one leaves
    // no timestamp.
    EXPECT_FALSE(fs::exists(root / "data/.manifest_timestamp"));
    EXPECT_TRUE(fs::exists(root / "data/mods_backup.zip"));
}

TEST_F(OverridesStageTest, CancelledDuringAnArchiveEndsCancelledWithoutFallback) {
    const fs::path root = dir_ / "root";
    // Five changes lead straight to the archive, so the cancellation arrives during that download.
    install(root, 5);
    zm_rt::CancellationToken core;
    // The handler cancels before it answers, so the request is already under way. Its captured
    // token is a copy and must share its state with the one given to the session.
    server_.add_handler(kApiHost, "/public/mods.zip", [core](const zm_test::RequestRecord&) {
        core.cancel();
        return zm_test::Response{.status = 200, .body = "not yet", .headers = {}};
    });
    const auto outcome = sync_overrides(root, core);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is_cancelled()) << outcome.error().display();
    // Exactly one request: the cancelled download is not tried again.
    EXPECT_EQ(server_.stats(kApiHost, "/public/mods.zip").requests, 1);
    EXPECT_FALSE(fs::exists(root / "data/mods.zip"));
}

}  // namespace
}  // namespace zm_sync::testing

// The add-on commands (slots 30 to 32) through the real core against the
// HTTPS fixture server: the signed list, the jars in the mods folder, the
// installed state and the progress events.

#include "addon_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core_with_server.h"
#include "zm_addons/state.h"
#include "zm_test/demo/addons.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
namespace demo = zm_test::demo;
using testing::kApiHost;
using testing::wait_future;
using zm_addons::state::AddonsState;
using zm_addons::state::InstalledAddon;
using zm_addons::state::InstalledAddonFile;

// The display name differs from the slug: "pack" is named "Add-on pack".
demo::DemoAddon addon(std::string slug, std::vector<demo::AddonJar> jars) {
    demo::DemoAddon a;
    a.slug = slug;
    a.name = "Add-on " + slug;
    a.jars = std::move(jars);
    return a;
}

// The contents are made from the file name and size, so two calls with the same arguments describe
// the same jar. The name is used twice here and is therefore copied, not moved.
demo::AddonJar jar(std::string file_name, std::size_t size = 4096) {
    return demo::AddonJar{file_name, demo::addon_jar_bytes(file_name, size)};
}

// A record as an earlier install would have left it. Its name is just the slug, so a test can tell
// whether the listed name has replaced it.
InstalledAddon recorded(std::string slug, std::vector<InstalledAddonFile> files = {}) {
    InstalledAddon a;
    a.slug = slug;
    a.name = slug;
    a.files = std::move(files);
    return a;
}

// A folder that cannot be opened gives an empty set, the same as an empty folder. Comparing the
// whole set also catches files a command should not have left behind.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each test offers a signed list on the fixture server, prepares the mods folder and the state
// file directly on disk, runs a command through the core, then checks the disk, the events, the
// log and the server's request count.
class AddonCommands : public testing::CoreWithServer {
  protected:
    void SetUp() override {
        // The log capture is one shared instance. Without this, lines of an earlier test would
        // spoil the checks that a message appears exactly once.
        zm_test::LogCapture::instance().clear();
        config_ = testing::test_core_config(home_.path(), {server_.connect_to()});
        CoreSeams seams;
        // A clock that stands still: each download's relay reports its first
        // call and its end, nothing in between.
        seams.addon_clock = [] { return std::chrono::steady_clock::time_point{}; };
        start_core(config_, std::move(seams));
        // The tests write jars and state files straight into these folders, before a command has
        // had a chance to create them.
        fs::create_directories(launcher_dir());
        fs::create_directories(mods());
    }

    fs::path launcher_dir() const { return config_.dirs.launcher_dir; }
    fs::path mods() const { return config_.dirs.game_dir / "mods"; }
    fs::path state_file() const { return launcher_dir() / zm_addons::state::kStateFileName; }

    void offer(const std::vector<demo::DemoAddon>& addons) {
        catalog_ = addons;
        demo::serve_addons(server_, addons);
    }

    // Goes past the core but uses its own serializer, so a state file that a command leaves alone
    // can be compared byte for byte.
    void write_state(const AddonsState& state) {
        zm_test::write_file(state_file(), zm_addons::state::state_text(state));
    }
    AddonsState read_state() { return zm_addons::state::load_state(launcher_dir()); }
    // Returns the keys in their stored order, which the reinstall test relies on.
    std::vector<std::string> state_keys() {
        std::vector<std::string> keys;
        for (const auto& [key, a] : read_state().entries) keys.push_back(key);
        return keys;
    }

    CommandResult install(const std::string& slug) {
        return wait_future(core_->install_addon(slug));
    }
    CommandResult remove(const std::string& slug) { return wait_future(core_->remove_addon(slug)); }
    std::vector<AddonListItem> list() { return wait_future(core_->list_addons()); }

    // Picks the add-on progress out of the drained events in order; other kinds of event are
    // dropped.
    std::vector<event::AddonProgress> progress_events() {
        std::vector<event::AddonProgress> found;
        for (auto& e : drain()) {
            if (auto* p = std::get_if<event::AddonProgress>(&e)) found.push_back(*p);
        }
        return found;
    }

    // Counts what reached the server, so 0 shows that a file was refused before a request was
    // made.
    int downloads_of(const std::string& file_name) {
        return api_requests(demo::addon_download_path(file_name));
    }

    CoreConfig config_;
    std::vector<demo::DemoAddon> catalog_;
};

TEST_F(AddonCommands, InstallPlacesVerifiedJarsWithProgressAndRecordsTheAddon) {
    // The sizes fix the percentages: 3 MiB of 4 MiB in total is 75 % once the first jar is done.
    auto pack = addon("pack", {jar("big.jar", 3 << 20), jar("small.jar", 1 << 20)});
    pack.tags = {"t"};
    offer({pack});
    zm_test::write_file(mods() / "big.jar", "an old copy under the plain name");

    ASSERT_TRUE(install("pack").has_value());

    // The plain big.jar must be gone as well: installing a jar under its prefixed name also clears
    // the old unprefixed copy.
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"zm_addon_big.jar", "zm_addon_small.jar"}));
    EXPECT_EQ(zm_test::read_file(mods() / "zm_addon_small.jar"), pack.jars[1].bytes);
    const auto state = read_state();
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries[0].first, "pack");
    // The state keeps the listed name; the zm_addon_ prefix exists on disk alone.
    EXPECT_EQ(state.entries[0].second.files[0].file_name, "big.jar");
    EXPECT_EQ(state.entries[0].second.tags, std::vector<std::string>{"t"});

    const auto events = progress_events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().percent, 0);
    EXPECT_EQ(events.front().speed, 0.0);
    EXPECT_EQ(events.back().percent, 100);
    std::vector<int> percents;
    for (const auto& e : events) {
        EXPECT_EQ(e.slug, "pack");
        // Equal neighbours are allowed, since 75 is reported more than once; a step backwards is
        // not.
        if (!percents.empty()) {
            EXPECT_GE(e.percent, percents.back());
        }
        percents.push_back(e.percent);
    }
    // The first jar is 75 % of the bytes: its relay's last report and the
    // report after the file both say so.
    EXPECT_GE(std::count(percents.begin(), percents.end(), 75), 2);
    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(log.wait_for("[IPC] Addon file installed: zm_addon_small.jar").size(), 1u);
}

TEST_F(AddonCommands, SharedJarAndUpperCaseDigestNeedNoDownload) {
    const auto shared = jar("shared.jar");
    auto upper = shared;
    // Add-on "b" lists the same jar with its digest in upper case. A comparison that minded the
    // case would see a different file and download it again, making the count below 2.
    upper.upper_case_digest = true;
    offer({addon("a", {shared}), addon("b", {upper})});

    ASSERT_TRUE(install("a").has_value());
    zm_test::write_file(mods() / "shared.jar", "plain copy");  // goes even so
    ASSERT_TRUE(install("b").has_value());

    EXPECT_EQ(downloads_of("shared.jar"), 1);
    EXPECT_FALSE(fs::exists(mods() / "shared.jar"));
    EXPECT_EQ(state_keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[IPC] Addon file already present (shared jar): shared.jar")
                  .size(),
              1u);
    const auto events = progress_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().percent, 100);
}

TEST_F(AddonCommands, InstallFailuresAndTheirKinds) {
    // Without a listed digest the jar cannot be verified, so the install has to refuse it without
    // asking the server for it.
    auto no_digest = jar("nodigest.jar");
    no_digest.listed_digest = false;
    // In "folder" and "nodigest" a good jar comes before the bad one. Files are checked as they
    // are reached, so the good jar is already in place when the install fails, and it stays there.
    offer({addon("folder", {jar("first.jar"), jar("dir/a.jar")}), addon("zip", {jar("a.zip")}),
           addon("nodigest", {jar("kept.jar"), no_digest})});
    struct Case {
        const char* slug;
        CommandErrorCode kind;
        std::string text;
        // The cases share one mods folder and run in order, so each expected set includes what
        // earlier cases left: zm_addon_first.jar comes from "folder" and is still there for "zip"
        // and "nodigest".
        std::set<std::string> mods_after;
    };
    const Case cases[] = {
        {"unknown", CommandErrorCode::InvalidInput, "Аддон не найден в подписанном списке", {}},
        {"folder",
         CommandErrorCode::InvalidInput,
         "Некорректное имя файла аддона: dir/a.jar",
         {"zm_addon_first.jar"}},
        {"zip",
         CommandErrorCode::InvalidInput,
         "Некорректное имя файла аддона: a.zip",
         {"zm_addon_first.jar"}},
        {"nodigest",
         CommandErrorCode::Network,
         "Отказ в загрузке addon nodigest.jar: отсутствует ожидаемый хеш (требуется проверка "
         "целостности)",
         {"zm_addon_first.jar", "zm_addon_kept.jar"}},
    };
    auto& log = zm_test::LogCapture::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        log.clear();
        const auto result = install(c.slug);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().kind.is(c.kind));
        EXPECT_EQ(result.error().display, c.text);
        EXPECT_EQ(names_in(mods()), c.mods_after);
        EXPECT_EQ(log.wait_for("[IPC] Failed to download addon: " + c.text).size(), 1u);
    }
    // A failed install records nothing, even where it has already placed a jar.
    EXPECT_FALSE(fs::exists(state_file()));
    EXPECT_EQ(downloads_of("nodigest.jar"), 0);
}

TEST_F(AddonCommands, ListUnavailableFailsTheInstallWithKind7) {
    server_.add_json(kApiHost, "/api/addons", "{}", 503);
    const auto result = install("any");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().kind.is(CommandErrorCode::Network));
    EXPECT_EQ(result.error().display, "API request failed: 503 Service Unavailable");
    // The list is fetched before the first progress report, so a failure here leaves the interface
    // without an unfinished progress bar.
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(AddonCommands, AnUnwritableStateFailsTheInstallAfterItsLastEvent) {
    offer({addon("pack", {jar("a.jar")})});
    // A non-empty directory takes the temporary name that saving the state needs. The download is
    // unaffected, and the save at the end is what fails.
    const fs::path blocker = launcher_dir() / "addons-state.json.tmp";
    fs::create_directories(blocker / "inside");

    const auto result = install("pack");

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().kind.is(CommandErrorCode::Network));
    EXPECT_NE(result.error().display.find("addons-state.json"), std::string::npos);
    // Saving the state is the last step: by then the jar is in place and 100 % has been reported,
    // so that last event does not by itself mean the install succeeded.
    EXPECT_TRUE(fs::exists(mods() / "zm_addon_a.jar"));
    EXPECT_FALSE(fs::exists(state_file()));
    const auto events = progress_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().percent, 100);
}

TEST_F(AddonCommands, ReinstallKeepsTheEntryInPlaceAndNamesAreEncoded) {
    offer(demo::demo_addons());
    AddonsState state;
    state.entries.emplace_back("first", recorded("first"));
    // Placed between two others so that replacing the entry in its position can be told from
    // removing it and appending it at the end.
    state.entries.emplace_back("performance", recorded("performance"));
    state.entries.emplace_back("last", recorded("last"));
    write_state(state);

    ASSERT_TRUE(install("performance").has_value());

    EXPECT_EQ(state_keys(), (std::vector<std::string>{"first", "performance", "last"}));
    EXPECT_EQ(read_state().entries[1].second.name, "Производительность");
    // The file name is percent-encoded as UTF-8 bytes in the request: "л" becomes %D0%BB and the
    // space %20. On disk the name stays readable behind its prefix.
    EXPECT_EQ(
        api_requests(
            "/api/addons/download/%D0%BB%D1%83%D1%87%D1%88%D0%B8%D0%B9%20%D0%BC%D0%BE%D0%B4.jar"),
        1);
    EXPECT_TRUE(fs::exists(mods() / "zm_addon_лучший мод.jar"));
}

TEST_F(AddonCommands, ListingWithoutTheListShowsTheLocalRecordAndTouchesNothing) {
    server_.add_json(kApiHost, "/api/addons", "{}", 500);
    // Covers both accepted forms of a record: an object with a file list and a bare array of file
    // names. The size of -5 is read as 0, and "b" stands before "a" to show that the listing keeps
    // the stored order.
    const std::string state_text =
        R"({"installed":{"b":{"name":"B","files":[{"fileName":"b.jar","size":-5}]},"a":["a.jar"]}})";
    zm_test::write_file(state_file(), state_text);
    // With a verified list this unrecorded managed jar would be cleared away. Without one nothing
    // can be judged stale, so both jars must survive.
    zm_test::write_file(mods() / "zm_addon_stale.jar", "x");
    zm_test::write_file(mods() / "a.jar", "x");

    const auto items = list();

    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].slug, "b");
    EXPECT_EQ(items[0].name, "B");
    EXPECT_EQ(items[0].files[0].size, 0u);
    EXPECT_EQ(items[1].slug, "a");
    for (const auto& item : items) {
        EXPECT_TRUE(item.installed);
        EXPECT_TRUE(item.local_only);
    }
    // The text must be identical, with the -5 still in it: the listing corrects the value in
    // memory and does not write it back.
    EXPECT_EQ(zm_test::read_file(state_file()), state_text);
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"zm_addon_stale.jar", "a.jar"}));
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[IPC] Addon list unavailable (API request failed: 500 Internal "
                            "Server Error) — showing locally installed addons")
                  .size(),
              1u);
}

TEST_F(AddonCommands, AnEmptyVerifiedListClearsManagedJarsButWritesNoState) {
    // An empty list that verified is an answer, unlike a list that could not be fetched: it says
    // that no managed jar belongs here.
    offer({});
    AddonsState state;
    state.entries.emplace_back("gone", recorded("gone", {{"g.jar", 1, ""}}));
    write_state(state);
    const std::string before = zm_test::read_file(state_file());
    // The first two carry the managed prefix and go, whether recorded (g.jar) or not (other.jar).
    // The last two lack it and stay, zm_sync.jar included.
    for (const char* name : {"zm_addon_g.jar", "zm_addon_other.jar", "zm_sync.jar", "own.jar"}) {
        zm_test::write_file(mods() / name, "x");
    }

    EXPECT_TRUE(list().empty());

    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"zm_sync.jar", "own.jar"}));
    // The "gone" entry stays in the file although the listing no longer shows it.
    EXPECT_EQ(zm_test::read_file(state_file()), before);
}

TEST_F(AddonCommands, ListingAdoptsPlainJarsOnlyWhileTheGameIsNotRunning) {
    offer(demo::demo_addons());
    // The minimap jar exists under its plain name alone and can be adopted by renaming. The iris
    // jar exists under both names, with different contents to show which one survives.
    zm_test::write_file(mods() / "minimap-demo.jar", "old");
    zm_test::write_file(mods() / "iris-demo.jar", "plain");
    zm_test::write_file(mods() / "zm_addon_iris-demo.jar", "managed");

    // Sets the running flag directly instead of launching a game. While it is true, the listing
    // must not rename jars that the game may have open.
    core_->game()->run->running->store(true);
    list();
    EXPECT_TRUE(fs::exists(mods() / "minimap-demo.jar"));
    EXPECT_FALSE(fs::exists(mods() / "zm_addon_minimap-demo.jar"));

    core_->game()->run->running->store(false);
    list();
    // Where a managed jar is already there, the plain one is neither renamed over it nor deleted.
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"zm_addon_minimap-demo.jar", "iris-demo.jar",
                                                       "zm_addon_iris-demo.jar"}));
    EXPECT_EQ(zm_test::read_file(mods() / "zm_addon_iris-demo.jar"), "managed");
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[IPC] Migrated addon to zm_addon_: minimap-demo.jar")
                  .size(),
              1u);
}

TEST_F(AddonCommands, ListingRewritesTheStateOnlyWhenAListedRecordChanged) {
    offer(demo::demo_addons());
    AddonsState unlisted;
    unlisted.entries.emplace_back("gone", recorded("gone"));
    write_state(unlisted);
    const std::string before = zm_test::read_file(state_file());

    auto items = list();
    ASSERT_EQ(items.size(), 3u);
    // An entry the list does not know is neither shown nor counted as installed, and on its own it
    // is no reason to rewrite the file.
    for (const auto& item : items) EXPECT_FALSE(item.installed);
    EXPECT_EQ(zm_test::read_file(state_file()), before);

    AddonsState installed = unlisted;
    // This record differs from the list in its name, file name, size and digest, so the listing
    // has to refresh it.
    installed.entries.emplace_back("minimap", recorded("minimap", {{"old-name.jar", 1, "x"}}));
    write_state(installed);
    items = list();

    // Once a listed record forces a rewrite, the unlisted "gone" entry is dropped along with it.
    EXPECT_EQ(state_keys(), std::vector<std::string>{"minimap"});
    const auto record = read_state().entries[0].second;
    EXPECT_EQ(record.name, "Миникарта");
    EXPECT_EQ(record.files[0].file_name, "minimap-demo.jar");
    EXPECT_EQ(items[1].slug, "minimap");
    EXPECT_TRUE(items[1].installed);
    EXPECT_FALSE(items[1].local_only);
    EXPECT_EQ(items[1].author, "Zelmora");
    EXPECT_EQ(items[1].tags, (std::vector<std::string>{"интерфейс", "карта"}));
    // The listed size, 16 × 1024 = 16384 bytes, has replaced the recorded 1.
    EXPECT_EQ(items[1].files[0].size, 16u * 1024);
}

TEST_F(AddonCommands, RemovalKeepsJarsAnotherInstalledAddonUses) {
    offer(demo::demo_addons());
    // The two add-ons share sodium-demo.jar; iris-demo.jar belongs to "shaders" and the jar with
    // the Cyrillic name to "performance".
    ASSERT_TRUE(install("shaders").has_value());
    ASSERT_TRUE(install("performance").has_value());
    zm_test::write_file(mods() / "iris-demo.jar", "a plain copy goes too");
    auto& log = zm_test::LogCapture::instance();

    ASSERT_TRUE(remove("shaders").has_value());
    EXPECT_EQ(names_in(mods()),
              (std::set<std::string>{"zm_addon_sodium-demo.jar", "zm_addon_лучший мод.jar"}));
    EXPECT_EQ(log.wait_for("[IPC] Addon file kept (shared with another installed addon): "
                           "sodium-demo.jar")
                  .size(),
              1u);
    // One line for the file, although both its managed and its plain copy were removed.
    EXPECT_EQ(log.wait_for("[IPC] Addon file removed: iris-demo.jar").size(), 1u);
    EXPECT_EQ(state_keys(), std::vector<std::string>{"performance"});

    // No installed add-on uses the shared jar any more, so this time it goes too.
    ASSERT_TRUE(remove("performance").has_value());
    EXPECT_TRUE(names_in(mods()).empty());
    EXPECT_TRUE(state_keys().empty());

    // Neither installed nor listed: nothing to do, and the state is written as it was.
    ASSERT_TRUE(remove("unknown").has_value());
    EXPECT_EQ(zm_test::read_file(state_file()), zm_addons::state::state_text({}));
}

TEST_F(AddonCommands, RemovalStopsAtAFileItCannotDelete) {
    offer(demo::demo_addons());
    AddonsState state;
    state.entries.emplace_back("x", recorded("x", {{"dir.jar", 1, ""}, {"later.jar", 1, ""}}));
    write_state(state);
    const std::string before = zm_test::read_file(state_file());
    // A directory with something inside stands where the jar should be, so deleting it as a file
    // fails.
    fs::create_directories(mods() / "zm_addon_dir.jar" / "inside");
    zm_test::write_file(mods() / "zm_addon_later.jar", "x");

    const auto result = remove("x");

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().kind.is(CommandErrorCode::Network));
    EXPECT_NE(result.error().display.find("unlink '"), std::string::npos);
    EXPECT_NE(result.error().display.find("zm_addon_dir.jar"), std::string::npos);
    // The record is kept whole and the second file is not touched, so the add-on still counts as
    // installed and its files remain known for another attempt.
    EXPECT_EQ(zm_test::read_file(state_file()), before);
    EXPECT_TRUE(fs::exists(mods() / "zm_addon_later.jar"));
}

TEST_F(AddonCommands, RemovalSkipsDanglingLinksAndAsksTheListForUnrecordedFiles) {
    offer(demo::demo_addons());
    AddonsState state;
    // With no files on record, the removal has to learn from the signed list which jar belongs to
    // the add-on.
    state.entries.emplace_back("minimap", recorded("minimap"));  // recorded without files
    state.entries.emplace_back("x", recorded("x", {{"link.jar", 1, ""}}));
    write_state(state);
    zm_test::write_file(mods() / "zm_addon_minimap-demo.jar", "x");
    // An existence check that follows links reports a dangling link as missing, so the removal
    // passes over it and still drops the entry.
    fs::create_symlink(mods() / "nowhere", mods() / "zm_addon_link.jar");

    ASSERT_TRUE(remove("minimap").has_value());
    ASSERT_TRUE(remove("x").has_value());

    EXPECT_FALSE(fs::exists(mods() / "zm_addon_minimap-demo.jar"));
    // fs::exists would be false here whether or not the link remained, so the link itself is
    // tested.
    EXPECT_TRUE(fs::is_symlink(mods() / "zm_addon_link.jar"));
    EXPECT_TRUE(state_keys().empty());
}

// Checks the translation of add-on errors by itself, without a core or a server. An empty message
// falls back to a general text, while an empty file name keeps its sentence with nothing after the
// colon.
TEST(AddonCommandErrors, KindsOfEachCase) {
    using zm_addons::AddonError;
    const CommandError cancelled = to_command_error(AddonError{AddonError::Cancelled{}});
    EXPECT_TRUE(cancelled.kind.is(CommandErrorCode::Cancelled));
    EXPECT_EQ(cancelled.message, "Cancelled");
    EXPECT_EQ(cancelled.display, "Cancelled");
    const CommandError empty_name = to_command_error(AddonError{AddonError::InvalidFileName{""}});
    EXPECT_TRUE(empty_name.kind.is(CommandErrorCode::InvalidInput));
    EXPECT_EQ(empty_name.display, "Некорректное имя файла аддона: ");
    const CommandError message = to_command_error(AddonError{AddonError::Message{""}});
    EXPECT_TRUE(message.kind.is(CommandErrorCode::Network));
    EXPECT_EQ(message.display, "Неизвестная ошибка");
}

}  // namespace
}  // namespace zm_core

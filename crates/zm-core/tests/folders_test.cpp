/*
 * Checks which folders may hold the game and what happens when the player changes or resets that
 * choice. The first tests call the path functions directly, with the environment set through
 * ScopedEnv because the folder lists are read from it. The later ones run the change, reset and
 * picker tasks on a started core and then look at the settings file, the log and the folders. A
 * change carries files over, then rewrites the settings and deletes the old folder last and only
 * on request, so a failure on the way leaves the old folder in force.
 */
#include "folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "core_test_config.h"
#include "scoped_env.h"
#include "settings.h"
#include "zm_rt/block_on.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"
#include "zm_test/undeletable.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
using folders::path_key;
using folders::validate_game_dir;
using testing::ScopedEnv;

// The list is built while HOME has the given value and is returned by value, so it stays as it was
// after env is gone. Passing nullopt gives the list for a user without a home folder.
std::vector<std::string> system_dirs_with_home(const std::optional<std::string>& home) {
    ScopedEnv env;
    env.set("HOME", home);
    return folders::forbidden_game_dirs();
}

TEST(FoldersTest, ListsFollowTheEnvironment) {
    ScopedEnv env;
    env.set("HOME", "/Users/player");
    // An empty variable counts as unset: user_root_dirs below lists the folders from HOME and
    // LOCALAPPDATA and no empty entry for this one.
    env.set("APPDATA", "");
    env.set("LOCALAPPDATA", "/data/local");
    const auto forbidden = folders::forbidden_game_dirs();
    // The home folder comes first, followed by 14 fixed folders. Without HOME the list therefore
    // shrinks from 15 entries to 14 and nothing takes the free place.
    ASSERT_EQ(forbidden.size(), 15u);
    EXPECT_EQ(forbidden.front(), "/Users/player");
    EXPECT_EQ(forbidden[1], "/bin");
    EXPECT_EQ(forbidden.back(), "/Applications");
    EXPECT_EQ(folders::user_root_dirs(),
              (std::vector<std::string>{"/Users/player", "/data/local"}));

    env.set("HOME", std::nullopt);
    EXPECT_EQ(folders::forbidden_game_dirs().size(), 14u);
    EXPECT_EQ(folders::user_root_dirs(), (std::vector<std::string>{"/data/local"}));
    EXPECT_FALSE(folders::home_dir());
}

TEST(FoldersTest, PathKeysAreAbsoluteTrimmedAndLowerCase) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string path;
        std::string key;
    };
    // Keys are compared as text, so different spellings of one folder must give the same key.
    // Trailing slashes and backslashes go, dot segments are resolved, letters outside ASCII are
    // lowered too and an invalid byte becomes U+FFFD. For example /a/./b/../C loses b to the
    // double dot and ends as /a/c, while the root loses its only slash and becomes the empty key.
    const std::vector<Case> cases = {
        {"/Users/Player/Game/", "/users/player/game"},
        {"/usr//", "/usr"},
        {"/usr\\", "/usr"},
        {"/", ""},
        {"/tmp/..", ""},
        {"/a/./b/../C", "/a/c"},
        {"/Игры/ЗЕЛЬМОРА", "/игры/зельмора"},
        {"/STRASSE/İ", "/strasse/i\xcc\x87"},  // full mapping: İ becomes i + dot above
        {"/bad\xff", "/bad\xef\xbf\xbd"},
        {"games/zm", path_key(cwd) + "/games/zm"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_key(c.path), c.key) << c.path;

    // The test for being inside has to respect the separator: /usrlocal begins with /usr but lies
    // beside it. A folder is not inside itself, and the empty key of the root counts as the parent
    // of /usr.
    EXPECT_TRUE(folders::is_strictly_inside("/usr/local", "/usr"));
    EXPECT_FALSE(folders::is_strictly_inside("/usrlocal", "/usr"));
    EXPECT_FALSE(folders::is_strictly_inside("/usr", "/usr"));
    EXPECT_TRUE(folders::is_strictly_inside("/usr", ""));
}

TEST(FoldersTest, ValidationRefusesUnsafeFoldersWithTheirTexts) {
    const auto with_home = system_dirs_with_home("/Users/player");
    const auto without_home = system_dirs_with_home(std::nullopt);
    // A user root is forbidden itself but open below: /Users/player is refused while
    // /Users/player/Games/zm is accepted. For other entries, such as /usr, the folders inside are
    // refused as well.
    const std::vector<std::string> roots = {"/Users/player"};
    // home picks the forbidden list, with or without the home folder; roots stays the same for
    // both.
    struct Case {
        std::string path;
        bool home;
        std::string refusal;  // empty: accepted
    };
    // Spaces alone count as an empty path, but a leading space is not trimmed, so "
    // /Users/player/game" is refused as relative. The path is resolved before it is judged:
    // /tmp/.. is the root and /opt/../etc/game falls under /etc. /Users is not in the list, yet it
    // contains /Users/player, which gives it the other text.
    const std::vector<Case> cases = {
        {"", true, "Пустой путь к папке игры"},
        {"   ", true, "Пустой путь к папке игры"},
        {" /Users/player/game", true, "Путь к папке игры должен быть абсолютным"},
        {"games/zm", true, "Путь к папке игры должен быть абсолютным"},
        {"/", true, "Нельзя использовать корень диска в качестве папки игры"},
        {"//", true, "Нельзя использовать корень диска в качестве папки игры"},
        {"/tmp/..", true, "Нельзя использовать корень диска в качестве папки игры"},
        {"/usr/local/games", true, "Недопустимая директория: /usr"},
        {"/USR/Local", true, "Недопустимая директория: /usr"},
        {"/usr/", true, "Недопустимая директория: /usr"},
        {"/opt/../etc/game", true, "Недопустимая директория: /etc"},
        {"/Users/player", true, "Недопустимая директория: /Users/player"},
        {"/Users/player/", true, "Недопустимая директория: /Users/player"},
        {"/Users", true, "Директория содержит системные файлы: /Users/player"},
        {"/Users/player/Games/zm", true, ""},
        {"/Volumes/Disk/Game", true, ""},
        {"/opt/game", true, ""},
        {"/private/var/tmp/game", true, ""},
        {"/Users/player/game", false, ""},
        {"/Library/Game", false, "Недопустимая директория: /Library"},
    };
    for (const auto& c : cases) {
        auto result = validate_game_dir(c.path, c.home ? with_home : without_home, roots);
        if (c.refusal.empty()) {
            EXPECT_TRUE(result) << c.path << ": " << result.error();
        } else {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error(), c.refusal) << c.path;
        }
    }
    // Inside a forbidden folder that is not a user root.
    EXPECT_EQ(validate_game_dir("/Users/player/game", with_home, {}).error(),
              "Недопустимая директория: /Users/player");
    // With both lists empty even /usr passes, so these refusals come from the lists handed in and
    // not from names built into the function.
    EXPECT_TRUE(validate_game_dir("/usr", {}, {}));
}

// A core on a temporary home, with HOME pointing there so that folders under
// it are acceptable game folders.
class GameDirCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        // Set before the core starts, so that it never sees the real home. The two variables below
        // are unset because the machine's own values would add further user roots.
        env_.set("HOME", home_.path().string());
        env_.set("APPDATA", std::nullopt);
        env_.set("LOCALAPPDATA", std::nullopt);
        CoreConfig config = testing::test_core_config(home_.path());
        auto started = Core::start(config);
        ASSERT_TRUE(started) << started.error();
        core_ = *started;
        state_ = core_->settings();
        dirs_ = core_->state()->dirs;
    }

    // The fixture's reference to the settings service is let go before the core stops, so it does
    // not keep the service alive beyond the core.
    void TearDown() override {
        state_.reset();
        core_->stop();
        core_.reset();
    }

    // Runs the task on the core's executor and blocks until it ends, which is why the lambda may
    // capture by reference. The trailing value() takes off the wrapper of block_on; a refusal by
    // the command itself stays in the returned expected.
    std::expected<std::string, CommandError> change(const fs::path& path, bool delete_old) {
        return zm_rt::block_on(
                   core_->executor(),
                   [&] { return change_game_dir_task(state_, dirs_, path.string(), delete_old); })
            .value();
    }
    // Has three outcomes: an error, the custom folder that was given up, or nullopt when there was
    // none.
    std::expected<std::optional<std::string>, CommandError> reset() {
        return zm_rt::block_on(core_->executor(), [&] { return reset_game_dir_task(state_); })
            .value();
    }
    FileDialogOptions picker() {
        return zm_rt::block_on(core_->executor(),
                               [&] { return game_dir_picker_options_task(state_); })
            .value();
    }
    std::string settings_text() { return zm_test::read_file(state_->settings_path); }
    void write_settings(const std::string& text) {
        fs::create_directories(state_->settings_path.parent_path());
        zm_test::write_file(state_->settings_path, text);
    }

    zm_test::TempDir home_;
    // Lives as long as the fixture, so HOME keeps its value through the whole test and not just
    // through SetUp.
    ScopedEnv env_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<SettingsService> state_;
    zm_paths::AppDirs dirs_;
};

TEST_F(GameDirCommandsTest, ChangeCreatesTheFolderAndRewritesOnlyGameDir) {
    write_settings(R"({"ram": 2048, "gameDir": "/old", "custom": [1, 2]})");
    const fs::path target = home_ / "Games" / "new zm";
    auto changed = change(target, false);
    ASSERT_TRUE(changed) << changed.error().display;
    // The answer is the folder that was left. That is the default and not "/old", because
    // write_settings changed the file after the core had started and the service still had the
    // default in force.
    EXPECT_EQ(*changed, state_->default_game_dir.string());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(state_->game_dir(), target);
    const auto saved = settings::load_settings_json(state_->settings_path);
    // Both sides are ordered JSON, so the dumps compare the order of the keys as well as their
    // values: gameDir is replaced in its place between ram and custom.
    EXPECT_EQ(saved.dump(),
              nlohmann::ordered_json::parse(R"({"ram": 2048, "gameDir": ")" + target.string() +
                                            R"(", "custom": [1, 2]})")
                  .dump());
    EXPECT_EQ(picker().start_folder, target.string());

    // The same folder spelled differently is refused.
    auto same = change(home_.path().string() + "/GAMES/new zm/", false);
    ASSERT_FALSE(same);
    EXPECT_TRUE(same.error().kind.is(CommandErrorCode::InvalidInput));
    EXPECT_EQ(same.error().display, "Новая папка совпадает со старой");

    // Back to the default: the custom folder is returned, the key is gone, the rest stays.
    EXPECT_EQ(reset().value_or(std::optional<std::string>("failed")),
              std::optional<std::string>(target.string()));
    EXPECT_EQ(state_->game_dir(), state_->default_game_dir);
    const auto after = settings::load_settings_json(state_->settings_path);
    EXPECT_FALSE(after.contains("gameDir"));
    EXPECT_EQ(after.dump(), R"({"ram":2048,"custom":[1,2]})");
    // A failed reset would yield the text "failed" here, which differs from the expected nullopt
    // and so cannot pass for "nothing to reset".
    EXPECT_EQ(reset().value_or(std::optional<std::string>("failed")), std::optional<std::string>())
        << "the default was already in force";
    EXPECT_EQ(picker().start_folder, state_->default_game_dir.string());
}

// A reset whose settings file cannot be written fails and keeps the custom
// folder: clearing it anyway would bring the old folder back at the next start.
TEST_F(GameDirCommandsTest, AResetThatCannotWriteKeepsTheCustomFolder) {
    const fs::path target = home_ / "Games" / "zm";
    ASSERT_TRUE(change(target, false));
    // Kept to show that the failed write leaves the settings file exactly as it was.
    const std::string before = settings_text();
    // A folder where the temporary file goes stops the write, also for root.
    fs::create_directories(fs::path(state_->settings_path.string() + ".tmp") / "blocker");

    auto failed = reset();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().kind.is(CommandErrorCode::AccessDenied));
    EXPECT_NE(failed.error().display.find(".tmp"), std::string::npos) << failed.error().display;
    EXPECT_EQ(state_->game_dir(), target);
    EXPECT_EQ(settings_text(), before);
    EXPECT_FALSE(
        zm_test::LogCapture::instance().wait_for("[IPC] Failed to save settings: ").empty());

    // With the obstacle gone the same reset succeeds and still returns the custom folder, so the
    // failed attempt has used nothing up.
    fs::remove_all(state_->settings_path.string() + ".tmp");
    EXPECT_EQ(reset().value_or(std::optional<std::string>("failed")),
              std::optional<std::string>(target.string()));
    EXPECT_EQ(state_->game_dir(), state_->default_game_dir);
}

TEST_F(GameDirCommandsTest, RefusalsLeaveEverythingUntouched) {
    // Each path is tried with delete_old set, the case in which a refusal that came too late would
    // do the most harm.
    for (const std::string path : {"", "games/zm", "/", "/usr/local/zm"}) {
        auto refused = change(path, true);
        ASSERT_FALSE(refused) << path;
        EXPECT_TRUE(refused.error().kind.is(CommandErrorCode::InvalidInput));
    }
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[IPC] Rejected change-game-dir to unsafe path /usr/local/zm: "
                            "Недопустимая директория: /usr")
                  .size(),
              1u);
    // There is no override in memory and no settings file on disk, so the refusal comes before
    // anything is stored.
    EXPECT_FALSE(state_->game_dir_override());
    EXPECT_FALSE(fs::exists(state_->settings_path));
}

TEST_F(GameDirCommandsTest, ModsAndResourcePacksComeAlongWithoutOverwriting) {
    const fs::path old_dir = state_->default_game_dir;
    zm_test::put_file(old_dir / "mods" / "a.jar", "old a");
    zm_test::put_file(old_dir / "mods" / "b.jar", "old b");
    zm_test::put_file(old_dir / "mods" / "sub" / "c.jar", "old c");
    zm_test::put_file(old_dir / "resourcepacks" / "pack.zip", "pack");
    zm_test::put_file(old_dir / "libraries" / "lib.jar", "lib");
    const fs::path target = home_ / "elsewhere";
    // The same name exists on both sides with different text, which makes an overwrite visible:
    // the new folder's "new b" has to survive the copying.
    zm_test::put_file(target / "mods" / "b.jar", "new b");

    ASSERT_TRUE(change(target, false));
    EXPECT_EQ(zm_test::read_file(target / "mods" / "a.jar"), "old a");
    EXPECT_EQ(zm_test::read_file(target / "mods" / "b.jar"), "new b");
    EXPECT_EQ(zm_test::read_file(target / "mods" / "sub" / "c.jar"), "old c");
    EXPECT_EQ(zm_test::read_file(target / "resourcepacks" / "pack.zip"), "pack");
    EXPECT_FALSE(fs::exists(target / "libraries")) << "game files are synchronised, not copied";
    EXPECT_TRUE(fs::exists(old_dir / "mods" / "a.jar"))
        << "without delete_old the old folder stays";

    // Moving on with delete_old: content carried again, old folder gone.
    const fs::path third = home_ / "third";
    ASSERT_TRUE(change(third, true));
    // Mods and resource packs were all that target held, so nothing is left once they are removed
    // and the folder itself goes too. A chosen folder with other files in it stays, as
    // AChosenFolderLosesOnlyWhatTheLauncherPutThere shows.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(zm_test::read_file(third / "mods" / "a.jar"), "old a");
    // This is the text that target kept in the first change, so it is the content of the folder
    // just left that travels on.
    EXPECT_EQ(zm_test::read_file(third / "mods" / "b.jar"), "new b");
    EXPECT_EQ(zm_test::read_file(third / "resourcepacks" / "pack.zip"), "pack");
}

// The default folder goes whole when it is left: everything in it that is not
// the launcher's own comes along first, without replacing what the new folder has.
TEST_F(GameDirCommandsTest, LeavingTheDefaultFolderTakesThePlayersFilesAlong) {
    const fs::path old_dir = state_->default_game_dir;
    zm_test::put_file(old_dir / "saves" / "World" / "level.dat", "world");
    zm_test::put_file(old_dir / "saves" / "World" / "region" / "r.0.0.mca", "region");
    zm_test::put_file(old_dir / "screenshots" / "2024-01-01.png", "shot");
    zm_test::put_file(old_dir / "options.txt", "old options");
    zm_test::put_file(old_dir / "servers.dat", "servers");
    zm_test::put_file(old_dir / "mods" / "a.jar", "a");
    zm_test::put_file(old_dir / "resourcepacks" / "pack.zip", "pack");
    // config and .game_version stand for the launcher's own files. They are not carried over and
    // disappear with the old folder, while the saves, screenshots and other files above must all
    // arrive.
    zm_test::put_file(old_dir / "config" / "zm.cfg", "launcher's");
    zm_test::put_file(old_dir / ".game_version", "1.21");
    const fs::path target = home_ / "Games" / "zm";
    // On a clash of names the file already in the new folder stays, so "old options" must not
    // replace this text.
    zm_test::put_file(target / "options.txt", "new options");

    auto changed = change(target, true);
    ASSERT_TRUE(changed) << changed.error().display;
    EXPECT_FALSE(fs::exists(old_dir));
    EXPECT_EQ(zm_test::read_file(target / "saves" / "World" / "level.dat"), "world");
    EXPECT_EQ(zm_test::read_file(target / "saves" / "World" / "region" / "r.0.0.mca"), "region");
    EXPECT_EQ(zm_test::read_file(target / "screenshots" / "2024-01-01.png"), "shot");
    EXPECT_EQ(zm_test::read_file(target / "options.txt"), "new options");
    EXPECT_EQ(zm_test::read_file(target / "servers.dat"), "servers");
    EXPECT_EQ(zm_test::read_file(target / "mods" / "a.jar"), "a");
    EXPECT_EQ(zm_test::read_file(target / "resourcepacks" / "pack.zip"), "pack");
    EXPECT_FALSE(fs::exists(target / "config"));
    EXPECT_FALSE(fs::exists(target / ".game_version"));
}

TEST_F(GameDirCommandsTest, AFailedCarryOverKeepsTheOldFolderInForce) {
    const fs::path old_dir = state_->default_game_dir;
    zm_test::put_file(old_dir / "saves" / "World" / "level.dat", "world");
    const fs::path target = home_ / "Games" / "zm";
    fs::create_directories(target / "saves");
    // The guard keeps anything from being put into the new saves folder, so carrying World over
    // fails. It has to stay in scope until change has returned. An empty guard means the
    // protection could not be set up, and then there is nothing to test.
    const auto guard = zm_test::make_undeletable(target / "saves");
    if (!guard) GTEST_SKIP() << "this machine cannot protect a folder from its user";

    auto failed = change(target, true);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().kind.is(CommandErrorCode::AccessDenied));
    EXPECT_EQ(zm_test::read_file(old_dir / "saves" / "World" / "level.dat"), "world");
    EXPECT_EQ(state_->game_dir(), old_dir);
    // The empty setting shows that the file was not rewritten: the carry-over comes first, so its
    // failure ends the change before the settings and the deletion are reached.
    EXPECT_EQ(settings::read_game_dir_setting(state_->settings_path), "");
}

TEST_F(GameDirCommandsTest, ANewFolderInsideTheOldOneIsRefusedOnlyWhenDeleting) {
    const fs::path old_dir = state_->default_game_dir;
    zm_test::put_file(old_dir / "mods" / "a.jar", "a");
    const fs::path inner = old_dir / "versions" / "inner";
    // inner lies below old_dir, so deleting the old folder would take the new one along with
    // everything just copied into it.
    auto refused = change(inner, true);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().kind.is(CommandErrorCode::InvalidInput));
    // The refusal also comes before the target is created, so no empty folder is left behind.
    EXPECT_FALSE(fs::exists(inner));
    EXPECT_EQ(state_->game_dir(), old_dir);

    // Without the deletion the nesting does no harm: the mod is copied inwards and the original
    // stays where it was.
    ASSERT_TRUE(change(inner, false));
    EXPECT_EQ(zm_test::read_file(inner / "mods" / "a.jar"), "a");
    EXPECT_EQ(zm_test::read_file(old_dir / "mods" / "a.jar"), "a");

    // An old folder that does not exist any more is simply skipped.
    fs::remove_all(inner);
    ASSERT_TRUE(change(home_ / "next", true));
    EXPECT_EQ(state_->game_dir(), home_ / "next");
}

TEST_F(GameDirCommandsTest, AChosenFolderLosesOnlyWhatTheLauncherPutThere) {
    const fs::path chosen = home_ / "Documents";
    zm_test::put_file(chosen / "mods" / "zm_core.jar", "core");
    zm_test::put_file(chosen / "config" / "zm.cfg", "cfg");
    zm_test::put_file(chosen / ".manifest_timestamp", "1");
    zm_test::put_file(chosen / "Thesis.docx", "the player's own");
    // Makes Documents the game folder while the files above are already in it. The next change
    // leaves it again and asks for the deletion.
    ASSERT_TRUE(change(chosen, false));

    ASSERT_TRUE(change(home_ / "Games" / "zm", true));
    EXPECT_EQ(zm_test::read_file(home_ / "Games" / "zm" / "mods" / "zm_core.jar"), "core");
    // A chosen folder may hold things that have nothing to do with the game, so it is not deleted
    // whole like the default one. Here mods, config and .manifest_timestamp go, and the thesis
    // stays with its folder.
    EXPECT_EQ(zm_test::read_file(chosen / "Thesis.docx"), "the player's own");
    EXPECT_FALSE(fs::exists(chosen / "mods"));
    EXPECT_FALSE(fs::exists(chosen / "config"));
    EXPECT_FALSE(fs::exists(chosen / ".manifest_timestamp"));
}

TEST_F(GameDirCommandsTest, AFailedSettingsWriteLeavesTheOldFolderInForce) {
    const fs::path old_dir = state_->default_game_dir;
    zm_test::put_file(old_dir / "mods" / "a.jar", "a");
    // A folder where the settings file must go: the rewrite fails.
    fs::create_directories(state_->settings_path / "blocked");
    // delete_old is set, so the mod that survives below shows that the deletion waits for the
    // settings to be written. In the other order a failed write would leave the settings pointing
    // at a folder that is gone.
    auto failed = change(home_ / "new", true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(state_->game_dir(), old_dir);
    EXPECT_EQ(zm_test::read_file(old_dir / "mods" / "a.jar"), "a");
}

TEST_F(GameDirCommandsTest, AnOldFolderHoldingTheLaunchersFilesIsNeverDeleted) {
    const fs::path data_dir = dirs_.data_dir;
    zm_test::put_file(data_dir / ".microsoft_auth.json", "accounts");
    // The data directory is accepted as a game folder; the protection takes hold when it is left.
    // The change after this one asks for the deletion and succeeds, yet the accounts file is still
    // there.
    ASSERT_TRUE(change(data_dir, false));
    ASSERT_TRUE(change(home_ / "away", true));
    EXPECT_EQ(zm_test::read_file(data_dir / ".microsoft_auth.json"), "accounts");
    EXPECT_EQ(state_->game_dir(), home_ / "away");
}

TEST_F(GameDirCommandsTest, UnusableSettingsAreKeptBeforeTheRewrite) {
    write_settings("{not json");
    ASSERT_TRUE(change(home_ / "g", false));
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(state_->settings_path.parent_path())) {
        const std::string name = entry.path().filename().string();
        // The name goes on after this prefix, so the copy has to be looked for in the directory
        // and cannot be opened by a fixed name.
        if (name.starts_with("settings.json.bad-")) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(zm_test::read_file(state_->settings_path.parent_path() / kept[0]), "{not json");
    // The rewrite goes ahead although the old text could not be parsed, and the new file holds the
    // chosen folder.
    EXPECT_EQ(settings::read_game_dir_setting(state_->settings_path), (home_ / "g").string());
}

}  // namespace
}  // namespace zm_core

/*
 * Covers finding the installed application, probing whether it can be replaced, and the install
 * step of each platform. UpdateEnvironment carries the executable path, pid, variables and tools,
 * so the tests can point these into a temporary tree. On macOS a script is written and started, on
 * Linux the AppImage file is replaced and started, and on Windows the installer is started
 * directly. The programs started are small shell scripts that record how they were called; they
 * run on their own, so the tests wait for their output file before reading it.
 */
#include "zm_selfupdate/install.h"

#include <gtest/gtest.h>

#include "update_test_support.h"
#include "zm_selfupdate/appimage.h"

namespace zm_selfupdate {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A bundle counts when the executable lies in Contents/MacOS under a folder ending in ".app", in
// lower case and with a name before it. The folder's own name is kept, so "Other Name.app" is
// updated in place. "/VolumesX" shows that /Volumes is matched as a whole path component, not as a
// text prefix.
TEST(LocateAppBundle, FindsTheBundleOrFallsBackToApplications) {
    const fs::path fallback = "/Applications/Zelmora Launcher.app";
    const std::pair<const char*, fs::path> cases[] = {
        {"/Applications/Zelmora Launcher.app/Contents/MacOS/zelmora-launcher",
         "/Applications/Zelmora Launcher.app"},
        {"/Users/me/Apps/Zelmora Launcher.app/Contents/MacOS/zelmora-launcher",
         "/Users/me/Apps/Zelmora Launcher.app"},
        {"/Users/me/Other Name.app/Contents/MacOS/x", "/Users/me/Other Name.app"},
        {"/VolumesX/Zelmora Launcher.app/Contents/MacOS/x", "/VolumesX/Zelmora Launcher.app"},
        // Run from a disk image or a translocated copy: install where it belongs.
        {"/Volumes/Zelmora/Zelmora Launcher.app/Contents/MacOS/x", fallback},
        {"/private/var/folders/ab/T/AppTranslocation/1234/d/Zelmora Launcher.app/Contents/MacOS/x",
         fallback},
        // Not inside a bundle.
        {"/usr/local/bin/zelmora-launcher", fallback},
        {"zelmora-launcher", fallback},
        {"/Users/me/Zelmora.app/MacOS/x", fallback},
        {"/Users/me/Zelmora.app/Contents/Resources/x", fallback},
        {"Contents/MacOS/x", fallback},
        {"/Contents/MacOS/x", fallback},
        {"/Users/me/Zelmora.bundle/Contents/MacOS/x", fallback},
        {"/Users/me/Zelmora.APP/Contents/MacOS/x", fallback},
        {"/Users/me/.app/Contents/MacOS/x", fallback},
    };
    for (const auto& [executable, bundle] : cases) {
        EXPECT_EQ(locate_app_bundle(executable), bundle) << executable;
    }
    // The second argument replaces /Applications as the folder of the fallback.
    EXPECT_EQ(locate_app_bundle("/usr/bin/x", "/tmp/Apps"), "/tmp/Apps/Zelmora Launcher.app");
}

TEST(CurrentExecutable, IsThisProgram) {
    const auto executable = current_executable();
    ASSERT_TRUE(executable) << executable.error().text();
    EXPECT_TRUE(executable->is_absolute());
    // This is the name of the test binary, so renaming its build target breaks the check.
    EXPECT_EQ(executable->filename(), "zm_selfupdate_tests");
}

TEST(CheckCanUpdate, ProbesTheFolderTheBundleIsInstalledIn) {
    zm_test::TempDir root;
    const fs::path apps = root / "Apps";
    const fs::path installed = plant_bundle(apps / kBundleName, "old");
    // A file in place of the parent folder makes the probe fail even for root, whom mode bits
    // would not stop.
    put(root / "file", "a file, not a folder");

    // Without a failure_prefix the update must be allowed; with one, just the start of the message
    // is compared, as the text after the colon is not fixed here.
    struct Case {
        const char* name;
        fs::path executable;
        std::optional<std::string> failure_prefix;
    };
    const Case cases[] = {
        {"bundle in a writable folder", installed, std::nullopt},
        {"no bundle: the applications folder", root / "bin" / "zelmora-launcher", std::nullopt},
        {"folder that cannot hold files", root / "file" / kBundleName / "Contents/MacOS/x",
         "Нет прав на запись в " + (root / "file").string() + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateEnvironment environment;
        environment.executable = c.executable;
        environment.applications_dir = apps;

        const auto verdict = check_can_update(Platform::MacOs, environment);

        if (c.failure_prefix) {
            ASSERT_FALSE(verdict);
            EXPECT_EQ(verdict.error().kind(), UpdateError::Kind::Target);
            EXPECT_TRUE(verdict.error().text().starts_with(*c.failure_prefix))
                << verdict.error().text();
        } else {
            ASSERT_TRUE(verdict) << verdict.error().text();
            EXPECT_EQ(*verdict, TargetVerdict(TargetAllowed{}));
        }
        EXPECT_EQ(entries(apps), std::vector<std::string>{kBundleName}) << "the probe is removed";
    }
}

// A macOS installation in a temporary tree, with a stand-in for bash that
// records how it was started.
class InstallMacOsTest : public ::testing::Test {
  protected:
    InstallMacOsTest() {
        fs::create_directories(update_dir_);
        put(installer_, disk_image(1024));
        environment_.executable = plant_bundle(root_ / "Apps" / kBundleName, "old");
        environment_.pid = 4321;
        environment_.tools.bash = root_ / "bash";
        // Writes the argument count and the first argument, so a start with the script alone
        // leaves "1:" and the script's path. The update script itself is not run, so nothing waits
        // for pid 4321.
        put(environment_.tools.bash,
            "#!/bin/sh\necho \"$#:$1\" > " + zm_platform::shell_quote(started_) + "\n",
            fs::perms(0755));
    }

    // Must stay the first member: the paths below are built from it in declaration order.
    zm_test::TempDir root_;
    const fs::path update_dir_ = root_ / "tmp" / "zelmora-launcher-update-1";
    const fs::path installer_ = update_dir_ / "Zelmora-Launcher.dmg";
    const fs::path script_ = update_dir_ / kUpdateScriptName;
    const fs::path started_ = root_ / "started";
    UpdateEnvironment environment_;
};

TEST_F(InstallMacOsTest, WritesTheScriptAndStartsIt) {
    const auto quit_after = install_update(installer_, update_dir_, Platform::MacOs, environment_);

    ASSERT_TRUE(quit_after) << quit_after.error().text();
    EXPECT_EQ(*quit_after, 1000ms);
    // The expected script is rendered from the values listed here, so this checks which paths and
    // pid install_update fills in, not the script's wording.
    ScriptValues values;
    values.dmg = installer_;
    values.dest = root_ / "Apps" / kBundleName;
    values.temp_dir = update_dir_;
    values.script = script_;
    values.launcher_pid = 4321;
    EXPECT_EQ(zm_test::read_file(script_), render_update_script(values, environment_.tools));
    EXPECT_EQ(fs::status(script_).permissions(), fs::perms(0755));
    ASSERT_TRUE(wait_until([&] { return !zm_test::read_file(started_).empty(); }));
    EXPECT_EQ(zm_test::read_file(started_), "1:" + script_.string() + "\n");
}

TEST_F(InstallMacOsTest, RefusesAScriptPlaceItDidNotCreate) {
    const fs::path victim = root_ / "victim";
    put(victim, "victim");
    fs::create_symlink(victim, script_);

    const auto planted = install_update(installer_, update_dir_, Platform::MacOs, environment_);

    ASSERT_FALSE(planted);
    EXPECT_EQ(planted.error().kind(), UpdateError::Kind::Install);
    EXPECT_TRUE(planted.error().text().starts_with("EEXIST: ")) << planted.error().text();
    EXPECT_EQ(zm_test::read_file(victim), "victim");

    // A path the script's quoting would not name faithfully.
    const fs::path odd_dir = root_ / "tmp" / "\xFF";
    // The byte FF cannot occur in UTF-8. The path is refused before the script is created, so the
    // folder stays empty.
    fs::create_directories(odd_dir);
    const auto odd = install_update(installer_, odd_dir, Platform::MacOs, environment_);

    ASSERT_FALSE(odd);
    EXPECT_TRUE(odd.error().text().starts_with("Недопустимый путь для обновления: "))
        << odd.error().text();
    EXPECT_TRUE(entries(odd_dir).empty());
    // A process started by mistake would need a moment to create started_; without the pause the
    // next check could pass too early. It covers both calls above.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(started_));
}

TEST(CheckCanUpdate, AppImageTargetComesFromTheEnvironment) {
    zm_test::TempDir root;
    const fs::path appimage = root / "Zelmora.AppImage";
    put(appimage, "old", fs::perms(0755));
    fs::create_symlink(appimage, root / "link.AppImage");
    using Env = zm_platform::EnvPairs;
    // The last row repeats the key: the later empty value hides the valid path, so the result is
    // the same as for an empty variable.
    const std::pair<const char*, Env> outside[] = {
        {"unset", {}},
        {"empty", {{"APPIMAGE", ""}}},
        {"relative", {{"APPIMAGE", "Zelmora.AppImage"}}},
        {"missing", {{"APPIMAGE", (root / "gone.AppImage").string()}}},
        {"last value wins", {{"APPIMAGE", appimage.string()}, {"APPIMAGE", ""}}},
    };
    for (const auto& [name, env] : outside) {
        SCOPED_TRACE(name);
        UpdateEnvironment environment;
        environment.environment = env;
        // Refusal is an ordinary verdict here, unlike the unwritable folder on macOS, which is an
        // error; install_update reports the same refusal as an error.
        EXPECT_EQ(check_can_update(Platform::Linux, environment),
                  TargetVerdict(TargetRefused{kNotAnAppImage}));
        const auto installed = install_update(appimage, root.path(), Platform::Linux, environment);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().text(), kNotAnAppImage);
    }
    UpdateEnvironment environment;
    environment.environment = Env{{"APPIMAGE", (root / "link.AppImage").string()}};
    EXPECT_EQ(check_can_update(Platform::Linux, environment), TargetVerdict(TargetAllowed{}));
    // Resolving the link matters because replacing the path in APPIMAGE itself could swap the link
    // for a file and leave the real AppImage old.
    EXPECT_EQ(running_appimage(*environment.environment), appimage) << "the real path";
}

TEST(InstallUpdate, ReplacesTheAppImageAndStartsItWithoutTheOldMount) {
    zm_test::TempDir root;
    const fs::path appimage = root / "bin" / "Zelmora.AppImage";
    put(appimage, "old", fs::perms(0755));
    const fs::path update_dir = root / "zelmora-launcher-update-1";
    const fs::path installer = update_dir / "Zelmora.AppImage";
    // The args file is written before env, so the later wait for env also covers args.
    const std::string new_version = "#!/bin/sh\necho \"$@\" > " +
                                    zm_platform::shell_quote(root / "args") + "\nenv > " +
                                    zm_platform::shell_quote(root / "env") + "\n";
    // A file with mode 0600 cannot be executed, so the install has to set 0755 before the start.
    put(installer, new_version, fs::perms(0600));
    UpdateEnvironment environment;
    environment.pid = 1234;
    environment.environment = zm_platform::EnvPairs{
        {"APPIMAGE", appimage.string()},
        {"APPDIR", "/tmp/.mount_abc"},
        {"ARGV0", "Zelmora.AppImage"},
        {"OWD", "/home/me"},
        {"PATH", "/tmp/.mount_abc/usr/bin:/usr/bin:/tmp/.mount_abcdef/bin:/tmp/.mount_abc:/bin"},
        {"XDG_DATA_DIRS", "/tmp/.mount_abc/usr/share:/usr/share"},
        {"LD_PRELOAD", "/tmp/.mount_abc/lib/x.so"},
        {"LD_LIBRARY_PATH", "/tmp/.mount_abc/lib"},
        {"QT_PLUGIN_PATH", "/tmp/.mount_abc/plugins"},
        {"KEEP_ME", "1"},
    };

    const auto quit_after = install_update(installer, update_dir, Platform::Linux, environment);

    ASSERT_TRUE(quit_after) << quit_after.error().text();
    EXPECT_EQ(*quit_after, 1000ms);
    EXPECT_EQ(zm_test::read_file(appimage), new_version);
    EXPECT_EQ(fs::status(appimage).permissions(), fs::perms(0755));
    EXPECT_EQ(entries(root / "bin"), std::vector<std::string>{"Zelmora.AppImage"});
    // Here install_update removes the update directory itself; on macOS that is left to the
    // script, which still needs the disk image in it.
    EXPECT_FALSE(fs::exists(update_dir));
    ASSERT_TRUE(wait_until([&] { return !zm_test::read_file(root / "env").empty(); }));
    EXPECT_EQ(zm_test::read_file(root / "args"), "--wait-pid 1234\n");
    // The added newline lets the first variable match "\nNAME=" as well, and that form keeps a
    // name from matching the tail of a longer one.
    const std::string env = "\n" + zm_test::read_file(root / "env");
    // The entry inside the mount and the mount itself are dropped. /tmp/.mount_abcdef/bin stays
    // because it shares just the text /tmp/.mount_abc, not the whole component.
    EXPECT_NE(env.find("\nPATH=/usr/bin:/tmp/.mount_abcdef/bin:/bin\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nXDG_DATA_DIRS=/usr/share\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nKEEP_ME=1\n"), std::string::npos) << env;
    for (const char* gone : {"APPIMAGE", "APPDIR", "ARGV0", "OWD", "LD_PRELOAD", "LD_LIBRARY_PATH",
                             "QT_PLUGIN_PATH"}) {
        EXPECT_EQ(env.find(std::string("\n") + gone + "="), std::string::npos) << gone;
    }
}

TEST(AppImageChildEnvironment, KeepsPathWhenAppdirIsEmpty) {
    // An empty APPDIR is a prefix of every path, so filtering by it would empty PATH. PYTHONPATH
    // is dropped by name, as its value "x" points into no mount, and the empty APPDIR is passed
    // on.
    const zm_platform::EnvPairs env{{"APPDIR", ""}, {"PATH", "/usr/bin:/bin"}, {"PYTHONPATH", "x"}};
    EXPECT_EQ(appimage_child_environment(env),
              (zm_platform::EnvPairs{{"APPDIR", ""}, {"PATH", "/usr/bin:/bin"}}));
}

TEST(InstallUpdate, WindowsStartsTheInstallerItself) {
    zm_test::TempDir root;
    const fs::path installer = root / "setup.exe";
    // Despite its name the file is a shell script, which a POSIX host runs by its "#!" line.
    put(installer,
        "#!/bin/sh\necho \"started $#\" > " + zm_platform::shell_quote(root / "started") + "\n",
        fs::perms(0755));

    EXPECT_EQ(check_can_update(Platform::Windows), TargetVerdict(TargetAllowed{}));
    const auto quit_after = install_update(installer, root.path(), Platform::Windows);

    ASSERT_TRUE(quit_after) << quit_after.error().text();
    // Half the delay that macOS and Linux return.
    EXPECT_EQ(*quit_after, 500ms);
    ASSERT_TRUE(wait_until([&] { return !zm_test::read_file(root / "started").empty(); }));
    EXPECT_EQ(zm_test::read_file(root / "started"), "started 0\n");
}

}  // namespace
}  // namespace zm_selfupdate

#include "zm_sync/foreign_mods.h"

#include "stage_fixtures.h"
#include "zm_sync/pipeline.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(ForeignModsTest, UntilTheFirstStartOnlyManagedAndHiddenEntriesStay) {
    zm_test::TempDir dir;
    const fs::path data = dir / "data", mods = dir / "game/mods";
    fs::create_directories(data);
    fs::create_directories(mods / "extra/deep");
    fs::create_directories(mods / "zm_extra");
    fs::create_directories(dir / "elsewhere");
    zm_test::write_file(dir / "elsewhere/keep.jar", "k");
    for (const char* name : {"other.jar", "zm_core.jar", "zm_addon_map.jar", ".DS_Store",
                             "ZM_core.jar", "extra/deep/x.jar"}) {
        zm_test::write_file(mods / name, "x");
    }
    fs::create_symlink(dir / "elsewhere", mods / "linked");
    int reports = 0;
    ProgressSink sink = [&reports](SyncProgress progress) {
        EXPECT_EQ(progress.title, "Очистка папки mods от сторонних файлов...");
        ++reports;
    };

    zm_test::write_file(data / ".start_command", "{}");
    foreign_mods::remove_foreign_mods_blocking(data, dir / "game", sink);
    EXPECT_EQ(names_in(mods).size(), 8u);
    EXPECT_EQ(reports, 0);

    fs::remove(data / ".start_command");
    foreign_mods::remove_foreign_mods_blocking(data, dir / "game", sink);
    EXPECT_EQ(names_in(mods),
              (std::set<std::string>{"zm_core.jar", "zm_addon_map.jar", ".DS_Store", "zm_extra"}));
    EXPECT_EQ(zm_test::read_file(dir / "elsewhere/keep.jar"), "k");  // a link goes, not its target
    EXPECT_EQ(reports, 1);

    foreign_mods::remove_foreign_mods_blocking(data, dir / "game", sink);
    EXPECT_EQ(reports, 1);  // nothing foreign: no report
}

TEST(EarlyOverridesTest, OnlyAfterTheFirstStartAndAwayFromTheRewrittenFolders) {
    zm_test::TempDir dir;
    const fs::path data = dir / "Data";
    fs::create_directories(data);
    EXPECT_FALSE(pipeline::early_overrides_allowed(data, data / "game"));  // no start yet
    zm_test::write_file(data / ".start_command", "{}");
    struct Case {
        fs::path game;
        bool early;
    };
    const Case cases[] = {
        {data / "game", true},
        {data, false},  // holds the libraries folder
        {data / "libraries", false},
        {data.string() + "/LIBRARIES/", false},  // letter case and a trailing "/" do not count
        {data / "natives/inner", false},
        {data / "assets", false},
        {data / "libraries2", true},
        {dir / "elsewhere", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pipeline::early_overrides_allowed(data, c.game), c.early) << c.game;
    }
    EXPECT_EQ(pipeline::normalize_path("C:\\Users\\ÄRGER\\Game//"), "c:/users/ärger/game");
}

}  // namespace
}  // namespace zm_sync::testing

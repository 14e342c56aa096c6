/*
 * Runs two launcher command tasks to completion on a real runtime and checks what they hand back.
 * One takes the stored crash text out of a folder, deleting the file as it goes; the other builds
 * the options for a Java file picker. The fixture gives each test its own temporary folder and
 * runtime, and the tests plant files there before blocking on a task.
 */
#include "game_commands.h"

#include <gtest/gtest.h>

#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/temp_dir.h"
#include "zm_test/undeletable.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;

class GameCommands : public ::testing::Test {
  protected:
    // Unwraps the outer result of the task run, so tests compare only the optional text. A failed
    // run is recorded as a test failure and then reads as nullopt.
    std::optional<std::string> take() {
        auto taken = zm_rt::block_on(runtime_->executor(), take_last_crash_task(dir_.path()));
        EXPECT_TRUE(taken.has_value());
        return taken ? *taken : std::nullopt;
    }

    zm_test::TempDir dir_;
    std::unique_ptr<zm_rt::Runtime> runtime_ = std::move(*zm_rt::Runtime::create());
};

TEST_F(GameCommands, LastCrashIsHandedOutOnceWithBadBytesReplaced) {
    EXPECT_EQ(take(), std::nullopt);
    // The byte 0xff can never occur in UTF-8, so it comes back as the three bytes EF BF BD, the
    // encoding of U+FFFD.
    zm_test::write_file(dir_ / "last_crash.txt", "boom \xff end");
    EXPECT_EQ(take(), "boom \xEF\xBF\xBD end");
    EXPECT_FALSE(fs::exists(dir_ / "last_crash.txt"));
    EXPECT_EQ(take(), std::nullopt);
}

TEST_F(GameCommands, UndeletableLastCrashGivesNothingAndStays) {
    zm_test::write_file(dir_ / "last_crash.txt", "boom");
    auto guard = zm_test::Undeletable::protect(dir_.path());
    if (!guard) GTEST_SKIP() << "the folder cannot be protected here";
    // Text whose file cannot be removed is withheld, on the second call as well as the first.
    EXPECT_EQ(take(), std::nullopt);
    EXPECT_EQ(take(), std::nullopt);
    EXPECT_TRUE(fs::exists(dir_ / "last_crash.txt"));
}

TEST_F(GameCommands, JavaPickerOpensInTheBinOfAFolderHoldingJava) {
    fs::create_directories(dir_ / "game" / "mods");
    fs::create_directories(dir_ / "jdk" / "bin");
    zm_test::write_file(dir_ / "jdk" / "bin" / "java", "");
    fs::create_directories(dir_ / "only-link");
    // The only route to Java here is a directory symlink, and the expected nullopt shows that the
    // search does not go through it.
    fs::create_directory_symlink(dir_ / "jdk", dir_ / "only-link" / "linked");

    struct Case {
        fs::path data_dir;
        std::optional<fs::path> start;
    };
    const Case cases[] = {
        {dir_.path(), dir_ / "jdk" / "bin"},
        {dir_ / "only-link", std::nullopt},
        {dir_ / "missing", std::nullopt},
    };
    for (const Case& c : cases) {
        auto options = zm_rt::block_on(runtime_->executor(), java_picker_options_task(c.data_dir));
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(options->title, "Выберите java.exe");
        ASSERT_EQ(options->filters.size(), 2u);
        EXPECT_EQ(options->filters[0].name, "Java Executable");
        EXPECT_EQ(options->filters[1].name, "All Files");
        for (const auto& filter : options->filters) {
            EXPECT_EQ(filter.extensions, std::vector<std::string>{"*"});
        }
        EXPECT_FALSE(options->pick_folder);
        EXPECT_EQ(options->start_folder,
                  c.start ? std::optional<std::string>(c.start->string()) : std::nullopt)
            << c.data_dir;
    }
}

}  // namespace
}  // namespace zm_core

/*
 * Runs atomic writing, reading and stat against real files. Each fixture test gets its own
 * directory, named after the process id and the test, so tests running side by side do not share
 * files. The rule for naming temporaries is checked on path strings alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"
#include "zm_paths/stat.h"

namespace zm_paths {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zm-paths-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed may have left a directory with this name; remove_all accepts a path
        // that does not exist.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads through a plain stream, so the write tests do not depend on the library's own reader.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

TEST_F(FileIoTest, WriteAtomicReplacesContentAndLeavesNoTemporary) {
    const fs::path target = dir_ / "settings.json";
    ASSERT_TRUE(write_atomic(target, "old"));
    // The second write meets an existing target, which the rename has to replace.
    ASSERT_TRUE(write_atomic(target, "new content"));
    EXPECT_EQ(slurp(target), "new content");
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(FileIoTest, WriteAtomicCreatesTheTemporaryWithTheModeEvenOverALeftover) {
    const fs::path target = dir_ / "store.json";
    // A leftover temporary, open to everyone, must not lend its mode to the new file.
    std::ofstream(dir_ / "store.json.tmp") << "stale";
    // Were this file reused, truncation would keep its open mode and the rename would carry it to
    // the target.
    fs::permissions(dir_ / "store.json.tmp", fs::perms::all);
    // 0600 has no group or other bits, so a usual umask does not alter the expected result.
    ASSERT_TRUE(write_atomic(target, "secret", 0600));
    EXPECT_EQ(slurp(target), "secret");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileIoTest, WriteAtomicIntoMissingDirectoryNamesTheTemporaryPath) {
    // The parent directory is absent, so the open of the temporary fails first, and the error
    // names that path and not the target.
    const fs::path target = dir_ / "missing" / "a.json";
    auto result = write_atomic(target, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().op(), std::string("open"));
    EXPECT_EQ(result.error().path(), dir_ / "missing" / "a.json.tmp");
    EXPECT_EQ(result.error().display(), "ENOENT: no such file or directory, open '" +
                                            (dir_ / "missing/a.json.tmp").string() + "'");
}

TEST_F(FileIoTest, FailedRenameNamesTheTargetAndRemovesTemporary) {
    // A non-empty directory cannot be replaced by a file.
    const fs::path target = dir_ / "occupied";
    // The temporary is fully written before the rename fails, so this covers the cleanup at the
    // last step.
    fs::create_directories(target / "inside");
    auto result = write_atomic(target, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().op(), std::string("rename"));
    EXPECT_EQ(result.error().path(), target);
    EXPECT_FALSE(fs::exists(dir_ / "occupied.tmp"));
    // The directory that stood in the way must survive the failed write.
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST(AtomicTempPathTest, AppendsTmpToTheLastComponent) {
    EXPECT_EQ(atomic_temp_path("/x/settings.json"), "/x/settings.json.tmp");
    // The trailing slash is dropped first; otherwise the temporary would land inside the
    // directory.
    EXPECT_EQ(atomic_temp_path("/x/dir/"), "/x/dir.tmp");
    // The root has no last component, so ".tmp" becomes a name of its own.
    EXPECT_EQ(atomic_temp_path("/"), "/.tmp");
    EXPECT_EQ(atomic_temp_path("/x/.."), "/x/../.tmp");
}

TEST_F(FileIoTest, ReadToStringDropsBomAndRepairsUtf8) {
    // Covers a mark before text, a mark alone, an invalid byte and an empty file.
    const std::pair<std::string, std::string> cases[] = {
        {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},
        {"\xEF\xBB\xBF", ""},
        {"a\xFF", "a\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& [bytes, text] : cases) {
        ASSERT_TRUE(write_atomic(dir_ / "f.txt", bytes));
        auto read = read_to_string(dir_ / "f.txt");
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, text);
    }
    auto missing = read_to_string(dir_ / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().op(), std::string("open"));
    EXPECT_EQ(strip_utf8_bom("\xEF\xBB\xBFx"), "x");
    // Two of the three bytes are not a mark and must be left alone.
    EXPECT_EQ(strip_utf8_bom("\xEF\xBB"), "\xEF\xBB");
}

TEST_F(FileIoTest, StatKeepsSubMillisecondNanoseconds) {
    const fs::path file = dir_ / "f";
    ASSERT_TRUE(write_atomic(file, "12345"));
    // The first entry is the access time and the second the modification time, which is the one
    // stat_file reports.
    const timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    auto st = stat_file(file);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, 5u);
    EXPECT_FALSE(st->is_dir);
    // 123,456,789 ns is 123.456789 ms. Doubles of this size are about 0.0002 apart, so the
    // comparison allows for rounding while whole milliseconds would fail it.
    EXPECT_DOUBLE_EQ(st->mtime_ms, 1'700'000'000'123.456789);
    EXPECT_TRUE(stat_file(dir_)->is_dir);
    EXPECT_EQ(stat_file(dir_ / "missing").error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace zm_paths

/*
 * Tests removal with retry both on real paths in a temporary directory and with fake removers that
 * fail on demand. The fixture unwraps the outer result of block_on, so a test sees only what the
 * removal itself returned.
 */
#include "zm_hash/remove.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "zm_rt/block_on.h"
#include "zm_test/temp_dir.h"

namespace zm_hash::remove {
namespace {

using namespace std::chrono_literals;
using zm_paths::SysError;

class RemoveTest : public ::testing::Test {
  protected:
    // `attempts` counts calls of the remover, the first one included. The 1ms pause keeps the
    // tests that do retry short.
    std::expected<void, SysError> run(Remover remover, int attempts = 5) {
        return zm_rt::block_on(
                   rt_->executor(),
                   [&] { return remove_with_retry_using(remover, dir_ / "f", attempts, 1ms); })
            .value();
    }
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::TempDir dir_;
};

TEST_F(RemoveTest, RemovesFilesAndTreatsMissingOnesAsRemoved) {
    zm_test::write_file(dir_ / "f", "x");
    auto removed = zm_rt::block_on(rt_->executor(), [&] { return remove_with_retry(dir_ / "f"); });
    EXPECT_TRUE(removed.value());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "f"));
    auto missing = zm_rt::block_on(rt_->executor(), [&] { return remove_with_retry(dir_ / "f"); });
    EXPECT_TRUE(missing.value());
}

TEST_F(RemoveTest, RetriesLockedFilesAndGivesUpAfterTheLastAttempt) {
    int calls = 0;
    auto busy = [&](const std::filesystem::path&) -> std::expected<void, SysError> {
        ++calls;
        // Calls 1 to 4 report EBUSY and call 5 EACCES, so the error that comes back shows which
        // attempt it belongs to.
        return std::unexpected(SysError::from_errno(calls < 5 ? EBUSY : EACCES));
    };
    auto result = run(busy);
    ASSERT_FALSE(result);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(result.error().os_error(), EACCES) << "the fifth attempt's error is returned";

    calls = 0;
    auto frees_up = [&](const std::filesystem::path&) -> std::expected<void, SysError> {
        // Fails on calls 1 and 2 and succeeds on call 3, leaving two of the five attempts unused.
        if (++calls < 3) return std::unexpected(SysError::from_errno(EMFILE));
        return {};
    };
    EXPECT_TRUE(run(frees_up));
    EXPECT_EQ(calls, 3);
}

TEST_F(RemoveTest, OtherErrorsFailAtOnce) {
    // A directory with a child stands where a file is expected.
    std::filesystem::create_directories(dir_ / "f" / "inside");
    auto result =
        zm_rt::block_on(rt_->executor(), [&] { return remove_with_retry(dir_ / "f", 5, 1h); });
    ASSERT_FALSE(result.value());  // a directory: EISDIR, no pause of an hour
    EXPECT_FALSE(is_retryable(SysError::from_errno(EROFS)));
    EXPECT_TRUE(is_retryable(SysError::of_kind(zm_paths::ErrorKind::ResourceBusy, "busy")));
}

}  // namespace
}  // namespace zm_hash::remove

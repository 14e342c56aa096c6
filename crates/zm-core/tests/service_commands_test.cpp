/*
 * Checks how bytes become mebibytes and the task that reports the machine's memory, then the task
 * that saves a hash cache. The tasks run to their end on a real runtime, and a save is judged by
 * whether its file appears in a temporary folder.
 */
#include "service_commands.h"

#include <gtest/gtest.h>

#include <limits>

#include "zm_platform/hw.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/temp_dir.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
using zm_hash::HashKind;
using zm_hash::cache::HashCache;

TEST(MemoryTest, BytesBecomeWholeMebibytesRoundedDown) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t mib;
    };
    // 17179869184 is exactly 16384 × 1048576, and one byte less already gives 16383. The largest
    // input, 2^64 − 1, gives 2^44 − 1 and so must not overflow on the way.
    const Case cases[] = {
        {17'179'869'184, 16384},
        {17'179'869'183, 16383},
        {0, 0},
        {1'048'575, 0},
        {std::numeric_limits<std::uint64_t>::max(), 17'592'186'044'415},
    };
    for (const auto& c : cases) EXPECT_EQ(memory_mib(c.bytes), c.mib) << c.bytes;
}

TEST(MemoryTest, TaskReportsThisMachinesMemory) {
    auto rt = std::move(*zm_rt::Runtime::create());
    const auto mib = zm_rt::block_on(rt->executor(), [] { return system_memory_task(); });
    ASSERT_TRUE(mib);
    EXPECT_GT(*mib, 0u);
    EXPECT_EQ(*mib, memory_mib(zm_platform::hw::total_memory()));
}

class SaveHashCacheTest : public ::testing::Test {
  protected:
    void save(std::shared_ptr<HashCache> cache) {
        // The parameter is moved into the task, so save() keeps no reference of its own.
        ASSERT_TRUE(zm_rt::block_on(rt_->executor(),
                                    [&] { return save_hash_cache_task(std::move(cache)); }));
    }

    zm_test::TempDir dir_;
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
};

TEST_F(SaveHashCacheTest, WritesAChangedCacheOnceAndLetsGoOfIt) {
    const fs::path file = dir_ / ".hash_cache.json";
    auto cache = std::make_shared<HashCache>(file);
    cache->insert("/g/a.jar", 3, HashKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d", 5.0);

    save(cache);
    // Only the test's pointer is left: the task has dropped its copy.
    EXPECT_EQ(cache.use_count(), 1);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(zm_test::read_file(file).find("a9993e364706816aba3e25717850c26c9cd0d89d"),
              std::string::npos);

    // A second shut-down with nothing new writes nothing.
    fs::remove(file);
    // With the file removed, a needless write would show as its return.
    save(cache);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SaveHashCacheTest, UnchangedCacheWritesNothing) {
    const fs::path file = dir_ / ".hash_cache.json";
    auto cache = std::make_shared<HashCache>(file);
    // A lookup that misses must not mark the cache as changed.
    EXPECT_FALSE(cache->lookup("/g/a.jar", 3, 5.0, HashKind::Sha1));
    save(cache);
    EXPECT_FALSE(fs::exists(file));
    save(nullptr);  // nothing to save is not a failure
}

}  // namespace
}  // namespace zm_core

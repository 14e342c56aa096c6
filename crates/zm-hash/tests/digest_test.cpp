/*
 * Checks hashing against known digests, the progress figures, incremental hashing and the limit on
 * parallel work. The blocking function is called directly where results matter, and the coroutine
 * version runs on a real runtime where concurrency does. Expected values for piecewise input come
 * from hashing the same bytes in one go.
 */
#include "zm_hash/digest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "zm_rt/block_on.h"
#include "zm_rt/task_group.h"
#include "zm_test/temp_dir.h"

namespace zm_hash::digest {
namespace {

using namespace std::chrono_literals;

TEST(DigestTest, KnownDigestsInLowerCaseHex) {
    zm_test::TempDir dir;
    const std::pair<std::string, std::pair<const char*, const char*>> cases[] = {
        {"",
         {"da39a3ee5e6b4b0d3255bfef95601890afd80709",
          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}},
        {"abc",
         {"a9993e364706816aba3e25717850c26c9cd0d89d",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
    };
    for (const auto& [content, digests] : cases) {
        zm_test::write_file(dir / "f", content);
        EXPECT_EQ(hash_file_blocking(dir / "f", HashKind::Sha1).value(), digests.first);
        EXPECT_EQ(hash_file_blocking(dir / "f", HashKind::Sha256).value(), digests.second);
        EXPECT_EQ(hash_bytes(content, HashKind::Sha256), digests.second);
    }
    EXPECT_EQ(hash_file_blocking(dir / "missing", HashKind::Sha1).error().kind(),
              zm_paths::ErrorKind::NotFound);
}

TEST(DigestTest, ReportsProgressAfterEachChunkOfNonEmptyFilesOnly) {
    zm_test::TempDir dir;
    // 3 MiB: read in 1 MiB chunks.
    zm_test::write_file(dir / "big", std::string(3 * 1024 * 1024, 'x'));
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> reports;
    auto record = [&](std::uint64_t d, std::uint64_t t, std::uint32_t p) {
        reports.emplace_back(d, t, p);
    };
    ASSERT_TRUE(hash_file_blocking(dir / "big", HashKind::Sha1, record));
    ASSERT_EQ(reports.size(), 3u);
    // For 1 of 3 MiB the formula gives (200 + 3) / 6 = 33 in whole numbers, and for 2 of 3 MiB
    // (400 + 3) / 6 = 67.
    EXPECT_EQ(reports[0], std::make_tuple(1048576u, 3145728u, 33u));
    EXPECT_EQ(reports[1], std::make_tuple(2097152u, 3145728u, 67u));  // 66.67 rounds up
    EXPECT_EQ(reports[2], std::make_tuple(3145728u, 3145728u, 100u));

    reports.clear();
    zm_test::write_file(dir / "empty", "");
    ASSERT_TRUE(hash_file_blocking(dir / "empty", HashKind::Sha1, record));
    EXPECT_TRUE(reports.empty());
}

TEST(DigestTest, PercentRoundsHalfAwayFromZero) {
    EXPECT_EQ(percent_of(1, 200), 1u);  // 0.5
    EXPECT_EQ(percent_of(1, 201), 0u);  // 0.497
    EXPECT_EQ(percent_of(5, 5), 100u);
    // The true percentage is about 1.8e21, far beyond 32 bits.
    EXPECT_EQ(percent_of(~0ull, 1), 0xFFFFFFFFu);  // saturates
}

TEST(HasherTest, PiecesAndAFilePrefixGiveTheDigestOfTheWhole) {
    zm_test::TempDir dir;
    // The extra 17 bytes keep the size off a chunk boundary. The pattern below repeats every 251
    // bytes, which does not divide the chunk sizes, so a lost or swapped chunk would change the
    // digest.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    zm_test::write_file(dir / "file", content);
    for (HashKind kind : {HashKind::Sha1, HashKind::Sha256}) {
        const std::string whole = hash_bytes(content, kind);
        Hasher hasher(kind);
        EXPECT_EQ(hasher.hex(), hash_bytes("", kind));
        // If reset left any of this in the state, the comparison with the whole digest would fail.
        hasher.update("left over from an earlier attempt");
        hasher.reset();
        // As a resumed download: the part on disk, then the bytes that stream in.
        const std::size_t kept = 1024 * 1024 + 5;
        ASSERT_TRUE(hasher.update_from_file(dir / "file", kept));
        for (std::size_t at = kept; at < content.size(); at += 16384)
            hasher.update(std::string_view(content).substr(at, 16384));
        EXPECT_EQ(hasher.hex(), whole);
        EXPECT_EQ(hasher.hex(), whole) << "reading the digest leaves the state alone";
        // One byte more than the file holds must be an error. The state has absorbed the content
        // again by then, so this comes last in the loop.
        EXPECT_FALSE(hasher.update_from_file(dir / "file", content.size() + 1));
    }
}

TEST(DigestTest, ParallelDigestsStayWithinTheProcessWideLimit) {
    zm_test::TempDir dir;
    for (int i = 0; i < 16; ++i)
        zm_test::write_file(dir / std::to_string(i), std::string(100, 'a'));
    auto rt = std::move(*zm_rt::Runtime::create());
    std::atomic<int> inside{0}, peak{0};
    // Each 100-byte file fits one read and so triggers one callback, which runs while its digest
    // holds a permit. Counting callbacks in progress thus counts parallel digests, and the sleep
    // makes them overlap.
    auto slow_progress = [&](std::uint64_t, std::uint64_t, std::uint32_t) {
        const int now = ++inside;
        int seen = peak.load();
        // Raises the peak without a lock. A failed exchange reloads `seen`, so the loop ends once
        // another thread has stored an equal or higher value.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(20ms);
        --inside;
    };
    auto results = zm_rt::block_on(rt->executor(), [&]() -> zm_rt::Awaitable<int> {
        auto ex = co_await asio::this_coro::executor;
        zm_rt::TaskGroup<std::expected<std::string, zm_paths::SysError>> group(ex);
        for (int i = 0; i < 16; ++i) {
            group.spawn([&, i] {
                return digest_file(dir / std::to_string(i), HashKind::Sha256, slow_progress);
            });
        }
        auto joined = co_await group.join_all();
        int ok = 0;
        // A task counts only if it completed in the group and its digest succeeded.
        for (auto& r : joined) ok += r && *r ? 1 : 0;
        co_return ok;
    });
    ASSERT_TRUE(results);
    EXPECT_EQ(*results, 16);
    // The limit is at least 2 on any machine, so some overlap is expected even on a single core.
    EXPECT_GE(peak.load(), 2);
    EXPECT_LE(static_cast<std::size_t>(peak.load()), digest_parallelism());
}

}  // namespace
}  // namespace zm_hash::digest

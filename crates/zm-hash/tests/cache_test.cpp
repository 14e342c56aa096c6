/*
 * Checks the digest cache from its JSON text up to cached hashing of real files. The early tests
 * fix the file format and how damaged input loads; the later ones cover matching by size and time,
 * the dirty flag that decides whether a save writes, and path keys. Each test that touches the
 * disk works in its own temporary directory, and the asynchronous calls are driven to completion
 * by block_on.
 */
#include "zm_hash/cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "zm_paths/stat.h"
#include "zm_rt/block_on.h"
#include "zm_test/temp_dir.h"

namespace zm_hash::cache {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time to the same fixed value, so tests do not depend on the clock.
// A failed ASSERT leaves only this helper, not the calling test.
void set_mtime(const fs::path& path, time_t seconds, long nanos) {
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(HashCacheFileTest, RoundTripIsByteExact) {
    zm_test::TempDir dir;
    // The keys are deliberately unsorted, so equal bytes also prove that entry order is kept. The
    // text further covers an escaped quote, a control character, a raw non-ASCII letter, a
    // fractional time and a small one that must not turn into exponent form.
    const std::string text =
        R"({"version":1,"files":{"/g/b \"q\"\u0001é.jar":{"size":12,"mtimeMs":1700000000000.5,)"
        R"("sha1":"bb","sha256":"aa"},"/g/a":{"size":0,"mtimeMs":1700000000000,"sha1":"cc"},)"
        R"("/g/c":{"size":5,"mtimeMs":0.000123,"sha1":"dd"}}})";
    zm_test::write_file(dir / ".hash_cache.json", text);
    HashCache cache(dir / ".hash_cache.json");
    // Re-inserting a known digest marks the cache dirty without changing it.
    ASSERT_EQ(cache.lookup("/g/a", 0, 1700000000000.0, HashKind::Sha1), "cc");
    cache.insert("/g/a", 0, HashKind::Sha1, "cc", 1700000000000.0);
    cache.save();
    EXPECT_EQ(zm_test::read_file(dir / ".hash_cache.json"), text);
}

// Times are written as plain decimals without an exponent, whole values without a fraction and
// negative zero without its sign. NaN and infinity have no JSON number, hence null.
TEST(HashCacheFileTest, NumberRuleForModificationTimes) {
    const std::pair<double, const char*> cases[] = {
        {1700000000000.0, "1700000000000"},
        {1700000000000.5, "1700000000000.5"},
        {-0.0, "0"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123.456, "123.456"},
        {NAN, "null"},
        {INFINITY, "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_mtime(value), text) << text;
}

TEST(HashCacheFileTest, UnusableFilesLoadAsEmpty) {
    // A leading byte order mark is tolerated, while trailing text or a wrong container type yields
    // no entries. In the mixed case `/a` and `/b` disappear but `/c` survives, so one bad entry
    // does not discard its neighbours.
    const std::pair<std::string, std::size_t> cases[] = {
        {"\xEF\xBB\xBF{\"files\":{\"/a\":{\"size\":1,\"mtimeMs\":2,\"sha1\":\"x\"}}}", 1},
        {"{\"files\":{\"/a\":{\"size\":1,\"mtimeMs\":2}}} garbage", 0},
        {"[1,2]", 0},
        {"{\"files\":[]}", 0},
        {"{\"files\":{\"/a\":{\"size\":\"12\",\"mtimeMs\":2},\"/b\":7,"
         "\"/c\":{\"size\":-3.7,\"mtimeMs\":2,\"sha1\":5,\"sha256\":\"y\"}}}",
         1},
        // A time too large for a double.
        {"{\"files\":{\"/a\":{\"size\":1,\"mtimeMs\":1E400}}}", 0},
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(parse_cache_file(text).items().size(), count) << text;
    }
    // Index 4 is the mixed case above; adding a case before it shifts this index.
    const auto entries = parse_cache_file(cases[4].first);
    EXPECT_EQ(entries.items()[0].first, "/c");
    EXPECT_EQ(entries.items()[0].second.size, 0u);  // negative sizes become 0
    // Stops the test before the index below could run past the end. The numeric sha1 was dropped
    // and only the string digest is left.
    ASSERT_EQ(entries.items()[0].second.digests.size(), 1u);
    EXPECT_EQ(entries.items()[0].second.digests[0].first, "sha256");
}

TEST(HashCacheTest, LookupNeedsSameSizeAndTimeAndInsertResetsChangedFiles) {
    zm_test::TempDir dir;
    HashCache cache(dir / "c.json");
    cache.insert("/f", 10, HashKind::Sha1, "s1", 5.5);
    // Same path, size and time as the line before, so both digests live in one entry.
    cache.insert("/f", 10, HashKind::Sha256, "s256", 5.5);
    cache.insert("/g", 1, HashKind::Sha1, "g1", 1);
    EXPECT_EQ(cache.lookup("/f", 10, 5.5, HashKind::Sha256), "s256");
    EXPECT_EQ(cache.lookup("/f", 11, 5.5, HashKind::Sha1), std::nullopt);
    EXPECT_EQ(cache.lookup("/f", 10, 5.6, HashKind::Sha1), std::nullopt);
    EXPECT_EQ(cache.lookup("/f", 10, 5.5, HashKind::Sha1), "s1");  // mismatches change nothing

    // Touched: the entry keeps its place and loses the other kind's digest.
    cache.insert("/f", 10, HashKind::Sha1, "t1", 6.0);
    // The SHA-256 value belonged to the state at time 5.5 and must not be served for the file at
    // 6.0.
    EXPECT_EQ(cache.lookup("/f", 10, 6.0, HashKind::Sha256), std::nullopt);
    cache.save();
    EXPECT_EQ(zm_test::read_file(dir / "c.json"),
              R"({"version":1,"files":{"/f":{"size":10,"mtimeMs":6,"sha1":"t1"},)"
              R"("/g":{"size":1,"mtimeMs":1,"sha1":"g1"}}})");

    cache.insert("/n", 1, HashKind::Sha1, "n", NAN);
    // NaN compares unequal even to itself, so an entry with an unknown time can never match.
    EXPECT_EQ(cache.lookup("/n", 1, NAN, HashKind::Sha1), std::nullopt);
}

TEST(HashCacheTest, SaveWritesOnlyWhenDirtyAndRetriesAfterFailure) {
    zm_test::TempDir dir;
    // A regular file standing where a directory is needed makes the save fail whatever the user's
    // permissions, even for root.
    zm_test::write_file(dir / "blocker", "");
    HashCache broken(dir / "blocker" / "c.json");
    broken.insert("/a", 1, HashKind::Sha1, "x", 1);
    broken.save();  // the parent is a file: fails, stays dirty
    fs::remove(dir / "blocker");
    // Nothing is inserted in between, so this write happens only if the failed save left the cache
    // dirty. It also has to create the missing parent directory.
    broken.save();
    EXPECT_TRUE(fs::exists(dir / "blocker" / "c.json"));

    fs::remove(dir / "blocker" / "c.json");
    broken.save();  // clean: writes nothing, even though the file is gone
    EXPECT_FALSE(fs::exists(dir / "blocker" / "c.json"));
}

// The runtime's workers are shared with the HTTP engine: the cache's file work
// goes to the blocking pool, and only when there is any.
TEST(HashCacheTest, LoadAndSaveOffTheWorkersOnlyWhenNeeded) {
    zm_test::TempDir dir;
    const fs::path file = dir / ".hash_cache.json";
    zm_test::write_file(file, R"({"files":{"/a":{"size":1,"mtimeMs":2,"sha1":"x"}}})");
    auto cache = std::make_shared<HashCache>(file);
    auto rt = std::move(*zm_rt::Runtime::create());
    // Runs the coroutine on the runtime and blocks the test thread until it ends, which keeps the
    // captured references valid.
    const auto worker = [&](auto body) { ASSERT_TRUE(zm_rt::block_on(rt->executor(), body)); };

    worker([&]() -> zm_rt::Awaitable<void> { co_await load_async(cache); });
    // Checked before the lookup, so the entry found next must come from the asynchronous load.
    EXPECT_TRUE(cache->loaded());
    EXPECT_EQ(cache->lookup("/a", 1, 2, HashKind::Sha1), "x");

    // With the file gone, any write by the clean save would show up as a new file.
    fs::remove(file);
    worker([&]() -> zm_rt::Awaitable<void> { co_await save_async(cache); });
    EXPECT_FALSE(fs::exists(file)) << "a clean cache writes nothing";
    cache->insert("/b", 3, HashKind::Sha256, "y", 4);
    EXPECT_TRUE(cache->dirty());
    worker([&]() -> zm_rt::Awaitable<void> { co_await save_async(cache); });
    EXPECT_FALSE(cache->dirty());
    // Searches for a fragment because the entry loaded earlier is written as well.
    EXPECT_NE(zm_test::read_file(file).find(R"("/b":{"size":3,"mtimeMs":4,"sha256":"y"})"),
              std::string::npos);
}

TEST(HashCacheTest, RecordFileStoresLowerCaseUnderCurrentStatus) {
    zm_test::TempDir dir;
    zm_test::write_file(dir / "lib.jar", "abc");
    HashCache cache(dir / "c.json");
    // The digest is passed in upper case and expected back in lower case, under the size and time
    // the file has on disk.
    cache.record_file(dir / "lib.jar", HashKind::Sha1, "A9993E364706816ABA3E25717850C26C9CD0D89D");
    const auto st = zm_paths::stat_file(dir / "lib.jar").value();
    EXPECT_EQ(cache.lookup(cache_key(dir / "lib.jar"), st.size, st.mtime_ms, HashKind::Sha1),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    cache.record_file(dir / "missing", HashKind::Sha1, "00");  // nothing happens
}

TEST(HashCacheTest, KeysAreLexicallyNormalisedAbsolutePaths) {
    // The dot and the empty component vanish and `b/..` cancels out, leaving `/g/a/c`. The base
    // matters only for relative paths, as the next line shows.
    EXPECT_EQ(absolutize("/g/./a//b/../c", "/"), "/g/a/c");
    EXPECT_EQ(absolutize("x/y", "/work"), "/work/x/y");
    EXPECT_EQ(cache_key("/g/a/../b"), cache_key("/g/./b"));
    // Names that merely begin with dots are ordinary components, a trailing slash is dropped, and
    // `..` at the root stays at the root.
    const std::pair<const char*, const char*> keys[] = {
        {"/g/a/b.jar", "/g/a/b.jar"},
        {"/g/.hidden/..x", "/g/.hidden/..x"},
        {"/g/a/", "/g/a"},
        {"/g/a/..", "/g"},
        {"/g/a/.", "/g/a"},
        {"/", "/"},
        {"/g//a", "/g/a"},
        {"/g/../../a", "/a"},
    };
    for (const auto& [path, key] : keys) EXPECT_EQ(cache_key(path), key) << path;

    zm_test::TempDir dir;
    zm_test::write_file(dir / "target", "");
    fs::create_symlink(dir / "target", dir / "link");
    // Keys come from the path text without resolving links, so a link and its target are cached
    // separately.
    EXPECT_NE(cache_key(dir / "link"), cache_key(dir / "target"));
}

TEST(DigestCachedTest, HitReadsNoContentAndChangesForceARehash) {
    zm_test::TempDir dir;
    const fs::path file = dir / "asset";
    zm_test::write_file(file, "abc");
    set_mtime(file, 1'700'000'000, 5);
    auto cache = std::make_shared<HashCache>(dir / "c.json");
    auto rt = std::move(*zm_rt::Runtime::create());
    std::vector<std::uint32_t> percents;
    // The first value() unwraps the outcome of block_on, the second that of the digest; an error
    // in either throws and fails the test.
    auto run = [&] {
        return zm_rt::block_on(rt->executor(),
                               [&] {
                                   return digest_cached(
                                       cache, file, HashKind::Sha1,
                                       [&](std::uint64_t, std::uint64_t, std::uint32_t p) {
                                           percents.push_back(p);
                                       });
                               })
            .value()
            .value();
    };
    const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
    EXPECT_EQ(run(), abc);

    // Same size and time with other content: the cache answers without reading.
    zm_test::write_file(file, "xyz");
    // Rewriting the file moved its modification time; putting it back leaves the content as the
    // only difference. The old digest below therefore proves that the file was not read.
    set_mtime(file, 1'700'000'000, 5);
    percents.clear();
    EXPECT_EQ(run(), abc);
    // A hit still reports completion once, so a progress display reaches its end.
    EXPECT_EQ(percents, std::vector<std::uint32_t>{100});

    set_mtime(file, 1'700'000'001, 5);  // touched: hashed again
    EXPECT_EQ(run(), "66b27417d37e024c46526c2f6d358a754fc552f3");

    zm_test::write_file(file, "xyzw");  // size changed
    // The time equals that of the last hashed state, so only the size, 4 instead of 3, can force
    // the new digest.
    set_mtime(file, 1'700'000'001, 5);
    EXPECT_NE(run(), "66b27417d37e024c46526c2f6d358a754fc552f3");
}

}  // namespace
}  // namespace zm_hash::cache

/*
 * Checks the rules for downloads that must match a digest: which digest of a file entry is used,
 * how digests compare, and what a session does when the digest is missing, the bytes are wrong or
 * the transfer is cancelled. The fixture's serve publishes content and returns a request that
 * matches it; a test then changes the digest or sets a fault on the server. After the download it
 * looks at the result, the target file, the request count and the log, which together show how
 * many rounds were made and what was left on disk.
 */
#include "zm_sync/stage_download.h"

#include "sync_fixture.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"
#include "zm_rt/parallel.h"
#include "zm_rt/sleep.h"

namespace zm_sync::testing {
namespace {

using namespace std::chrono_literals;
using zm_hash::HashKind;
using Verified = std::expected<zm_paths::FileStat, zm_net::secure::SecureDownloadError>;

// The base has no trailing slash, so the path must begin with one.
std::string url_of(const std::string& path) {
    return std::string(kApiBase) + path;
}

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class StageDownloadTest : public SyncTest {
  protected:
    // Serves `content` at /files/<name> and describes it for a verified download.
    zm_net::secure::VerifiedDownload serve(const std::string& name, const std::string& content,
                                           HashKind kind = HashKind::Sha1) {
        server_.add_file(kApiHost, "/files/" + name, content);
        zm_net::secure::VerifiedDownload download;
        // The digest is computed from the content being served, so the download passes unless the
        // test alters the request or the server's answer.
        download.expected = zm_hash::digest::hash_bytes(content, kind);
        download.kind = kind;
        download.url = url_of("/files/" + name);
        // Only names the target and creates no folder; a test that wants an old file there creates
        // the folder itself.
        download.dest = dir_ / "data" / "libraries" / name;
        download.label = name;
        return download;
    }

    Verified fetch(const std::shared_ptr<session::SyncSession>& session,
                   zm_net::secure::VerifiedDownload download) {
        // run takes off the outer result of block_on, so what comes back is the verdict of the
        // download itself, error included.
        return run([session, download]() -> zm_rt::Awaitable<Verified> {
            co_return co_await session->download_verified(download);
        });
    }

    // Counts each round of a download, since every retry is a request of its own.
    int requests(const std::string& name) const {
        return server_.stats(kApiHost, "/files/" + name).requests;
    }
};

TEST(ExpectedHashTest, PrefersANonEmptySha256ThenSha1) {
    FileMap files;
    // The entry holds sha1, sha256 and size, in that order. An empty digest counts as absent just
    // like a missing one, so "sha1-only.jar" falls back to SHA-1 and "none.jar" yields nothing.
    files.insert_or_assign("both.jar", FileEntry{"aa", "bb", 1});
    files.insert_or_assign("sha1-only.jar", FileEntry{"aa", "", 1});
    files.insert_or_assign("none.jar", FileEntry{"", std::nullopt, 1});
    const std::pair<const char*, std::optional<ExpectedDigest>> cases[] = {
        {"both.jar", ExpectedDigest{"bb", HashKind::Sha256}},
        {"sha1-only.jar", ExpectedDigest{"aa", HashKind::Sha1}},
        {"none.jar", std::nullopt},
        {"missing.jar", std::nullopt},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(expected_hash(files, key), expected) << key;
}

// The comparison is on text, not on decoded bytes: "ab09eg" is no valid hex and simply differs.
// Two empty digests are equal here; refusing an empty digest is a separate rule, covered by the
// next test.
TEST(DigestsEqualTest, IgnoresLetterCaseButNotLength) {
    EXPECT_TRUE(zm_paths::digests_equal("ab09ef", "AB09eF"));
    EXPECT_TRUE(zm_paths::digests_equal("", ""));
    EXPECT_FALSE(zm_paths::digests_equal("ab09ef", "ab09e"));
    EXPECT_FALSE(zm_paths::digests_equal("ab09ef", "ab09eg"));
}

TEST_F(StageDownloadTest, RefusesAFileWithoutASignedDigestBeforeAnyRequest) {
    auto session = make_session();
    for (std::optional<std::string> digest :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        auto download = serve("unsigned.jar", "payload");
        std::filesystem::create_directories(download.dest.parent_path());
        // An old file at the target shows that a refused download leaves it untouched.
        zm_test::write_file(download.dest, "old");
        download.expected = digest;
        auto result = fetch(session, download);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(),
                  "Отказ в загрузке unsigned.jar: отсутствует ожидаемый хеш (требуется проверка "
                  "целостности)");
        EXPECT_EQ(zm_test::read_file(download.dest), "old");
    }
    // Covers both passes of the loop: neither the missing nor the empty digest led to a request.
    EXPECT_EQ(requests("unsigned.jar"), 0);
}

TEST_F(StageDownloadTest, ReplacesTheTargetMatchingAnUpperCaseDigestAndRecordsIt) {
    auto session = make_session();
    const std::string content(100000, 'x');
    auto download = serve("lib.jar", content, HashKind::Sha256);
    // The served digest is in lower case, so this passes only if the check ignores letter case.
    download.expected = upper(*download.expected);
    std::filesystem::create_directories(download.dest.parent_path());
    zm_test::write_file(download.dest, content);  // already right: fetched all the same

    ASSERT_TRUE(fetch(session, download));
    EXPECT_EQ(zm_test::read_file(download.dest), content);
    EXPECT_EQ(requests("lib.jar"), 1);
    // The cache is looked up by path, size and modification time, so the file is examined after
    // the download; a hit means that the entry was recorded for the file as it now lies on disk.
    const auto stat = zm_paths::stat_file(download.dest);
    ASSERT_TRUE(stat);
    EXPECT_EQ(cache_->lookup(zm_hash::cache::cache_key(download.dest), stat->size, stat->mtime_ms,
                             HashKind::Sha256),
              zm_hash::digest::hash_bytes(content, HashKind::Sha256));  // kept in lower case
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[Security] Verified lib.jar (sha256) on attempt 1")
                  .size(),
              1u);
}

TEST_F(StageDownloadTest, RecoversWhenALaterRoundDeliversTheRightBytes) {
    auto session = make_session();
    auto download = serve("flaky.jar", "good bytes");
    // The fault applies to one answer: round 1 gets wrong bytes and round 2 the right ones, hence
    // "attempt 2" in the log.
    server_.set_fault(kApiHost, "/files/flaky.jar",
                      zm_test::Fault{.wrong_bytes = true, .times = 1});
    ASSERT_TRUE(fetch(session, download));
    EXPECT_EQ(zm_test::read_file(download.dest), "good bytes");
    auto& log = zm_test::LogCapture::instance();
    // Waiting for the success line first is enough for the check below, because the failure of
    // round 1 comes before it.
    EXPECT_EQ(log.wait_for("[Security] Verified flaky.jar (sha1) on attempt 2").size(), 1u);
    EXPECT_EQ(
        log.matching("[Security] Verify failed for flaky.jar attempt 1/3: Hash mismatch").size(),
        1u);
}

// A stage's windowed download: the first file that fails its three rounds stops
// the stage from starting any further download.
TEST_F(StageDownloadTest, FailsAfterThreeBadRoundsAndStopsFurtherDownloads) {
    auto session = make_session();
    const std::vector<zm_net::secure::VerifiedDownload> files = {
        serve("a.jar", "aaaa"), serve("bad.jar", "right"), serve("c.jar", "cccc")};
    // No limit on the number of times, so all three rounds receive wrong bytes.
    server_.set_fault(kApiHost, "/files/bad.jar", zm_test::Fault{.wrong_bytes = true});
    std::string wrong = "right";
    // Rebuilds the bytes the faulty server sends, so that the digest in the error message can be
    // predicted. Each byte is flipped with 0xA5, for example 'r' (0x72) becomes 0xD7, and the
    // length stays the same.
    for (char& c : wrong) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xA5);  // as served
    const std::string wrong_digest = zm_hash::digest::hash_bytes(wrong, HashKind::Sha1);

    auto result = run(
        [&]() -> zm_rt::Awaitable<std::expected<
                  zm_rt::WindowedOutcome<zm_net::secure::VerifiedDownload, SyncError>, SyncError>> {
            auto work = [session](const zm_net::secure::VerifiedDownload& file)
                -> zm_rt::Awaitable<std::expected<void, SyncError>> {
                auto verified = co_await session->download_verified(file);
                // Wraps the download error in the stage's own error type, which is what the
                // windowed run passes on.
                if (!verified) co_return std::unexpected(SyncError{std::move(verified.error())});
                co_return std::expected<void, SyncError>{};
            };
            // With a window of 1 the files go one after another: a.jar is finished, bad.jar fails,
            // and c.jar has not been started yet. A wider window could already have requested it.
            co_return co_await zm_rt::run_windowed(files, 1, false, work);
        });
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().is_cancelled());
    EXPECT_EQ(result.error().display(), "Hash mismatch for bad.jar (sha1): expected " +
                                            *files[1].expected + ", got " + wrong_digest);
    EXPECT_EQ(requests("bad.jar"), 3);
    EXPECT_EQ(requests("c.jar"), 0);
    // Rejected bytes must not reach the target path, while a.jar, finished earlier, stays in
    // place.
    EXPECT_FALSE(std::filesystem::exists(files[1].dest));
    EXPECT_EQ(zm_test::read_file(files[0].dest), "aaaa");
    auto& log = zm_test::LogCapture::instance();
    // The third failure is the last line to arrive; once it is there, the earlier two can be
    // counted.
    log.wait_for("Verify failed for bad.jar attempt 3/3");
    for (const char* attempt : {"1/3", "2/3", "3/3"}) {
        EXPECT_EQ(log.matching(std::string("Verify failed for bad.jar attempt ") + attempt).size(),
                  1u)
            << attempt;
    }
}

TEST_F(StageDownloadTest, EndsAtOnceWhenTheSessionIsCancelledDuringTheTransfer) {
    auto session = make_session();
    auto download = serve("slow.jar", std::string(50000, 's'));
    // The server pauses for 3 s after the response head and the cancellation comes after 200 ms,
    // so it falls inside the transfer.
    server_.set_fault(kApiHost, "/files/slow.jar", zm_test::Fault{.stall_after_head = 3s});
    auto result = run([session, download]() -> zm_rt::Awaitable<Verified> {
        auto ex = co_await asio::this_coro::executor;
        auto cancel = [session]() -> zm_rt::Awaitable<void> {
            co_await zm_rt::sleep_for(200ms);
            session->cancel.cancel();
        };
        // Started before the download is awaited, so that the timer runs alongside it.
        zm_rt::spawn(ex, cancel);
        co_return co_await session->download_verified(download);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Cancelled");
    EXPECT_TRUE(SyncError{result.error()}.is_cancelled());
    // A cancelled transfer is not a failed round: there is no second request and no "Verify
    // failed" line.
    EXPECT_EQ(requests("slow.jar"), 1);
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("Verify failed for slow.jar").empty());

    // A cancelled core cancels every session made from it.
    auto later = make_session();
    // The session exists before the core is cancelled, so the refusal shows that the token reaches
    // sessions already made.
    core_cancel_.cancel();
    auto refused = fetch(later, serve("next.jar", "n"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Cancelled");
    EXPECT_EQ(requests("next.jar"), 0);
}

}  // namespace
}  // namespace zm_sync::testing

/*
 * Runs the downloader against a fixture server and checks the file on disk, the error text and the
 * requests the server saw. Tests register a file, where needed with a fault that stalls or cuts
 * the reply, then call download_attempts, mostly through fetch. A fault with times = 1 hits the
 * first request alone, so the retry shows how a partial file is resumed or rewritten. Captured log
 * lines show pauses and resumes, and one test uses them as its signal to act between two attempts.
 * The first two tests need no server.
 */
#include "zm_net/download.h"

#include <sys/stat.h>

#include "net_fixture.h"

namespace zm_net::testing {
namespace {

using namespace std::chrono_literals;
using download::DownloadError;
using download::DownloadOptions;

constexpr const char* kHost = "libraries.minecraft.test";

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    // The walk through the alphabet shifts by one letter every 1000 bytes, so data written at a
    // wrong offset shows up. Byte 0 is 'a' and byte 1 is 'h'; byte 1000 gives (7000 + 1) % 26 = 7,
    // again 'h', where the plain walk would give 'g'.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    return s;
}

class DownloadTest : public NetTest {
  protected:
    // Each call in a test writes to the same dir_ / "file", so a later fetch may find what an
    // earlier one left there.
    std::expected<void, DownloadError> fetch(std::string path,
                                             DownloadOptions options = quick_download_options(),
                                             download::ProgressCallback progress = {}) {
        return run([&]() -> zm_rt::Awaitable<std::expected<void, DownloadError>> {
            co_return co_await download::download_attempts(*clients_,
                                                           std::string("https://") + kHost + path,
                                                           dir_ / "file", progress, options);
        });
    }
};

TEST(ContentRangeTest, ParsesOnlyConsistentByteRanges) {
    using R = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // The pair holds the first byte and the total. The last byte must be total - 1, so 199 of 200
    // passes and 198 does not. An unknown total, an upper-case unit, a start beyond the end and
    // stray letters are refused; extra spaces and a plus sign are tolerated.
    const std::pair<const char*, R> cases[] = {
        {"bytes 100-199/200", R{{100, 200}}}, {"  bytes +0 - 9 / 10 ", R{{0, 10}}},
        {"bytes 100-198/200", std::nullopt},  {"bytes 100-199/*", std::nullopt},
        {"Bytes 100-199/200", std::nullopt},  {"bytes 200-199/200", std::nullopt},
        {"bytes 1-x/2", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(download::parse_content_range(text), expected) << text;
}

TEST(SpeedMeterTest, AveragesTheLastFiveSamplesAtLeastHalfASecondApart) {
    download::SpeedMeter meter;
    const auto t0 = meter.last_at;
    meter.update(1 << 20, t0 + 100ms);  // too soon: ignored
    EXPECT_TRUE(meter.samples.empty());
    // Byte counts are running totals: i MiB after i seconds makes each step 1 MiB/s. Seven updates
    // go in, the oldest two fall out, and the average in MiB/s is 1.
    for (int i = 1; i <= 7; ++i) meter.update(static_cast<std::uint64_t>(i) << 20, t0 + i * 1s);
    EXPECT_EQ(meter.samples.size(), 5u);
    EXPECT_DOUBLE_EQ(meter.average, 1.0);
}

TEST_F(DownloadTest, StreamsTheFileWithThrottledProgressEndingAt100) {
    const std::string content = pattern(3 << 20);
    server_.add_file(kHost, "/lib.jar", content);
    std::vector<std::uint32_t> percents;
    ASSERT_TRUE(fetch("/lib.jar", quick_download_options(),
                      [&](std::uint64_t, std::uint64_t total, std::uint32_t p) {
                          EXPECT_EQ(total, content.size());
                          percents.push_back(p);
                      }));
    EXPECT_EQ(zm_test::read_file(dir_ / "file"), content);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100u);
}

TEST_F(DownloadTest, MakesTheFoldersOfANewFileOrNamesTheOneItCannotMake) {
    server_.add_file(kHost, "/lib.jar", "bytes");
    auto fetch_to = [&](const std::filesystem::path& dest) {
        return run([&]() -> zm_rt::Awaitable<std::expected<void, DownloadError>> {
            co_return co_await download::download_attempts(
                *clients_, std::string("https://") + kHost + "/lib.jar", dest, {},
                quick_download_options());
        });
    };
    ASSERT_TRUE(fetch_to(dir_ / "a" / "b" / "lib.jar"));
    EXPECT_EQ(zm_test::read_file(dir_ / "a" / "b" / "lib.jar"), "bytes");

    // A regular file stands where a folder is needed, so creating "c" under it must fail; the
    // message has to name the step and the path.
    zm_test::write_file(dir_ / "plain", "not a folder");
    auto refused = fetch_to(dir_ / "plain" / "c" / "lib.jar");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("mkdir"), std::string::npos)
        << refused.error().display();
    EXPECT_NE(refused.error().display().find("plain"), std::string::npos);
}

TEST_F(DownloadTest, ResumesAPartialFileWithIfRange) {
    const std::string content = pattern(3 << 20);
    server_.add_file(kHost, "/big.jar", content);
    // 3 << 19 is 1572864 bytes, 1.5 MiB: above the 1 MiB a resume needs and short of the 3 MiB
    // file. The fault is used up by the first request.
    server_.set_fault(kHost, "/big.jar", zm_test::Fault{.cut_after = (3 << 19), .times = 1});
    auto options = quick_download_options();
    options.max_attempts = 2;
    ASSERT_TRUE(fetch("/big.jar", options));
    EXPECT_EQ(zm_test::read_file(dir_ / "file"), content);
    const auto log = server_.stats(kHost, "/big.jar").log;
    ASSERT_EQ(log.size(), 2u);
    // Offsets count from 0, so the first missing byte has the number of bytes already kept.
    EXPECT_EQ(log[1].range, "bytes=" + std::to_string(3 << 19) + "-");
    EXPECT_FALSE(log[1].if_range.empty());
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("[Client] Retrying in 1000ms...").size(),
              1u);
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("[Client] Resuming ").size(), 1u);
}

// The digest is taken from the bytes as they arrive; after a resume the part
// already on disk is hashed once, so the digest is the whole file's either way.
TEST_F(DownloadTest, TheStreamedDigestIsThatOfTheWholeFile) {
    const std::string content = pattern(3 << 20);
    server_.add_file(kHost, "/whole.jar", content);
    server_.add_file(kHost, "/resumed.jar", content);
    server_.set_fault(kHost, "/resumed.jar", zm_test::Fault{.cut_after = (3 << 19), .times = 1});
    for (const char* path : {"/whole.jar", "/resumed.jar"}) {
        auto options = quick_download_options();
        options.max_attempts = 2;
        // fetch takes the options by value; the shared pointer lets the test read the digest that
        // its copy filled in.
        options.digest = std::make_shared<download::StreamedDigest>(zm_hash::HashKind::Sha256);
        options.digest->hasher.update("stale");  // an earlier download's leftovers
        // On the second round the complete file of the first is still at the destination and must
        // not enter the digest.
        ASSERT_TRUE(fetch(path, options)) << path;
        EXPECT_EQ(options.digest->hex,
                  zm_hash::digest::hash_bytes(content, zm_hash::HashKind::Sha256))
            << path;
        EXPECT_EQ(options.digest->file.size, content.size()) << path;
    }
    // Proves that the second path really resumed, so its digest joined bytes from disk with bytes
    // from the network.
    EXPECT_EQ(server_.stats(kHost, "/resumed.jar").log.at(1).range,
              "bytes=" + std::to_string(3 << 19) + "-");
}

TEST_F(DownloadTest, ResumeNeedsAtLeastOneMebibyteAndAStrongValidator) {
    struct Case {
        std::size_t cut;
        zm_test::FileOptions file;
        bool resumed;
        std::string if_range;  // "*": any value
    };
    zm_test::FileOptions weak;
    weak.etag = zm_test::FileOptions::Etag::Weak;
    weak.last_modified = "Wed, 21 Oct 2026 07:28:00 GMT";
    zm_test::FileOptions bare;
    bare.etag = zm_test::FileOptions::Etag::None;
    zm_test::FileOptions no_ranges;
    no_ranges.accept_ranges = false;
    // One byte under 1 MiB (1048575) starts over; exactly 1 MiB resumes. A weak ETag is passed
    // over for Last-Modified, with neither the range goes out without If-Range, and a server that
    // does not accept ranges gets a plain request.
    const Case cases[] = {
        {(1 << 20) - 1, {}, false, ""},
        {1 << 20, {}, true, "*"},
        {1 << 20, weak, true, "Wed, 21 Oct 2026 07:28:00 GMT"},
        {1 << 20, bare, true, ""},
        {1 << 20, no_ranges, false, ""},
    };
    const std::string content = pattern(2 << 20);
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/case" + std::to_string(n++);
        server_.add_file(kHost, path, content, c.file);
        server_.set_fault(kHost, path, zm_test::Fault{.cut_after = c.cut, .times = 1});
        auto options = quick_download_options();
        options.max_attempts = 2;
        ASSERT_TRUE(fetch(path, options)) << path;
        EXPECT_EQ(zm_test::read_file(dir_ / "file"), content) << path;
        const auto log = server_.stats(kHost, path).log;
        ASSERT_EQ(log.size(), 2u) << path;
        EXPECT_EQ(!log[1].range.empty(), c.resumed) << path;
        if (c.if_range == "*") {
            EXPECT_FALSE(log[1].if_range.empty()) << path;
        } else {
            EXPECT_EQ(log[1].if_range, c.if_range) << path;
        }
    }
}

TEST_F(DownloadTest, ChangedFileAnswers200ToTheRangeAndIsRewritten) {
    const std::string first = pattern(2 << 20);
    // Byte 0 lies in the part already on disk, so appending to the old file would leave the wrong
    // first byte.
    std::string second = first;
    second[0] = 'Z';  // same length, new ETag
    server_.add_file(kHost, "/changing", first);
    server_.set_fault(kHost, "/changing", zm_test::Fault{.cut_after = (3 << 19), .times = 1});
    auto options = quick_download_options();
    options.max_attempts = 2;
    std::thread([&] {
        // Replace the file while the client pauses before its second attempt.
        zm_test::LogCapture::instance().wait_for("[Client] Retrying in");
        // Put in earlier, the new file would already answer the first attempt; put in later, the
        // old ETag would still match and the download would resume.
        server_.add_file(kHost, "/changing", second);
    }).detach();
    ASSERT_TRUE(fetch("/changing", options));
    EXPECT_EQ(zm_test::read_file(dir_ / "file"), second);
}

TEST_F(DownloadTest, FailuresAndTheirTexts) {
    server_.add_file(kHost, "/stall-head", "x");
    server_.set_fault(kHost, "/stall-head", zm_test::Fault{.stall_before_head = 3s});
    server_.add_file(kHost, "/stall-body", pattern(1000));
    server_.set_fault(kHost, "/stall-body", zm_test::Fault{.stall_after_head = 3s});
    server_.add_file(kHost, "/short", pattern(1000));
    server_.set_fault(kHost, "/short", zm_test::Fault{.cut_after = 10});

    auto options = quick_download_options();
    // request_timeout limits the wait for the head and chunk_timeout the wait for body data; 200
    // ms is well under the 3 s stalls.
    options.request_timeout = 200ms;
    options.chunk_timeout = 200ms;
    EXPECT_EQ(fetch("/stall-head", options).error().display(), "Headers Timeout Error");
    auto body_options = options;
    body_options.request_timeout = 2s;  // the head comes at once; only the body stalls
    EXPECT_EQ(fetch("/stall-body", body_options).error().display(), "Body Timeout Error");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "file")) << "a time-out keeps the partial file";
    EXPECT_EQ(fetch("/missing").error().display(),
              "Failed to download https://libraries.minecraft.test/missing, status: 404");
    auto cut = fetch("/short");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(std::holds_alternative<DownloadError::Network>(cut.error().reason))
        << cut.error().display();

    auto refused = run([&]() -> zm_rt::Awaitable<std::expected<void, DownloadError>> {
        const auto plain = quick_download_options();
        const download::ProgressCallback none;
        co_return co_await download::download_attempts(
            *clients_, "http://libraries.minecraft.test/x", dir_ / "file", none, plain);
    });
    EXPECT_EQ(
        refused.error().display(),
        "Отказ в загрузке по небезопасному протоколу http: http://libraries.minecraft.test/x");
}

TEST_F(DownloadTest, ConnectFailuresAreMarked) {
    // A port nothing listens on.
    auto dead = make_clients({"::127.0.0.1:9"});
    auto result = run([&]() -> zm_rt::Awaitable<std::expected<void, DownloadError>> {
        const auto options = quick_download_options();
        const download::ProgressCallback none;
        co_return co_await download::download_attempts(*dead, "https://libraries.minecraft.test/x",
                                                       dir_ / "file", none, options);
    });
    ASSERT_FALSE(result);
    const auto& network = std::get<DownloadError::Network>(result.error().reason);
    EXPECT_TRUE(network.connect);
    EXPECT_TRUE(network.message.starts_with("connect error: ")) << network.message;
}

TEST_F(DownloadTest, RetriesWithBackOffAndReturnsTheLastError) {
    auto options = quick_download_options();
    // Three attempts leave two pauses, 1000 ms and then 2000 ms. A 404 is retried here too.
    options.max_attempts = 3;
    auto result = fetch("/absent", options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "Failed to download https://libraries.minecraft.test/absent, status: 404");
    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(log.wait_for("[Client] Retrying in 1000ms...").size(), 1u);
    EXPECT_EQ(log.wait_for("[Client] Retrying in 2000ms...").size(), 1u);
    EXPECT_EQ(log.wait_for("Download attempt 3/3 failed").size(), 1u);
    EXPECT_EQ(server_.stats(kHost, "/absent").requests, 3);
}

TEST_F(DownloadTest, CancellationDeletesThePartialFileAndStopsRetrying) {
    server_.add_file(kHost, "/stalled", pattern(1000));
    server_.set_fault(kHost, "/stalled", zm_test::Fault{.stall_after_head = 10s});
    // No head for longer than the test may run: only the cancellation ends the wait.
    server_.add_file(kHost, "/silent", pattern(1000));
    server_.set_fault(kHost, "/silent", zm_test::Fault{.stall_before_head = 10min});
    // Cancellation lands in three different waits: for the body of /stalled, for the head of
    // /silent, and in the 1000 ms pause after the 404 of the unregistered /absent. One request out
    // of five allowed attempts shows that no retry followed.
    const std::pair<const char*, int> cases[] = {{"/stalled", 1}, {"/absent", 1}, {"/silent", 1}};
    for (const auto& [path, requests] : cases) {
        zm_rt::CancellationToken token;
        auto options = quick_download_options();
        options.request_timeout = 10min;
        options.cancel = token;
        options.max_attempts = 5;
        // The copies of the token share one state: cancelling this one reaches the copy in
        // options.
        std::thread canceller([token] {
            // 300 ms is enough for a request to get under way and falls inside the first retry
            // pause.
            std::this_thread::sleep_for(300ms);
            token.cancel();
        });
        auto result = fetch(path, options);
        // Joined before the assertions: ASSERT_FALSE may return from the test, and destroying a
        // joinable std::thread ends the program.
        canceller.join();
        ASSERT_FALSE(result) << path;
        EXPECT_TRUE(result.error().is_cancelled()) << path;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "file")) << path;
        EXPECT_EQ(server_.stats(kHost, path).requests, requests) << path;
    }
}

TEST_F(DownloadTest, PinMismatchIsNamedWithTheHost) {
    zm_test::FixtureServer other(zm_test::LeafCert::OtherKey);
    other.add_file("*", "/f", "x");
    // The URL keeps the pinned host name while connect_to leads it to a server whose leaf has
    // another key, so the refusal comes from the pin.
    auto clients = make_clients({other.connect_to()});
    auto result = run([&]() -> zm_rt::Awaitable<std::expected<void, DownloadError>> {
        const auto options = quick_download_options();
        const download::ProgressCallback none;
        co_return co_await download::download_attempts(*clients, "https://launcher.zelmora.test/f",
                                                       dir_ / "file", none, options);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "TLS certificate pin mismatch for launcher.zelmora.test");
}

}  // namespace
}  // namespace zm_net::testing

/*
 * Exercises the fall-back from a vendor host to a mirror path under the API host, and the rule
 * that a download is kept only when its digest matches. The URL mapping is tested as a plain
 * function; the other tests send requests to the fixture server through helpers that block until
 * the coroutine has finished. Files land in subdirectories of the fixture's temporary directory.
 * The captured log and the marks for unreachable hosts are shared state, so the order of steps
 * inside a test matters.
 */
#include "net_fixture.h"
#include "zm_hash/digest.h"
#include "zm_net/secure.h"

namespace zm_net::testing {
namespace {

using namespace std::chrono_literals;
using download::DownloadError;
using secure::SecureDownloadError;

TEST(MirrorUrlTest, OnlyHttpsFilesOfTheMirroredHostsHaveAMirror) {
    using R = std::optional<std::pair<std::string, std::string>>;
    // The mirror address keeps the host as a path segment and drops query and fragment, so
    // "/a/b.jar?sig=1#f" ends as "/a/b.jar". A mirror needs the https scheme and the whole host
    // name: a longer name that merely ends in a listed one yields nullopt, as does text that is no
    // URL.
    const std::pair<const char*, R> cases[] = {
        {"https://libraries.minecraft.test/a/b.jar?sig=1#f",
         R{{"libraries.minecraft.test",
            "https://api.test/mirror/libraries.minecraft.test/a/b.jar"}}},
        {"https://resources.download.minecraft.test/ab/abcdef",
         R{{"resources.download.minecraft.test",
            "https://api.test/mirror/resources.download.minecraft.test/ab/abcdef"}}},
        {"http://libraries.minecraft.test/a", std::nullopt},
        {"https://evil-libraries.minecraft.test/a", std::nullopt},
        {"https://xlibraries.minecraft.test/a", std::nullopt},
        {"not a url", std::nullopt},
    };
    const std::vector<std::string> hosts = {"piston-meta.mojang.test", "libraries.minecraft.test",
                                            "resources.download.minecraft.test"};
    for (const auto& [url, expected] : cases) {
        // The base ends in two slashes while the expected addresses have a single one before
        // "mirror", so trailing slashes must not pile up.
        EXPECT_EQ(download::mirror_url("https://api.test//", url, hosts), expected) << url;
    }
    EXPECT_EQ(download::mirror_url("https://api.test", cases[0].first, {}), std::nullopt)
        << "no mirrored hosts, no mirror";
}

class MirrorTest : public NetTest {
  protected:
    std::expected<void, DownloadError> fetch(const HttpClients& clients, std::string url) {
        // The body refers to `clients` and `url` by reference, which works because run blocks
        // until the coroutine is done. The download's own error comes back to the test as the
        // inner expected.
        return run([&]() -> zm_rt::Awaitable<std::expected<void, DownloadError>> {
            const auto options = quick_download_options();
            const download::ProgressCallback none;
            // No test creates "sub", so a successful fetch also shows that the download makes the
            // parent directory.
            co_return co_await download::download_with_mirror(clients, kApiBase, url,
                                                              dir_ / "sub" / "f", none, options);
        });
    }
};

TEST_F(MirrorTest, NotFoundFallsBackToTheMirrorWithoutMarkingTheHost) {
    // Only the mirror path is registered. The vendor request still reaches the server and is
    // counted there, then fails for want of the file.
    server_.add_file(kApiHost, "/mirror/libraries.minecraft.test/lib.jar", "from mirror");
    ASSERT_TRUE(fetch(*clients_, "https://libraries.minecraft.test/lib.jar?token=1"));
    EXPECT_EQ(zm_test::read_file(dir_ / "sub" / "f"), "from mirror");
    // A host that answered, even without the file, is reachable and must stay unmarked. This host
    // differs from the one the next test refuses, so a mark left there cannot disturb this check.
    EXPECT_FALSE(download::host_marked_unreachable("libraries.minecraft.test"));
    EXPECT_EQ(server_.stats("libraries.minecraft.test", "/lib.jar").requests, 1);
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("failed (Failed to download").size(), 1u);
}

TEST_F(MirrorTest, RefusedConnectionMarksTheHostForTheProcess) {
    // The vendor host refuses connections; everything else reaches the fixture.
    auto clients = make_clients({"piston-meta.mojang.test:443:127.0.0.1:9", server_.connect_to()});
    server_.add_file(kApiHost, "/mirror/piston-meta.mojang.test/v1.json", "one");
    server_.add_file(kApiHost, "/mirror/piston-meta.mojang.test/v2.json", "two");
    ASSERT_TRUE(fetch(*clients, "https://piston-meta.mojang.test/v1.json"));
    EXPECT_TRUE(download::host_marked_unreachable("piston-meta.mojang.test"));
    EXPECT_EQ(
        zm_test::LogCapture::instance().wait_for("piston-meta.mojang.test unreachable").size(), 1u);

    // The first fetch has logged the host as unreachable; without this clear, its line could be
    // taken for one from the second fetch.
    zm_test::LogCapture::instance().clear();
    ASSERT_TRUE(fetch(*clients, "https://piston-meta.mojang.test/v2.json"));
    // Both fetches write the same destination, so reading "two" also proves that the earlier "one"
    // was replaced.
    EXPECT_EQ(zm_test::read_file(dir_ / "sub" / "f"), "two");
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("[WARN]").empty())
        << "straight to the mirror, without a WARN line";
}

class VerifiedDownloadTest : public NetTest {
  protected:
    std::expected<zm_paths::FileStat, SecureDownloadError> verify(
        std::string url, std::optional<std::string> expected,
        std::shared_ptr<zm_hash::cache::HashCache> cache = {}) {
        secure::VerifiedDownload request;
        request.url = std::move(url);
        request.dest = dir_ / "mods" / "zm_mod.jar";
        request.expected = std::move(expected);
        request.kind = zm_hash::HashKind::Sha256;
        // The label is what the log and the refusal message show, while the mismatch message uses
        // the bare file name "zm_mod.jar".
        request.label = "mods/zm_mod.jar";
        request.options = quick_download_options();
        request.cache = std::move(cache);
        return run(
            [&]() -> zm_rt::Awaitable<std::expected<zm_paths::FileStat, SecureDownloadError>> {
                co_return co_await secure::download_verified(*clients_, kApiBase, request);
            });
    }
};

// The destination already holds the right bytes, yet exactly one request is expected: a matching
// file on disk does not spare the download.
TEST_F(VerifiedDownloadTest, KeepsOnlyAFileWhoseDigestMatches) {
    const std::string content = "mod bytes";
    const std::string digest = zm_hash::digest::hash_bytes(content, zm_hash::HashKind::Sha256);
    server_.add_file(kApiHost, "/override/mod.jar", content);
    std::filesystem::create_directories(dir_ / "mods");
    zm_test::write_file(dir_ / "mods" / "zm_mod.jar", content);  // deleted first all the same

    std::string upper = digest;
    // toupper is defined only for EOF and values of unsigned char, hence the inner cast. The
    // upper-case digest must still match, as letter case carries no meaning in hexadecimal.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto cache = std::make_shared<zm_hash::cache::HashCache>(dir_ / "cache.json");
    auto kept = verify(std::string(kApiBase) + "/override/mod.jar", upper, cache);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size, content.size());
    EXPECT_EQ(zm_test::read_file(dir_ / "mods" / "zm_mod.jar"), content);
    EXPECT_EQ(server_.stats(kApiHost, "/override/mod.jar").requests, 1);
    // The cache file is read only after save has written it. The digest must appear there in lower
    // case although the caller passed it in upper case.
    cache->save();
    EXPECT_NE(zm_test::read_file(dir_ / "cache.json").find(digest), std::string::npos);
}

TEST_F(VerifiedDownloadTest, ThreeMismatchesLeaveNoFile) {
    server_.add_file(kApiHost, "/override/bad.jar", "tampered");
    // A SHA-256 digest is 32 bytes, or 64 hexadecimal digits, so this value has the right shape
    // and fails only on comparison.
    auto result = verify(std::string(kApiBase) + "/override/bad.jar", std::string(64, 'a'));
    ASSERT_FALSE(result);
    const std::string got = zm_hash::digest::hash_bytes("tampered", zm_hash::HashKind::Sha256);
    EXPECT_EQ(result.error().display(), "Hash mismatch for zm_mod.jar (sha256): expected " +
                                            std::string(64, 'a') + ", got " + got);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "mods" / "zm_mod.jar"));
    auto& log = zm_test::LogCapture::instance();
    // The options allow one attempt per transfer, yet three passes are logged: verification counts
    // its rounds separately from max_attempts.
    for (int pass = 1; pass <= 3; ++pass) {
        EXPECT_EQ(
            log.wait_for("Verify failed for mods/zm_mod.jar attempt " + std::to_string(pass) + "/3")
                .size(),
            1u);
    }
}

TEST_F(VerifiedDownloadTest, NoExpectedDigestIsRefusedBeforeAnyRequest) {
    // An absent digest and an empty one must be refused alike.
    for (std::optional<std::string> expected :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        auto result = verify(std::string(kApiBase) + "/override/x.jar", expected);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(),
                  "Отказ в загрузке mods/zm_mod.jar: отсутствует ожидаемый хеш (требуется проверка "
                  "целостности)");
    }
    // Checked after the loop, so the zero covers both cases and shows that the refusal comes
    // before any network traffic.
    EXPECT_EQ(server_.stats(kApiHost, "/override/x.jar").requests, 0);
}

}  // namespace
}  // namespace zm_net::testing

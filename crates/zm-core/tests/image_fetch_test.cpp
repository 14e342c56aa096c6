/*
 * Exercises image fetching from the first-byte format check up to whole requests with size, time,
 * scheme and redirect rules. The fixture builds real HTTP clients whose connections for the image
 * host are led to a local server, and fetch() runs one request to its end on the runtime. All
 * fetches of a test share one cache, so the order of fetches matters: an earlier success answers a
 * later request for the same URL. Refusals and failures alike show up as the format None, so tests
 * also look at request counts and the cache size to tell what happened.
 */
#include "image_fetch.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zm_build/build_config.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/fixture_server.h"

namespace zm_core {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The .test domain is reserved and has no public address, so this host is reachable only through
// the connect_to entry made in SetUp.
constexpr const char* kHost = "images.zelmora.test";

std::string url_of(const std::string& path) {
    return fmt::format("https://{}{}", kHost, path);
}

// The eight signature bytes and 24 zeros, 32 bytes in all. It is no decodable picture; the tests
// depend on the leading bytes alone.
const std::string kPng = "\x89PNG\r\n\x1a\n"s + std::string(24, '\0');
const std::string kJpeg = "\xFF\xD8\xFF\xE0"s + "JFIF";
const std::string kGif = "GIF89a"s + std::string(7, '\0');
// The s suffix keeps the embedded NULs. As a plain C string this would end after "RIFF\x1a", five
// bytes, and never reach the WEBP mark at offset 8.
const std::string kWebp = "RIFF\x1a\0\0\0WEBPVP8 "s;
const std::string kBmp = "BM\x36\0\0\0"s;
const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";

// A plain-http server on 127.0.0.1 that answers every request with `body`.
class PlainHttpServer {
  public:
    // The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
    // back. The socket is already listening before the thread starts, so a client may connect
    // before the first accept.
    explicit PlainHttpServer(std::string body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("plain http server: cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: shutdown makes accept fail, which ends serve(), and only then can join
    // return. Closing before the join could let the descriptor number be reused while the thread
    // still passes it to accept.
    ~PlainHttpServer() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(fd_);
    }
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    int port() const { return port_; }
    int requests() const { return requests_; }

  private:
    // Handles one connection at a time and gives each a single reply, so counting accepted
    // connections counts requests. A failed accept is the signal to stop.
    void serve() {
        for (;;) {
            const int conn = ::accept(fd_, nullptr, nullptr);
            if (conn < 0) return;
            // Counted before the reply is written, so a client that has its answer already finds
            // its request in the count.
            ++requests_;
            std::string head;
            char buf[4096];
            // The head may arrive in several pieces, so reading goes on until the blank line that
            // ends it. End of stream or a read error also ends the loop.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::read(conn, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            const std::string reply =
                fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                            body_.size(), body_);
            const auto written = ::write(conn, reply.data(), reply.size());
            (void)written;
            ::close(conn);
        }
    }

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the server thread increments it while the test thread reads it.
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class ImageFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto options = zm_net::HttpClientsOptions::from(zm_build::compiled_deployment());
        options.user_agent = "Zelmora-Launcher/2.0.0";
        // Only the image host goes to the fixture: other hosts and ports (the
        // plain-http server) are reached directly.
        options.connect_to = {fmt::format("{}:443:127.0.0.1:{}", kHost, server_.port())};
        // The engine runs on the executor of rt_, so the runtime has to exist before the clients
        // and outlive them.
        auto made = zm_net::make_http_clients(zm_net::http::make_engine(rt_->executor()),
                                              std::move(options));
        ASSERT_TRUE(made) << made.error();
        clients_ = std::make_unique<zm_net::HttpClients>(std::move(*made));
    }

    // Drops the clients while the runtime and the fixture server are both still alive.
    void TearDown() override { clients_.reset(); }

    // Two kinds of failure are kept apart: the expectation on result concerns block_on itself,
    // while a picture that could not be fetched is an ordinary FetchedImage with the format None.
    FetchedImage fetch(std::string url, std::chrono::steady_clock::duration limit = 10s) {
        auto result = zm_rt::block_on(rt_->executor(), [&]() -> zm_rt::Awaitable<FetchedImage> {
            co_return co_await fetch_image(*clients_, cache_, url, limit);
        });
        EXPECT_TRUE(result);
        return result ? std::move(*result) : FetchedImage{};
    }

    int requests(const std::string& path) const { return server_.stats("*", path).requests; }

    // Declared first and so destroyed last, after the server, the clients and the cache.
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::FixtureServer server_;
    std::unique_ptr<zm_net::HttpClients> clients_;
    std::shared_ptr<ImageCache> cache_ = std::make_shared<ImageCache>();
};

TEST(ImageFormatTest, RecognisesFormatsByTheirFirstBytesOnly) {
    struct Case {
        std::string name;
        std::string body;
        ImageFormat format;
    };
    // The rows mark the shortest accepted prefixes: four bytes for PNG and "<svg", three for JPEG,
    // two for BMP, five for "<?xml". WebP needs twelve, since "WEBP" sits at offset 8 behind the
    // RIFF size. Matching is case-sensitive and starts at byte 0, so a leading space or byte-order
    // mark before an SVG gives None.
    const std::vector<Case> cases = {
        {"png", kPng, ImageFormat::Png},
        {"png signature only", "\x89PNG"s, ImageFormat::Png},
        {"jpeg", kJpeg, ImageFormat::Jpeg},
        {"jpeg of three bytes", "\xFF\xD8\xFF"s, ImageFormat::Jpeg},
        {"jpeg cut to two", "\xFF\xD8"s, ImageFormat::None},
        {"gif87", "GIF87a", ImageFormat::Gif},
        {"gif89", kGif, ImageFormat::Gif},
        {"gif without 8", "GIF9<svg", ImageFormat::None},
        {"gif of three bytes", "GIF", ImageFormat::None},
        {"webp", kWebp, ImageFormat::Webp},
        {"riff under twelve bytes", "RIFF\0\0\0\0WEB"s, ImageFormat::None},
        {"riff that is not webp", "RIFF\0\0\0\0WAVE"s, ImageFormat::None},
        {"bmp", kBmp, ImageFormat::Bmp},
        {"bmp of two bytes", "BM", ImageFormat::Bmp},
        {"bmp of three bytes", "BMx", ImageFormat::Bmp},
        {"b then not m", "Bxyz", ImageFormat::None},
        {"svg", kSvg, ImageFormat::Svg},
        {"svg of four bytes", "<svg", ImageFormat::Svg},
        {"xml prolog", R"(<?xml version="1.0"?><svg/>)", ImageFormat::Svg},
        {"xml cut to four", "<?xm", ImageFormat::None},
        {"svg after a space", " " + kSvg, ImageFormat::None},
        {"svg after a byte-order mark", "\xEF\xBB\xBF"s + kSvg, ImageFormat::None},
        {"svg in capitals", "<SVG xmlns=''/>", ImageFormat::None},
        {"png in lower case", "\x89png...."s, ImageFormat::None},
        {"html", "<html><body></body></html>", ImageFormat::None},
        {"one byte", "B", ImageFormat::None},
        {"empty", "", ImageFormat::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_image_format(c.body), c.format) << c.name;
    }
}

TEST_F(ImageFetchTest, ServedPicturesComeBackWithTheirFormat) {
    struct Case {
        std::string path;
        std::string body;
        ImageFormat format;
    };
    const std::vector<Case> cases = {
        {"/a.png", kPng, ImageFormat::Png},         {"/a.jpg", kJpeg, ImageFormat::Jpeg},
        {"/a.gif", kGif, ImageFormat::Gif},         {"/a.webp", kWebp, ImageFormat::Webp},
        {"/a.bmp", kBmp, ImageFormat::Bmp},         {"/a.svg", kSvg, ImageFormat::Svg},
        {"/a.txt", "just text", ImageFormat::None},
    };
    for (const auto& c : cases) {
        server_.add_file(kHost, c.path, c.body);
        const FetchedImage image = fetch(url_of(c.path));
        EXPECT_EQ(image.format, c.format) << c.path;
        // An unknown format must come back without a buffer at all, not with the text that was
        // served. "(none)" stands for the null pointer on both sides of the comparison.
        const std::string expected = c.format == ImageFormat::None ? "(none)" : c.body;
        EXPECT_EQ(image.bytes ? *image.bytes : "(none)", expected) << c.path;
    }
    EXPECT_EQ(cache_->size(), 6u) << "everything but the unknown format is kept";
}

// The limit is inclusive: a body of exactly kImageSizeLimit bytes is delivered whole and one byte
// more gives None, whether or not the server announces the length.
TEST_F(ImageFetchTest, BodyMayReachTheSizeLimitButNotPassIt) {
    struct Case {
        std::size_t size;
        bool announce_length;
        ImageFormat format;
    };
    const std::vector<Case> cases = {
        {kImageSizeLimit, true, ImageFormat::Png},
        {kImageSizeLimit + 1, true, ImageFormat::None},
        // Without a length the limit is enforced while the body streams in.
        {kImageSizeLimit, false, ImageFormat::Png},
        {kImageSizeLimit + 1, false, ImageFormat::None},
    };
    for (const auto& c : cases) {
        // Size and flag make each URL unique, so no row can be answered from the cache entry of an
        // earlier one.
        const std::string path = fmt::format("/big-{}-{}.png", c.size, c.announce_length);
        // The body keeps its PNG signature when it is padded, so a None can only come from the
        // size.
        std::string body = kPng;
        body.resize(c.size, 'x');
        zm_test::FileOptions options;
        options.announce_length = c.announce_length;
        server_.add_file(kHost, path, std::move(body), options);
        const FetchedImage image = fetch(url_of(path));
        EXPECT_EQ(image.format, c.format) << path;
        if (image.bytes) {
            EXPECT_EQ(image.bytes->size(), c.size) << path;
        }
    }
}

// The limit is one budget for the whole fetch and does not start anew for each wait. In the last
// case 400 ms and 400 ms make 800 ms, past the 600 ms allowed.
TEST_F(ImageFetchTest, TimeLimitCoversTheWholeFetch) {
    struct Case {
        std::string name;
        zm_test::Fault fault;
    };
    // Each single wait is shorter than the limit in the last case; together they pass it.
    const std::vector<Case> cases = {
        {"stall before head", {.stall_before_head = 10s}},
        {"stall after head", {.stall_after_head = 10s}},
        {"slow head then slow body", {.stall_after_head = 400ms, .delay = 400ms}},
    };
    for (const auto& c : cases) {
        server_.add_file(kHost, "/slow.png", kPng);
        server_.set_fault(kHost, "/slow.png", c.fault);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch(url_of("/slow.png"), 600ms).format, ImageFormat::None) << c.name;
        // The bound lies well under the 10 s stalls, so a fetch that sat out the stall before
        // reporting None would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name << ": not abandoned";
    }
    // The URL stays the same on purpose: after three failures it has to succeed as soon as the
    // fault is gone.
    server_.clear_fault(kHost, "/slow.png");
    EXPECT_EQ(fetch(url_of("/slow.png"), 600ms).format, ImageFormat::Png)
        << "failures are not cached";
}

TEST_F(ImageFetchTest, FetchedPictureIsServedFromTheCacheForTheRun) {
    server_.add_file(kHost, "/logo.png", kPng);
    const FetchedImage first = fetch(url_of("/logo.png"));
    ASSERT_EQ(first.format, ImageFormat::Png);

    // The replacement has another format, so a second fetch that went to the server would show up
    // as Gif.
    server_.add_file(kHost, "/logo.png", kGif);  // changed on the server: not seen again
    const FetchedImage second = fetch(url_of("/logo.png"));
    EXPECT_EQ(second.format, ImageFormat::Png);
    EXPECT_EQ(second.bytes.get(), first.bytes.get()) << "one shared buffer, not a copy";
    EXPECT_EQ(requests("/logo.png"), 1);

    // The key is the text as asked for: another spelling is another fetch.
    EXPECT_EQ(fetch(url_of("/logo.png?")).format, ImageFormat::Gif);
    // The empty query leaves the path at /logo.png, so the fixture adds this request to the same
    // count: one before, two now.
    EXPECT_EQ(requests("/logo.png"), 2);
}

TEST_F(ImageFetchTest, FailuresLeaveNoTraceAndAreRetried) {
    server_.add_file(kHost, "/flaky.png", kPng);
    // The fault hits one request only. A retry inside the fetch would have returned the picture,
    // so None here and the total of two below show that each fetch sends a single request.
    server_.set_fault(kHost, "/flaky.png", {.status = 503, .times = 1});
    EXPECT_EQ(fetch(url_of("/flaky.png")).format, ImageFormat::None);
    EXPECT_EQ(cache_->size(), 0u);
    EXPECT_EQ(fetch(url_of("/flaky.png")).format, ImageFormat::Png);
    EXPECT_EQ(requests("/flaky.png"), 2);

    // The body is a valid PNG, so None shows that the status decides before the content does.
    server_.add_handler(kHost, "/missing.png", [](const zm_test::RequestRecord&) {
        return zm_test::Response{404, kPng, {{"Content-Type", "image/png"}}};
    });
    EXPECT_EQ(fetch(url_of("/missing.png")).format, ImageFormat::None) << "an image body with 404";

    // The cut falls after the PNG signature, 1000 bytes into a body of 100032. The part that
    // arrives would pass the format check, so the broken read itself has to fail the fetch.
    server_.add_file(kHost, "/cut.png", kPng + std::string(100000, 'x'));
    server_.set_fault(kHost, "/cut.png", {.cut_after = 1000});
    EXPECT_EQ(fetch(url_of("/cut.png")).format, ImageFormat::None) << "a body read error";

    EXPECT_EQ(fetch("https://127.0.0.1:1/a.png").format, ImageFormat::None) << "a transport error";
    // The one entry is /flaky.png from its second, successful fetch; none of the other failures
    // added anything.
    EXPECT_EQ(cache_->size(), 1u);
}

TEST_F(ImageFetchTest, OnlyHttpsUrlsAreRequested) {
    // The path is served, so a URL that slipped through to the image host would return a picture
    // and raise the request count instead of failing quietly.
    server_.add_file("*", "/a.png", kPng);
    const std::vector<std::string> refused = {
        fmt::format("http://{}/a.png", kHost),
        fmt::format("HTTPS://{}/a.png", kHost),
        fmt::format("Https://{}/a.png", kHost),
        fmt::format(" https://{}/a.png", kHost),
        fmt::format("ftp://{}/a.png", kHost),
        "https",
        "",
        // The cache keys the whole text; libcurl would stop at the NUL.
        url_of("/a.png") + "\0/other.png"s,
    };
    for (const auto& url : refused) {
        EXPECT_EQ(fetch(url).format, ImageFormat::None) << url;
    }
    EXPECT_EQ(requests("/a.png"), 0);
    // Shows that the host and path do work, so the refusals above came from the text of the URLs.
    EXPECT_EQ(fetch(url_of("/a.png")).format, ImageFormat::Png);
}

// Checking the first URL is not enough, since an https address may redirect to http. Such a
// redirect must be refused before the plain server is contacted, which is why its request count
// has to stay at 0.
TEST_F(ImageFetchTest, RedirectsAreFollowedOnlyToHttps) {
    PlainHttpServer plain(kPng);
    const std::string plain_url = fmt::format("http://127.0.0.1:{}/a.png", plain.port());
    server_.add_file(kHost, "/a.png", kPng);
    server_.add_redirect(kHost, "/to-https.png", url_of("/a.png"));
    server_.add_redirect(kHost, "/to-http.png", plain_url);

    EXPECT_EQ(fetch(url_of("/to-https.png")).format, ImageFormat::Png);
    EXPECT_EQ(fetch(url_of("/to-http.png")).format, ImageFormat::None);
    EXPECT_EQ(plain.requests(), 0);
    // Only the redirect that stayed on https left a picture in the cache.
    EXPECT_EQ(cache_->size(), 1u);

    // The same redirect is followed by an ordinary request of the client, so the
    // refusal above is the image fetch's own.
    auto status = zm_rt::block_on(rt_->executor(), [&]() -> zm_rt::Awaitable<int> {
        zm_net::http::Request request;
        request.url = url_of("/to-http.png");
        auto response = co_await clients_->client.send(std::move(request), 10s);
        // A transport error becomes -1, which can't be mistaken for an HTTP status.
        co_return response ? response->status() : -1;
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 200);
    EXPECT_EQ(plain.requests(), 1);
}

}  // namespace
}  // namespace zm_core

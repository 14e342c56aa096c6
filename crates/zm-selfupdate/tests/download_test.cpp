/*
 * Runs the download step against a test server and checks the name the file gets, the bytes saved
 * and the error text. The header parser is tested by itself; the other tests go through
 * download(), which hands download_installer a target directory and a fallback name. Each target
 * starts as a new directory under root_, because a file already present at the chosen name makes
 * the download fail with EEXIST.
 */
#include "zm_selfupdate/download.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "server_test.h"

namespace zm_selfupdate {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// An expected std::nullopt means the header yields no usable name.
struct NameCase {
    const char* value;
    std::optional<std::string> expected;
};

// The last path component counts, with both "/" and "\" as separators: "a/b/" loses its trailing
// slash and gives "b", while "a/.." ends in ".." and gives nothing. Quotes are dropped even inside
// a name, so "it's.dmg" becomes "its.dmg", but an unclosed double quote rejects the value.
TEST(ContentDispositionFileName, TakesTheBaseNameOfTheFirstFilename) {
    const NameCase cases[] = {
        {R"(attachment; filename="Zelmora-2.1.dmg")", "Zelmora-2.1.dmg"},
        {"attachment; filename=plain.dmg; size=3", "plain.dmg"},
        {"attachment; filename='single.dmg'", "single.dmg"},
        {R"(attachment; filename="a.dmg"; filename="b.dmg")", "a.dmg"},
        {R"(attachment; filename="../../x.dmg")", "x.dmg"},
        {R"(attachment; filename="dir\sub\y.dmg")", "y.dmg"},
        {R"(attachment; filename="a/b/")", "b"},
        {R"(attachment; filename="it's.dmg")", "its.dmg"},
        // The asterisk of the extended form is skipped, its value is read as is.
        {"attachment; filename*=UTF-8''n.dmg", "UTF-8n.dmg"},
        // White space after "=" belongs to the name.
        {"attachment; filename= spaced.dmg", " spaced.dmg"},
        {"attachment; filename=bare\nnext", "bare"},
        {"inline", std::nullopt},
        {"attachment; FILENAME=\"x.dmg\"", std::nullopt},
        {"attachment; filename", std::nullopt},
        {"attachment; filename; size=1=2", std::nullopt},
        {"attachment; filename\n=x.dmg", std::nullopt},
        {R"(attachment; filename="open.dmg)", std::nullopt},
        {R"(attachment; filename="")", std::nullopt},
        {R"(attachment; filename="..")", std::nullopt},
        {R"(attachment; filename=".")", std::nullopt},
        {R"(attachment; filename="/")", std::nullopt},
        {R"(attachment; filename="a/..")", std::nullopt},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(content_disposition_file_name(c.value), c.expected) << c.value;
    }
}

TEST(ContentDispositionFileName, LogsTheUnsafeName) {
    // The capture is shared and the table above passes the same header, so without clear() its
    // line could be counted here too.
    zm_test::LogCapture::instance().clear();
    EXPECT_EQ(content_disposition_file_name(R"(attachment; filename="..")"), std::nullopt);
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[Download] Ignoring unsafe Content-Disposition filename '..': "
                            "Небезопасное имя файла: ..")
                  .size(),
              1u);
}

class DownloadInstallerTest : public ServerTest {
  protected:
    // Zelmora-Launcher.dmg is the fallback name, used when the header is absent or its name is
    // refused.
    std::expected<fs::path, UpdateError> download(const std::string& url, const fs::path& dir) {
        return run([&] {
            return download_installer(clients_->client, url, dir, "Zelmora-Launcher.dmg",
                                      log_.callback());
        });
    }

    // create_directories accepts a directory that already exists, so the result is sure to be
    // empty only for a name not used before in the test.
    fs::path fresh_dir(const std::string& name) {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        return dir;
    }
};

TEST_F(DownloadInstallerTest, SavesUnderTheNameTheServerGives) {
    struct Case {
        const char* name;
        std::optional<std::string> header;
        std::string saved_as;
    };
    // An installer saved as update-macos.sh would occupy the path where install_update creates its
    // script, and that creation fails on an existing file, so the name falls back.
    const Case cases[] = {
        {"no header", std::nullopt, "Zelmora-Launcher.dmg"},
        {"named", R"(attachment; filename="Zelmora-2.1.dmg")", "Zelmora-2.1.dmg"},
        {"climbing out", R"(attachment; filename="../../x.dmg")", "x.dmg"},
        {"two dots", R"(attachment; filename="..")", "Zelmora-Launcher.dmg"},
        {"non-ASCII bytes", "attachment; filename=\"\xC3\xA9t\xC3\xA9.dmg\"",
         "Zelmora-Launcher.dmg"},
        {"the update script's name", R"(attachment; filename="update-macos.sh")",
         "Zelmora-Launcher.dmg"},
    };
    const std::string body = disk_image(200 * 1024);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/installer" + std::to_string(i);
        // The handler keeps references to body and c, which both live to the end of the test.
        server_.add_handler(kApiHost, path, [&](const zm_test::RequestRecord&) {
            zm_test::Response response;
            response.body = body;
            if (c.header) response.headers.emplace_back("Content-Disposition", *c.header);
            return response;
        });
        // The counter moves on only here, so a case's path and directory share a number:
        // /installer0 saves into u0, /installer1 into u1.
        const fs::path dir = fresh_dir("u" + std::to_string(i++));

        const auto saved = download(api_url(path), dir);

        ASSERT_TRUE(saved) << saved.error().display();
        EXPECT_EQ(*saved, dir / c.saved_as);
        EXPECT_EQ(zm_test::read_file(*saved), body);
        EXPECT_EQ(entries(dir), std::vector<std::string>{c.saved_as});
    }
    // A finished download reports 90 as its last percentage, not 100.
    EXPECT_EQ(log_.percents().back(), 90u);
}

TEST_F(DownloadInstallerTest, NeverWritesThroughAnExistingFile) {
    const fs::path dir = fresh_dir("u");
    const fs::path victim = root_ / "victim";
    put(victim, "victim");
    // The link sits at the fallback name. An ordinary open for writing would follow it and
    // overwrite victim; exclusive creation fails on the link itself.
    fs::create_symlink(victim, dir / "Zelmora-Launcher.dmg");
    server_.add_file(kApiHost, "/x.dmg", disk_image(1024));

    const auto saved = download(api_url("/x.dmg"), dir);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), UpdateError::Kind::Download);
    EXPECT_TRUE(saved.error().text().starts_with("EEXIST: file already exists, open '"))
        << saved.error().text();
    EXPECT_EQ(zm_test::read_file(victim), "victim");
}

// 206 is refused too, although it is a success code, since it announces just a part of the file.
TEST_F(DownloadInstallerTest, FailsWithTheStatusOtherThan200) {
    server_.add_file(kApiHost, "/x.dmg", disk_image(1024));
    // 304 last: the fixture sends it a body, which spoils its connection.
    for (int code : {206, 404, 500, 304}) {
        server_.set_fault(kApiHost, "/x.dmg", zm_test::Fault{.status = code, .times = 1});
        const fs::path dir = fresh_dir("s" + std::to_string(code));

        const auto saved = download(api_url("/x.dmg"), dir);

        ASSERT_FALSE(saved) << code;
        EXPECT_EQ(saved.error().text(),
                  fmt::format("Failed to download {}, status: {}", api_url("/x.dmg"), code));
        // A refused status leaves no empty or partial file behind.
        EXPECT_TRUE(entries(dir).empty());
    }
}

TEST_F(DownloadInstallerTest, FetchesOnlyOverHttps) {
    const std::string plain = std::string("http://") + kApiHost + "/x.dmg";
    const auto saved = download(plain, fresh_dir("plain"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "Отказ в загрузке по небезопасному протоколу: " + plain);

    // Nor through a redirect: a listener for plain http sees no connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ::fcntl(listener, F_SETFD, FD_CLOEXEC);
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    // The port stays 0, so the kernel picks a free one; getsockname reads it back for the
    // redirect's URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // The kernel completes connections into the backlog by itself, so a followed redirect would
    // stay queued here without an accept running.
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    server_.add_redirect(kApiHost, "/moved.dmg",
                         fmt::format("http://127.0.0.1:{}/x.dmg", ntohs(addr.sin_port)));

    const auto redirected = download(api_url("/moved.dmg"), fresh_dir("redirected"));

    EXPECT_FALSE(redirected);
    // The listener is non-blocking: with an empty queue accept returns -1 at once instead of
    // hanging the test.
    const int pending = ::accept(listener, nullptr, nullptr);
    EXPECT_LT(pending, 0) << "the redirect to http was followed";
    if (pending >= 0) ::close(pending);
    ::close(listener);
}

}  // namespace
}  // namespace zm_selfupdate

/*
 * Tests the commands that hand links and folders to the system opener, with a small shell script
 * put in the opener's place. OpenerStub writes that script into the test's temporary directory,
 * and its path goes to the command under test as the tool to run. The script records its arguments
 * in a file that is parsed back afterwards, so a test sees exactly what the child process
 * received. The fixture runs the asynchronous commands to their end on its own runtime and checks
 * messages through a shared log capture, which is cleared before each test.
 */
#include "open_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;

// A recording stand-in for the system opener: every call appends its argument
// count and arguments, NUL-separated, to a file; it exits with `status` after
// writing `complaint` to its error output.
class OpenerStub {
  public:
    // The path of the calls file and the complaint both land between single quotes in the script,
    // so neither may contain a single quote. An empty complaint still writes one newline to the
    // error output.
    OpenerStub(const fs::path& dir, int status = 0, std::string complaint = "")
        : script_(dir / "opener"), calls_(dir / "calls") {
        // The shell's printf repeats its format for every argument, so a call with the single
        // argument "a b" appends "1", NUL, "a b", NUL. Appending keeps the earlier calls, and the
        // quoted "$@" keeps spaces and newlines inside one argument.
        zm_test::write_file(script_, "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" +
                                         calls_.string() + "'\nprintf '%s\\n' '" + complaint +
                                         "' >&2\nexit " + std::to_string(status) + "\n");
        fs::permissions(script_, fs::perms::owner_all);
    }

    zm_platform::ToolPaths tools() const { return zm_platform::ToolPaths{script_}; }

    // One entry per call: its arguments.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        const std::string bytes = zm_test::read_file(calls_);
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Fields end at NUL because an argument can hold any other byte, newlines included. Bytes
        // after the last NUL are dropped.
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos;
             start = end + 1) {
            fields.push_back(bytes.substr(start, end - start));
        }
        // Each call starts with its count, which says how many fields follow. For the fields 1, x,
        // 2, y, z the first round takes x and moves i to 2, the second takes y and z and moves i
        // to 5, which ends the loop.
        for (std::size_t i = 0; i < fields.size();) {
            const std::size_t count = std::stoul(fields[i++]);
            out.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(i),
                             fields.begin() + static_cast<std::ptrdiff_t>(i + count));
            i += count;
        }
        return out;
    }

  private:
    fs::path script_;
    fs::path calls_;
};

class OpenCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The system path must be the one under test, not a user's browser.
        if (const char* browser = std::getenv("BROWSER")) saved_browser_ = browser;
        ::unsetenv("BROWSER");
        log_.clear();
    }
    // A variable that was unset before the test stays unset.
    void TearDown() override {
        if (saved_browser_) ::setenv("BROWSER", saved_browser_->c_str(), 1);
    }

    // Returns void because ASSERT_TRUE needs that; a failure leaves only this helper, and the
    // calling test goes on. The lambda may capture by reference since the command has finished
    // before the helper returns.
    void open_url(const std::string& url, const zm_platform::ToolPaths& tools) {
        ASSERT_TRUE(
            zm_rt::block_on(rt_->executor(), [&] { return open_external_url(url, tools); }));
    }

    FolderResult open(const fs::path& folder, const zm_platform::ToolPaths& tools) {
        return zm_rt::block_on(rt_->executor(), [&] { return open_folder(folder, tools); }).value();
    }

    // Whether exactly one logged line carries `message` at `level`, with nothing after it.
    bool logged(const std::string& level, const std::string& message) {
        // The level and the final newline are part of the compared text, so a line with another
        // level or with extra text after the message does not count as a hit.
        const std::string tail = "] [" + level + "] " + message + "\n";
        std::size_t hits = 0;
        for (const auto& line : log_.wait_for(message)) {
            if (line.ends_with(tail)) ++hits;
        }
        return hits == 1;
    }

    // Members are destroyed in reverse order, so the runtime is gone before the directory its
    // commands worked in.
    zm_test::TempDir dir_;
    std::unique_ptr<zm_rt::Runtime> rt_ = std::move(*zm_rt::Runtime::create());
    zm_test::LogCapture& log_ = zm_test::LogCapture::instance();
    std::optional<std::string> saved_browser_;
};

TEST_F(OpenCommandsTest, WebAndMailLinksReachTheOpenerExactlyAsReceived) {
    const OpenerStub stub(dir_.path());
    // Spaces, $HOME and single quotes would change if a shell expanded the link on its way to the
    // opener.
    const std::vector<std::string> links = {
        "https://example.test/a b?x=$HOME&y='q'",
        "HTTPS://Example.TEST/News",  // upper-case scheme, passed on unnormalised
        "http://example.test",
        "mailto:support@example.test?subject=Привет",
    };
    for (const auto& link : links) open_url(link, stub.tools());

    const auto calls = stub.calls();
    ASSERT_EQ(calls.size(), links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        // A vector with one element also proves that the link was not split into several
        // arguments.
        EXPECT_EQ(calls[i], std::vector<std::string>{links[i]});
    }
    EXPECT_TRUE(log_.matching("[IPC]").empty());
}

TEST_F(OpenCommandsTest, EveryOtherLinkIsRefusedAndNothingRuns) {
    const OpenerStub stub(dir_.path());
    struct Case {
        std::string link;
        std::string shown;  // as the warning shows it
    };
    // Control characters show up escaped in the warning, a newline as backslash and n, so one
    // refused link stays one log line. The last link is built with an explicit length of 23 (21
    // characters, the NUL and the x), since a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"ftp://example.test/x", "ftp://example.test/x"},
        {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"/news/1", "/news/1"},
        {"not a url", "not a url"},
        {"", ""},
        {"https://exa%00mple.test/", "https://exa%00mple.test/"},
        // The parser would read these as https, but the raw text is not what was checked.
        {" https://example.test", " https://example.test"},
        {"https://example.test/\nfile:///etc/passwd", "https://example.test/\\nfile:///etc/passwd"},
        {"ht\ttps://example.test", "ht\\ttps://example.test"},
        {std::string("https://example.test/\0x", 23), "https://example.test/\\x00x"},
    };
    for (const auto& c : cases) {
        log_.clear();
        open_url(c.link, stub.tools());
        EXPECT_TRUE(logged("WARN", "[IPC] Blocked open-external for unsafe URL: " + c.shown))
            << c.shown;
    }
    // The stub creates this file on its first run, so its absence after the loop covers all the
    // cases at once.
    EXPECT_FALSE(fs::exists(dir_ / "calls"));
}

TEST_F(OpenCommandsTest, FailingLinkOpenerIsLoggedAsAnError) {
    const OpenerStub stub(dir_.path(), 3, "no handler");
    open_url("https://example.test/", stub.tools());
    EXPECT_EQ(stub.calls().size(), 1u);
    // The stub ends its complaint with a newline, yet nothing may follow "no handler" here, so the
    // command has to trim the error output.
    EXPECT_TRUE(logged("ERROR", "[IPC] open-external failed: exit status: 3: no handler"));

    log_.clear();
    // An opener that cannot be started takes a different path from one that exits with an error:
    // there is no exit status, only the system's error text.
    open_url("https://example.test/", zm_platform::ToolPaths{dir_ / "missing-opener"});
    EXPECT_EQ(log_.wait_for("[IPC] open-external failed: No such file or directory").size(), 1u);
}

TEST_F(OpenCommandsTest, MissingFolderIsCreatedThenOpened) {
    const OpenerStub stub(dir_.path());
    // Neither "game dir" nor "mods" exists yet, so parents must be created too, and the space must
    // not split the argument.
    const fs::path folder = dir_ / "game dir" / "mods";
    const FolderResult result = open(folder, stub.tools());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(stub.calls(), std::vector<std::vector<std::string>>{{folder.string()}});
    EXPECT_TRUE(logged("INFO", "[OpenFolder] Opened: " + folder.string()));
}

TEST_F(OpenCommandsTest, FailingFolderOpenerYieldsThePathToCopy) {
    const OpenerStub stub(dir_.path(), 4, "cannot show it");
    const fs::path folder = dir_ / "logs";
    const FolderResult result = open(folder, stub.tools());
    EXPECT_FALSE(result.ok);
    // The failure text is the bare folder path; the reason goes only to the log.
    EXPECT_EQ(result.failure, folder.string());
    EXPECT_TRUE(logged("ERROR", "[OpenFolder] shell.openPath failed for " + folder.string() +
                                    ": exit status: 4: cannot show it"));

    log_.clear();
    const FolderResult missing = open(folder, zm_platform::ToolPaths{dir_ / "missing-opener"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.failure, folder.string());
    EXPECT_TRUE(logged("ERROR", "[OpenFolder] shell.openPath failed for " + folder.string() +
                                    ": No such file or directory (os error 2)"));
}

TEST_F(OpenCommandsTest, FolderThatCannotBeCreatedIsStillHandedToTheOpener) {
    const OpenerStub stub(dir_.path(), 1, "");
    zm_test::write_file(dir_ / "plain-file", "x");
    // The parent is a regular file, so no directory can be made below it. The opener still runs
    // once, and its exit status of 1 decides the result.
    const fs::path folder = dir_ / "plain-file" / "mods";
    const FolderResult result = open(folder, stub.tools());
    EXPECT_EQ(stub.calls().size(), 1u);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, folder.string());
}

TEST_F(OpenCommandsTest, OpenerThatLeavesItsErrorOutputOpenIsNotWaitedFor) {
    // Like a file manager started in the background that inherits the pipe.
    const fs::path script = dir_ / "forking-opener";
    // The background sleep inherits the error output and holds it open for 30 seconds after the
    // script exits. Reading to the end of that pipe would take the full 30 seconds, well past the
    // limit of 20 checked below.
    zm_test::write_file(script, "#!/bin/sh\n(sleep 30) &\nexit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(open_folder_blocking(dir_.path(), zm_platform::ToolPaths{script}).ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(OpenCommandsTest, RelativeFolderStartingWithDashIsNotReadAsAnOption) {
    const OpenerStub stub(dir_.path());
    const FolderResult result = open_folder_blocking("-n/mods", stub.tools());
    EXPECT_TRUE(result.ok);
    // The leading "./" keeps the path pointing at the same folder while its first character is no
    // longer a dash.
    EXPECT_EQ(stub.calls(), std::vector<std::vector<std::string>>{{"./-n/mods"}});
}

TEST_F(OpenCommandsTest, LauncherLogsFolderIsAnnouncedAndOpened) {
    const OpenerStub stub(dir_.path());
    const fs::path logs = dir_ / "logs";
    const FolderResult result = zm_rt::block_on(rt_->executor(), [&] {
                                    return open_launcher_logs(logs, stub.tools());
                                }).value();
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(logged("INFO", "[IPC] Opening logs folder: " + logs.string()));
    EXPECT_EQ(stub.calls(), std::vector<std::vector<std::string>>{{logs.string()}});
}

// A custom folder gets "mods" appended just like the game folder does. No value and an empty
// string both fall back to the game folder.
TEST(FolderPathsTest, ModsAndGameLogsFolders) {
    const fs::path game = "/home/u/.zelmora";
    EXPECT_EQ(mods_folder(std::nullopt, game), game / "mods");
    EXPECT_EQ(mods_folder(std::string(), game), game / "mods");
    EXPECT_EQ(mods_folder(std::string("/other/place"), game), fs::path("/other/place/mods"));
    EXPECT_EQ(mods_folder(game.string(), game), game / "mods");
    EXPECT_EQ(game_logs_folder(game), game / "logs");
}

}  // namespace
}  // namespace zm_core

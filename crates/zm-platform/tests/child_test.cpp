/*
 * Runs real child processes to check spawning, shell quoting and URL opening. Children that are
 * not waited for report through files in a temporary directory, which the tests poll for. They
 * write to a .part file and rename it, so a polling test does not read half a result. The URL
 * tests steer the choice of opener through the BROWSER variable, which is shared by the whole
 * process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "zm_platform/local_socket.h"
#include "zm_platform/open.h"
#include "zm_platform/process.h"
#include "zm_platform/shell.h"
#include "zm_platform/spawn.h"
#include "zm_test/fd_list.h"
#include "zm_test/temp_dir.h"

namespace zm_platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls until `path` exists (a child wrote it) or two seconds pass.
bool wait_for_file(const fs::path& path) {
    // 200 rounds of 10 ms make up the two seconds.
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(20ms);  // let the writer finish its line
    return fs::exists(path);
}

void make_script(const fs::path& path, const std::string& body) {
    zm_test::write_file(path, "#!/bin/sh\n" + body);
    // Without the execute permission the script could not be started as a program.
    fs::permissions(path, fs::perms::owner_all);
}

TEST(SpawnDetachedTest, ChildGetsExactlyTheListedEnvironment) {
    zm_test::TempDir dir;
    const fs::path out = dir / "env.txt";
    auto pid = spawn_detached("/bin/sh", "-c",
                              "env > '" + out.string() + ".part' && mv '" + out.string() +
                                  ".part' '" + out.string() + "'",
                              EnvPairs{{"ONLY", "first"}, {"ONLY", "second"}});
    ASSERT_TRUE(pid) << pid.error().text();
    ASSERT_TRUE(wait_for_file(out));
    const std::string env = zm_test::read_file(out);
    // sh itself may add PWD; nothing of ours leaks through.
    EXPECT_NE(env.find("ONLY=second\n"), std::string::npos) << env;
    // ONLY is listed twice, and the child must see just the later value.
    EXPECT_EQ(env.find("ONLY=first"), std::string::npos);
    EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
}

TEST(SpawnDetachedTest, ChildRunsInItsOwnProcessGroup) {
    zm_test::TempDir dir;
    const fs::path out = dir / "pgid.txt";
    auto pid = spawn_detached("/bin/sh", "-c",
                              "ps -o pgid= -p $$ > '" + out.string() + ".part'; mv '" +
                                  out.string() + ".part' '" + out.string() + "'");
    ASSERT_TRUE(pid);
    ASSERT_TRUE(wait_for_file(out));
    // A group leader's group id equals its own pid. stoul skips the padding ps may print before
    // the number.
    EXPECT_EQ(std::stoul(zm_test::read_file(out)), *pid);
    EXPECT_NE(static_cast<pid_t>(*pid), ::getpgrp());
}

TEST(SpawnChildTest, ChildInheritsOnlyItsStandardStreams) {
    // What a library may leave open without close-on-exec: a socket and a file.
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
    UniqueFd file(::open("/dev/null", O_RDONLY));
    ASSERT_GE(socket.get(), 0);
    ASSERT_GE(file.get(), 0);
    auto pipe = make_cloexec_pipe();
    ASSERT_TRUE(pipe);
    UniqueFd read_end(pipe->first);
    UniqueFd write_end(pipe->second);

    ChildSpec spec;
    spec.program = zm_test::fd_list_program().string();
    spec.stdout_fd = write_end.get();
    auto pid = spawn_child(spec);
    ASSERT_TRUE(pid) << pid.error().text();
    // The parent's copy must be closed, or the read below would never reach end of file.
    write_end = UniqueFd();
    // Reading before waiting keeps the child from blocking on a full pipe while the parent waits
    // for its exit.
    const std::string listed = read_all_fd(read_end.get());
    ASSERT_TRUE(wait_child(*pid));
    // The socket, the file and both original pipe descriptors must be absent; the pipe appears
    // only as descriptor 1.
    EXPECT_EQ(zm_test::listed_descriptors(listed), (std::vector<int>{0, 1, 2})) << listed;
}

TEST(SpawnDetachedTest, MissingProgramIsAnError) {
    auto pid = spawn_detached("/nonexistent/program", "a", "b");
    ASSERT_FALSE(pid);
    // The failed start reaches the caller as an error, not as the exit status of a child.
    EXPECT_EQ(pid.error().kind(), zm_paths::ErrorKind::NotFound);
}

TEST(ShellQuoteTest, ProducesOneSafeWord) {
    EXPECT_EQ(shell_quote("/tmp/it's"), "'/tmp/it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
    // Inside single quotes the dollar sign, double quotes, newline and backticks are literal, so
    // they pass through unchanged.
    EXPECT_EQ(shell_quote("/a b/\"$HOME\"\n`x`"), "'/a b/\"$HOME\"\n`x`'");
}

TEST(ShellQuoteTest, ShellReadsTheQuotedPathBack) {
    zm_test::TempDir dir;
    const fs::path odd = dir / "it's a \"$dir\"\nwith `ticks`";
    const fs::path out = dir / "echo.txt";
    // printf '%s' adds no newline, so the file must equal the path byte for byte. The output path
    // is quoted the same way.
    const std::string command = "printf '%s' " + shell_quote(odd) + " > " + shell_quote(out);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(zm_test::read_file(out), odd.string());
}

class OpenUrlTest : public ::testing::Test {
  protected:
    // The environment outlives a test, so a leftover BROWSER would change how later ones open
    // URLs.
    void TearDown() override { ::unsetenv("BROWSER"); }
    zm_test::TempDir dir_;
};

TEST_F(OpenUrlTest, BrowserGetsTheUrlAsItsOnlyArgument) {
    const fs::path browser = dir_ / "browser";
    const fs::path out = dir_ / "args.txt";
    // Each argument is printed with a bar after it, so a URL split at its space would show two
    // bars.
    make_script(browser, "printf '%s|' \"$@\" > '" + out.string() + ".part'; mv '" + out.string() +
                             ".part' '" + out.string() + "'\n");
    ::setenv("BROWSER", browser.c_str(), 1);
    ASSERT_TRUE(open::open_url("https://example.test/a b?x=$HOME"));
    // open_url returns before the browser finishes, so the result has to be polled for.
    ASSERT_TRUE(wait_for_file(out));
    EXPECT_EQ(zm_test::read_file(out), "https://example.test/a b?x=$HOME|");
}

TEST_F(OpenUrlTest, EmptyBrowserFailsWithoutTryingTheSystemOpener) {
    const fs::path opener = dir_ / "opener";
    make_script(opener, "touch '" + (dir_ / "opened").string() + "'\n");
    ::setenv("BROWSER", "", 1);
    // A set but empty BROWSER still selects the browser branch, where the start fails.
    EXPECT_FALSE(open::open_url("https://example.test", ToolPaths{opener}));
    // No polling is needed: open_url waits for the system opener, so the marker would already
    // exist.
    EXPECT_FALSE(fs::exists(dir_ / "opened"));
}

TEST_F(OpenUrlTest, SystemOpenerFailureCarriesStatusAndErrorOutput) {
    const fs::path opener = dir_ / "opener";
    make_script(opener, "echo \"cannot open $1\" >&2; exit 3\n");
    ::unsetenv("BROWSER");
    auto result = open::open_url("https://example.test", ToolPaths{opener});
    ASSERT_FALSE(result);
    // The text joins the status and the captured stderr with a colon, and keeps the newline echo
    // wrote.
    EXPECT_EQ(result.error().text(), "exit status: 3: cannot open https://example.test\n");

    make_script(opener, "exit 0\n");
    // The same path with exit status 0 must now succeed.
    EXPECT_TRUE(open::open_url("https://example.test", ToolPaths{opener}));
}

}  // namespace
}  // namespace zm_platform

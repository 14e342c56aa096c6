#define PCRE2_CODE_UNIT_WIDTH 8
#include "zm_game/crash.h"

#include <gtest/gtest.h>
#include <pcre2.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <random>

#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zm_game::crash;
using namespace std::chrono_literals;

const fs::path kFixtures = fs::path(ZM_GAME_FIXTURES);

TEST(Crash, SignalNamesFollowTheSystemsNumbers) {
    const std::vector<std::pair<int, std::string_view>> cases = {
        {SIGHUP, "SIGHUP"},      {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGABRT, "SIGABRT"},    {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"},
        {SIGSEGV, "SIGSEGV"},    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
        {SIGUSR1, "SIGUNKNOWN"}, {0, "SIGUNKNOWN"},    {200, "SIGUNKNOWN"},
    };
    for (const auto& [number, name] : cases) EXPECT_EQ(signal_name(number), name) << number;
}

TEST(Crash, TruncateUtf16) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two units
    struct Case {
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"hello", 3, "hel"},
        {"hello", 5, "hello"},
        {"hello", 99, "hello"},
        {"hello", 0, ""},
        {"яя", 1, "я"},
        {"a" + emoji, 2, "a"},
        {"a" + emoji, 3, "a" + emoji},
        {emoji + emoji, 3, emoji},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_utf16(c.text, c.limit), c.kept) << c.text;

    std::string wide;
    for (int i = 0; i < 150; ++i) wide += emoji;
    EXPECT_EQ(truncate_utf16(wide, 200).size(), 100u * 4);
    const std::string input = "xyz";
    EXPECT_EQ(truncate_utf16(input, 2).data(), input.data());  // a view, not a copy
}

TEST(Crash, CauseFromPatternsInTheirOrderElseTheLastLines) {
    struct Case {
        std::string stderr_text;
        std::string cause;
    };
    const std::vector<Case> cases = {
        // Pattern 1 wins over an earlier "Caused by:" line.
        {"Caused by: first\nx\nException in thread \"main\" java.lang.Boom: bad: worse\n",
         "bad: worse"},  // the label ends at its first colon
        {"ERROR: the message\r\nnext", "the message"},
        {"noise\ncaused BY:   deep cause", "deep cause"},
        {"FATAL: gone", "gone"},
        {"one\n\n  \ntwo\r\nthree\nfour\n\n", "two\r\nthree\nfour"},
        {"only", "only"},
        {"   \n\t\n", ""},
        {"", ""},
        {"Error:   \nrest", "rest"},  // \s crosses the line end; the cause is the next line
        {"bad \xFF byte\nError: after", "after"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_cause(c.stderr_text), c.cause) << c.stderr_text;

    EXPECT_EQ(extract_cause("Error: " + std::string(300, 'x')), std::string(200, 'x'));
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "\xF0\x9F\x98\x80";
    EXPECT_EQ(extract_cause("Fatal: " + wide).size(), 100u * 4);
    EXPECT_EQ(crash_patterns().size(), 4u);
}

// One line of `bytes` full of labels and without a colon: the pattern's own
// search scans the rest of the line from every label.
std::string labels_without_colon(std::size_t bytes) {
    std::string line;
    while (line.size() < bytes) line += "Exception in thread \"worker\" ";
    return line;
}

TEST(Crash, CauseAfterALongLineOfLabels) {
    const std::string labels = labels_without_colon(std::size_t{2} << 20);
    struct Case {
        std::string stderr_text;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {labels + "\nCaused by: the cause", "the cause"},
        {labels + "\nException in thread \"main\" java.lang.Boom: real", "real"},
        {labels + "\r" + labels + "\nFatal: last", "last"},
        // A colon followed by line breaks only: no cause from pattern 1, nor later.
        {labels + ":\n\n", std::string(truncate_utf16(labels + ":", 200))},
        // An invalid sequence ends the scan like a line break.
        {labels + "\xFF: no\nException in thread t: after", "after"},
        {labels + ":\n\xFF" + labels + "Exception in thread t: after the bad byte",
         "after the bad byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_cause(c.stderr_text), c.cause)
            << c.stderr_text.substr(c.stderr_text.size() - 40);
    }
}

// The first pattern's own unguided search, as the oracle for small texts.
std::optional<std::string> oracle_first_pattern(std::string_view text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::string_view source = R"((?i)Exception in thread[^\n\r]*?:\s*([^\n\r]+))";
    std::unique_ptr<pcre2_code, void (*)(pcre2_code*)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr),
        pcre2_code_free);
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
    const int found = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                  text.size(), 0, 0, match.get(), nullptr);
    if (found < 2) return std::nullopt;
    const PCRE2_SIZE* at = pcre2_get_ovector_pointer(match.get());
    return std::string(text.substr(at[2], at[3] - at[2]));
}

TEST(Crash, FirstPatternFindsWhatItsOwnSearchFinds) {
    const std::vector<std::string> pieces = {"Exception in thread",
                                             "EXCEPTION IN THREAD",
                                             "Exception in thr",
                                             ":",
                                             "\n",
                                             "\r",
                                             " ",
                                             "\t",
                                             "x",
                                             "\xFF",
                                             "\xC2\x85",
                                             "\xE2\x80\xA8",
                                             "\xC3\xA9",
                                             "\f"};
    std::mt19937 random(20240601);
    const auto& first = crash_patterns().front();
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        const auto expected = oracle_first_pattern(text);
        const auto cause = first.first_cause(text);
        ASSERT_EQ(cause ? std::optional<std::string>(*cause) : std::nullopt, expected) << text;
    }
}

class CrashReports : public ::testing::Test {
  protected:
    fs::path reports() const { return game_ / "crash-reports"; }
    void SetUp() override { fs::create_directories(reports()); }
    zm_test::TempDir game_;
};

TEST_F(CrashReports, NewestByNameAndCutAtTheFirstSection) {
    fs::copy_file(kFixtures / "crash-2026-01-02_10.00.00-client.txt",
                  reports() / "crash-2026-01-02_10.00.00-client.txt");
    zm_test::write_file(reports() / "crash-2026-01-01_09.00.00-client.txt", "older");
    zm_test::write_file(reports() / "Crash-2027.txt", "capital");
    zm_test::write_file(reports() / "crash-2027.log", "other extension");
    const auto excerpt = latest_crash_report_excerpt(game_.path());
    ASSERT_TRUE(excerpt.has_value());
    EXPECT_TRUE(excerpt->starts_with("---- Minecraft Crash Report ----\n")) << *excerpt;
    EXPECT_TRUE(excerpt->ends_with("\tat net.minecraft.Foo.bar(Foo.java:1)\n")) << *excerpt;
}

TEST_F(CrashReports, WithoutASectionLineTheWholeTextIsCut) {
    zm_test::write_file(reports() / "crash-a.txt",
                        "pre\n---- Minecraft Crash Report ----\n" + std::string(600, 'z'));
    const auto excerpt = latest_crash_report_excerpt(game_.path()).value();
    EXPECT_EQ(excerpt,
              ("pre\n---- Minecraft Crash Report ----\n" + std::string(600, 'z')).substr(0, 500));
}

TEST_F(CrashReports, OnlyARegularFileIsRead) {
    auto& log = zm_test::LogCapture::instance();
    ASSERT_EQ(::mkfifo((reports() / "crash-z-fifo.txt").c_str(), 0600), 0);
    EXPECT_FALSE(latest_crash_report_excerpt(game_.path()).has_value());  // returns, no block
    EXPECT_EQ(log.wait_for("Failed to read crash report: not a regular file").size(), 1u);

    fs::remove(reports() / "crash-z-fifo.txt");
    zm_test::write_file(game_ / "outside.txt", "secret");
    fs::create_symlink(game_ / "outside.txt", reports() / "crash-z-link.txt");
    EXPECT_FALSE(latest_crash_report_excerpt(game_.path()).has_value());

    fs::remove_all(reports());
    EXPECT_FALSE(latest_crash_report_excerpt(game_.path()).has_value());
}

TEST_F(CrashReports, SummaryFromStderrAndReport) {
    fs::copy_file(kFixtures / "crash-2026-01-02_10.00.00-client.txt",
                  reports() / "crash-2026-01-02_10.00.00-client.txt");
    const auto stderr_text = zm_test::read_file(kFixtures / "stderr.txt");
    const auto excerpt = latest_crash_report_excerpt(game_.path()).value();
    EXPECT_EQ(build_crash_summary(1, std::nullopt, stderr_text, game_.path(), 119500ms),
              "boom\n\nCrash report: " + excerpt + "\n\nRuntime: 120s, Exit code: 1");
}

TEST_F(CrashReports, SummaryOfASilentKill) {
    fs::remove_all(reports());
    EXPECT_EQ(build_crash_summary(std::nullopt, signal_name(SIGKILL), " \n", game_.path(), 1499ms),
              "Game crashed with exit code null, signal: SIGKILL\n\nNo stderr output \u2014 likely "
              "a native crash (GPU driver, out of memory, or system kill).\n\nRuntime: 1s, Exit "
              "code: null");
    EXPECT_EQ(build_crash_summary(3, std::nullopt, "", game_.path(), 0ms).substr(0, 49),
              "Game crashed with exit code 3, signal: none\n\nNo s");
}

TEST(LastCrash, WriteThenTakeOnce) {
    zm_test::TempDir dir;
    EXPECT_FALSE(take_last_crash(dir.path()).has_value());
    write_last_crash(dir.path(), "first, longer text");
    write_last_crash(dir.path(), "second");
    EXPECT_EQ(take_last_crash(dir.path()), "second");
    EXPECT_FALSE(take_last_crash(dir.path()).has_value());

    zm_test::write_file(dir / "last_crash.txt", "bad \xFF end");
    EXPECT_EQ(take_last_crash(dir.path()), "bad \xEF\xBF\xBD end");

    auto& log = zm_test::LogCapture::instance();
    write_last_crash(dir / "missing", "x");
    EXPECT_EQ(log.wait_for("Failed to write last_crash.txt: No such file or directory").size(), 1u);
}

}  // namespace

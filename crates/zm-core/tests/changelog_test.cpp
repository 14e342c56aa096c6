/*
 * Checks how the core fetches changelogs and decides whether to show the current one after an
 * update. The show-once rule reads a small state file, may ask the server for version 2.0.0, and
 * writes its decision back, so the tests watch the returned value, the request count, the file
 * text and the log together. The other commands fetch by version, for the current version or as a
 * list, and differ in what they log when that fails.
 */
#include "content/changelog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "content/show_once.h"
#include "core_with_server.h"
#include "feeds_support.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"

namespace zm_core {
namespace {

using testing::kApiHost;
using testing::logged;
using testing::wait_future;

constexpr const char* kCurrentPath = "/api/changelog/2.0.0";
constexpr const char* kListPath = "/api/changelogs";
// A prefix: the version, a colon and the error follow it in the log.
constexpr const char* kFetchWarn = "[IPC] Failed to fetch changelog for ";
constexpr const char* kCurrentWarn = "[IPC] Failed to fetch current changelog for ";
constexpr const char* kShowing = "[IPC] Showing changelog for version 2.0.0";

// Compared with the file byte for byte, so the two-space indent and the missing final newline are
// part of the expectation.
constexpr const char* kFresh = "{\n  \"lastVersion\": \"2.0.0\",\n  \"shown\": []\n}";
constexpr const char* kShownCurrent =
    "{\n  \"lastVersion\": \"2.0.0\",\n  \"shown\": [\n    \"2.0.0\"\n  ]\n}";
// The one starting state in the table below that leads to a request: an older last version, with
// 2.0.0 not among the shown.
constexpr const char* kOlderNothingShown = R"({"lastVersion":"1.9.0","shown":[]})";

class Changelogs : public testing::CoreWithServer {
  protected:
    std::filesystem::path state_file() const {
        return core_->state()->dirs.launcher_dir / content::kChangelogStateFile;
    }
    // Creates the launcher directory too, so a test about a missing directory must not call it.
    void write_state(const std::string& text) {
        std::filesystem::create_directories(state_file().parent_path());
        ASSERT_TRUE(zm_paths::write_atomic(state_file(), text));
    }
    // Nothing is returned when the file cannot be read, which is how the tests see that it does
    // not exist.
    std::optional<std::string> state_text() const {
        auto text = zm_paths::read_bytes(state_file());
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }
    std::optional<ChangelogResponse> to_show() { return wait_future(core_->changelog_to_show()); }
};

TEST_F(Changelogs, ShowOnceRule) {
    struct Case {
        const char* name;
        std::optional<std::string> state_before;  // none: no file
        std::optional<std::string> server_body;   // none: 404
        int server_status;
        bool fetches;
        std::optional<std::string> state_after;  // none: the file as before
        bool shows;
    };
    const std::string important = R"({"version":"2.0.0","important":true,"content":"# Новое"})";
    // A settled decision is written down and an unsettled one is not. A 404 or a changelog that is
    // empty or not important moves lastVersion to 2.0.0, so the question is closed. A 503 or an
    // unreadable body leaves the file alone, so a later call asks again. Rewriting also tidies the
    // file: the unknown key "x" is dropped, and of ["1.0",7,null,""] the two strings stay.
    const Case cases[] = {
        {"no file", std::nullopt, important, 200, false, kFresh, false},
        {"last is current", R"({"lastVersion":"2.0.0","shown":[]})", important, 200, false, kFresh,
         false},
        {"current already shown", R"({"lastVersion":"1.9.0","shown":["2.0.0"],"x":1})", important,
         200, false, kShownCurrent, false},
        {"no changelog", kOlderNothingShown, std::nullopt, 404, true, kFresh, false},
        {"fetch failed", kOlderNothingShown, "down", 503, true, std::nullopt, false},
        {"unreadable changelog", kOlderNothingShown, R"({"version":null})", 200, true, std::nullopt,
         false},
        {"empty content", kOlderNothingShown, R"({"version":"2.0.0","important":true})", 200, true,
         kFresh, false},
        {"important null", kOlderNothingShown,
         R"({"version":"2.0.0","important":null,"content":"x"})", 200, true, kFresh, false},
        {"important with text", kOlderNothingShown, important, 200, true, kShownCurrent, true},
        {"not JSON", "{oops", important, 200, false, kFresh, false},
        {"empty last version", R"({"lastVersion":"","shown":["1.0",7,null,""]})", important, 200,
         false, "{\n  \"lastVersion\": \"2.0.0\",\n  \"shown\": [\n    \"1.0\",\n    \"\"\n  ]\n}",
         false},
        {"number last version", R"({"lastVersion":5})", important, 200, false, kFresh, false},
    };
    // The entry makes the launcher directory before the core starts.
    std::filesystem::create_directories(state_file().parent_path());
    // Runs across the cases because the server's counter is not reset between them; it ends at 6,
    // one for each case that fetches.
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zm_test::LogCapture::instance().clear();
        // Keeps the file of the previous case from deciding this one.
        std::filesystem::remove(state_file());
        if (c.state_before) write_state(*c.state_before);
        server_.add_json(kApiHost, kCurrentPath, c.server_body.value_or("missing"),
                         c.server_status);
        const auto shown = to_show();
        if (c.fetches) ++requests;
        EXPECT_EQ(api_requests(kCurrentPath), requests);
        EXPECT_EQ(shown.has_value(), c.shows);
        // With no expected text the file must equal what the case started with, including not
        // existing at all.
        EXPECT_EQ(state_text(), c.state_after ? c.state_after : c.state_before);
        // The unreadable changelog is picked out by name because its status is 200, which
        // otherwise means no warning.
        const bool warned = (c.server_status != 200 && c.server_status != 404) ||
                            std::string(c.name) == "unreadable changelog";
        EXPECT_EQ(logged(kFetchWarn).size(), warned && c.fetches ? 1u : 0u);
        EXPECT_EQ(logged(kShowing).size(), c.shows ? 1u : 0u);
        if (c.shows) {
            EXPECT_EQ(shown->content, "# Новое");
            EXPECT_TRUE(shown->important);
            // Decided for good: the second call asks nothing and shows nothing.
            EXPECT_EQ(to_show(), std::nullopt);
            EXPECT_EQ(api_requests(kCurrentPath), requests);
            EXPECT_EQ(state_text(), kShownCurrent);
        }
    }
}

TEST_F(Changelogs, AStateThatCannotBeWrittenIsLoggedAndTheRuleGoesOn) {
    // No launcher directory: the write fails.
    server_.add_json(kApiHost, kCurrentPath, R"({"version":"2.0.0"})");
    // Without a state file the rule asks nothing and goes straight to saving, which is the step
    // that fails here.
    EXPECT_EQ(to_show(), std::nullopt);
    EXPECT_EQ(state_text(), std::nullopt);
    EXPECT_EQ(logged("[IPC] Failed to save changelog state: ").size(), 1u);
}

TEST_F(Changelogs, FailedFetchDecidesAgainOnceTheServerIsBack) {
    write_state(kOlderNothingShown);
    server_.add_json(kApiHost, kCurrentPath, "down", 502);
    EXPECT_EQ(to_show(), std::nullopt);
    // The 502 left the old state, so the next call is free to ask again; the 404 then settles the
    // version.
    EXPECT_EQ(state_text(), kOlderNothingShown);
    server_.add_json(kApiHost, kCurrentPath, "missing", 404);
    EXPECT_EQ(to_show(), std::nullopt);
    EXPECT_EQ(state_text(), kFresh);
    EXPECT_EQ(to_show(), std::nullopt);  // ends at "last is current"
    // Three calls but two requests, as the last one is answered from the file.
    EXPECT_EQ(api_requests(kCurrentPath), 2);
}

TEST_F(Changelogs, ByVersionEncodesThePathAndLogsTheVersionAsPassed) {
    EXPECT_EQ(wait_future(core_->changelog_for_version("")), std::nullopt);
    // An empty version must not turn into a request for the bare path on any host.
    EXPECT_EQ(server_.stats("*", "/api/changelog/").requests, 0);

    // The space travels as %20. The body is the array form, read by position as version, title,
    // subtitle, date, important and content; the null subtitle becomes an empty string.
    server_.add_json(kApiHost, "/api/changelog/1.0%20beta",
                     R"(["1.0 beta","Бета",null,"2024-01-02",false,"text"])");
    const auto beta = wait_future(core_->changelog_for_version("1.0 beta"));
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->version, "1.0 beta");
    EXPECT_EQ(beta->title, "Бета");
    EXPECT_EQ(beta->subtitle, "");
    EXPECT_EQ(beta->date, "2024-01-02");
    EXPECT_EQ(beta->content, "text");

    // The Cyrillic letter is two bytes in UTF-8, D0 B2, so "%B21" below is the byte B2 followed by
    // the plain digit 1. The slash, question mark and hash are escaped because they would
    // otherwise split the address, while the marks from the hyphen to the brackets stay as they
    // are.
    const std::string cyrillic = "в1/?#-_.!~*'()";
    const std::string encoded = "/api/changelog/%D0%B21%2F%3F%23-_.!~*'()";
    server_.add_json(kApiHost, encoded, "{}", 500);
    EXPECT_EQ(wait_future(core_->changelog_for_version(cyrillic)), std::nullopt);
    const auto stats = server_.stats(kApiHost, encoded);
    ASSERT_EQ(stats.requests, 1);
    // The target as the server received it, which shows that the path was escaped once and not
    // twice.
    EXPECT_EQ(stats.log[0].target, encoded);
    const auto warned = logged(kFetchWarn);
    ASSERT_EQ(warned.size(), 1u);
    // The log names the version as the caller passed it, not in its escaped form.
    EXPECT_NE(warned[0].find(std::string(kFetchWarn) + cyrillic + ": "), std::string::npos)
        << warned[0];
}

TEST_F(Changelogs, NotFoundIsQuietOtherFailuresWarnOnce) {
    struct Case {
        // Chooses the command and, with it, the warning prefix expected below.
        bool current;
        int status;
        const char* body;
        bool warns;
    };
    const Case cases[] = {
        {true, 404, "missing", false},
        {true, 500, "boom", true},
        {true, 200, R"({"version":null})", true},
        {false, 404, "missing", false},
        {false, 200, R"({"version":"2.0.0"} tail)", true},
    };
    for (const auto& c : cases) {
        zm_test::LogCapture::instance().clear();
        server_.add_json(kApiHost, kCurrentPath, c.body, c.status);
        const auto got = c.current ? wait_future(core_->current_changelog())
                                   : wait_future(core_->changelog_for_version("2.0.0"));
        EXPECT_EQ(got, std::nullopt) << c.body;
        const auto warned = logged(c.current ? kCurrentWarn : kFetchWarn);
        ASSERT_EQ(warned.size(), c.warns ? 1u : 0u) << c.body;
        // A 200 whose body cannot be read is reported as a network error too. The text after the
        // JSON object in the last case is enough to cause it.
        if (c.warns && c.status == 200) {
            EXPECT_NE(warned[0].find("2.0.0: Network error: "), std::string::npos) << warned[0];
        }
    }
}

// The show-once rule does not apply here: a changelog that is unimportant and empty is still
// handed over, though changelog_to_show would hold it back.
TEST_F(Changelogs, CurrentIsReturnedUnchanged) {
    server_.add_json(kApiHost, kCurrentPath,
                     R"({"version":"2.0.0","title":"T","important":false,"content":""})");
    const auto got = wait_future(core_->current_changelog());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->title, "T");
    EXPECT_FALSE(got->important);
    EXPECT_EQ(got->content, "");
}

TEST_F(Changelogs, ListIsTheServersOrEmptyWithoutALog) {
    // The two entries use both accepted forms, an object and a shorter array that stops after the
    // title.
    server_.add_json(kApiHost, kListPath,
                     R"([{"version":"2.0.0","important":true,"date":"2025-03-05"},
                         ["1.9.0","Старое"]])");
    const auto list = wait_future(core_->list_changelogs());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].version, "2.0.0");
    EXPECT_TRUE(list[0].important);
    EXPECT_EQ(list[0].date, "2025-03-05");
    EXPECT_EQ(list[1].version, "1.9.0");
    EXPECT_EQ(list[1].title, "Старое");

    // An object in place of the array, a valid list under status 500, and a list with one bad
    // entry: each gives an empty list, so a bad entry costs the whole answer.
    for (const auto& [body, status] : {std::pair{R"({"changelogs":[]})", 200}, std::pair{"[]", 500},
                                       std::pair{R"([{"version":null}])", 200}}) {
        server_.add_json(kApiHost, kListPath, body, status);
        EXPECT_TRUE(wait_future(core_->list_changelogs()).empty()) << body;
    }
    // Unlike the commands for a single version, the list fails without a warning.
    EXPECT_TRUE(logged("changelog").empty());
}

}  // namespace
}  // namespace zm_core

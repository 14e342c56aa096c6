/*
 * Checks how the answer of the news feed becomes a list of items, and how a post's time becomes a
 * Russian date. The News tests serve a body from the local server, fetch it through the core and
 * compare the items. A failed fetch returns an empty list just as an empty feed does, so those
 * tests count error lines in the log to tell the two apart. The NewsDate tests need no server:
 * they set the process's time zone and call content::news_date_text directly.
 */
#include "content/news.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "core_with_server.h"
#include "feeds_support.h"
#include "scoped_env.h"

namespace zm_core {
namespace {

using testing::kApiHost;
using testing::logged;
using testing::wait_future;

constexpr const char* kNewsPath = "/api/news";
constexpr const char* kNewsError = "[IPC] Error fetching Discord news: ";

class News : public testing::CoreWithServer {
  protected:
    // Sets the server's answer and fetches once through the core, waiting for the result.
    std::vector<NewsItem> news_for(const std::string& body, int status = 200) {
        server_.add_json(kApiHost, kNewsPath, body, status);
        return wait_future(core_->fetch_news());
    }
};

// An empty object, a null list and an empty array are feeds without posts; a bare null or string
// is an error. One bad post spoils the whole list. The width 2147483648 is 2^31, one above the
// signed 32-bit range, and giving both "isVideo" and "video" is refused just as a repeated id is.
TEST_F(News, BodiesThatAreEmptyOrUnreadable) {
    struct Case {
        const char* body;
        bool logs_error;
    };
    const Case cases[] = {
        {R"({})", false},
        {R"({"news":null})", false},
        {R"([])", false},
        {R"(null)", true},
        {R"("news")", true},
        {R"({"news":[{"id":null}]})", true},
        {R"({"news":[{"id":"a","timestamp":1.5}]})", true},
        {R"({"news":[{"id":"a","timestamp":"1"}]})", true},
        {R"({"news":[{"id":"a","id":"b"}]})", true},
        {R"({"news":[{"id":"a","attachments":[{"url":"u","width":2147483648}]}]})", true},
        {R"({"news":[{"id":"a","attachments":[{"url":"u","isVideo":true,"video":true}]}]})", true},
        {R"({"news":[{"id":"a"}]} x)", true},
    };
    int requests = 0;
    for (const auto& c : cases) {
        // Cleared for each body, so the count below concerns this fetch alone.
        zm_test::LogCapture::instance().clear();
        EXPECT_TRUE(news_for(c.body).empty()) << c.body;
        // Exactly one more request per fetch: a bad body is not retried, and no earlier answer is
        // reused.
        EXPECT_EQ(api_requests(kNewsPath), ++requests);
        const auto errors = logged(kNewsError);
        ASSERT_EQ(errors.size(), c.logs_error ? 1u : 0u) << c.body;
        if (c.logs_error) {
            // A body that cannot be decoded is also logged under "Network error", although the
            // server answered with status 200.
            EXPECT_NE(errors[0].find("Error fetching Discord news: Network error: "),
                      std::string::npos)
                << errors[0];
        }
    }
}

TEST_F(News, HttpFailureAndTimeOutGiveAnEmptyListAndOneError) {
    EXPECT_TRUE(news_for("oops", 500).empty());
    ASSERT_EQ(logged(kNewsError).size(), 1u);
    EXPECT_NE(logged(kNewsError)[0].find("500"), std::string::npos) << logged(kNewsError)[0];

    // A core whose feed requests give up sooner, so the test need not wait out 5 s.
    stop_core();
    CoreSeams seams;
    seams.feed_request_timeout = std::chrono::milliseconds(300);
    // Uses the same home folder and server as before, so only the time limit differs.
    start_core(testing::test_core_config(home_.path(), {server_.connect_to()}), std::move(seams));
    zm_test::LogCapture::instance().clear();
    // This body would itself give an empty list without an error, so the one log line is what
    // shows that the request timed out.
    server_.add_json(kApiHost, kNewsPath, R"({"news":[]})");
    zm_test::Fault stall;
    stall.stall_before_head = std::chrono::seconds(30);
    server_.set_fault(kApiHost, kNewsPath, stall);
    EXPECT_TRUE(wait_future(core_->fetch_news()).empty());
    const auto errors = logged(kNewsError);
    ASSERT_EQ(errors.size(), 1u);
}

// Covers both wire forms of a post: objects with named members, and an array that gives the values
// by position, with its attachments nested in the same way. Unknown members such as "extra" are
// skipped.
TEST_F(News, PostsBecomeItemsInOrder) {
    const auto items = news_for(R"({"news":[
        {"id":"p1","content":"Обновление\nТекст","author":"Alex","authorAvatar":"https://a/x.png",
         "timestamp":1741132800000,"channelId":"c","extra":{"deep":[1,2]},
         "attachments":[{"url":"https://cdn/a.png","filename":"a.png","size":12}],
         "videos":[{"url":"https://cdn/v.mp4","filename":"v.mp4","size":5,"isVideo":true},
                   {"url":"https://cdn/w.mp4"}]},
        {"id":"","content":null},
        {"id":"p1"},
        ["p4","Array form",null,null,0,null,[["https://cdn/b.txt","b.txt",-5]]]
    ]})");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, "p1");
    // The title is the first line only, while the content keeps both.
    EXPECT_EQ(items[0].title, "Обновление");
    EXPECT_EQ(items[0].content, "Обновление\nТекст");
    EXPECT_EQ(items[0].author, "Alex");
    EXPECT_EQ(items[0].author_avatar, "https://a/x.png");
    EXPECT_EQ(items[0].timestamp, 1741132800000);
    EXPECT_EQ(items[0].images, std::vector<std::string>{"https://cdn/a.png"});
    ASSERT_EQ(items[0].files.size(), 1u);  // a picture by its name alone is a file too
    ASSERT_EQ(items[0].videos.size(), 2u);
    EXPECT_EQ(items[0].videos[0].url, "https://cdn/v.mp4");
    EXPECT_EQ(items[0].videos[0].src, "https://cdn/v.mp4");
    EXPECT_EQ(items[0].videos[0].filename, "v.mp4");
    EXPECT_EQ(items[0].videos[1].filename, std::nullopt);

    // The id falls back to the zero-based position, the title to the one-based one.
    EXPECT_EQ(items[1].id, "1");
    EXPECT_EQ(items[1].title, "Новость 2");
    EXPECT_EQ(items[1].content, "");
    EXPECT_EQ(items[2].id, "p1");  // repeated ids stay
    EXPECT_EQ(items[2].author, std::nullopt);

    EXPECT_EQ(items[3].id, "p4");
    EXPECT_EQ(items[3].title, "Array form");
    ASSERT_EQ(items[3].files.size(), 1u);
    EXPECT_EQ(items[3].files[0].url, "https://cdn/b.txt");
    EXPECT_EQ(items[3].files[0].filename, "b.txt");
    // A negative size becomes zero and does not refuse the post.
    EXPECT_EQ(items[3].files[0].size, 0u);  // -5
    EXPECT_TRUE(logged(kNewsError).empty());
}

// White space and "||" marks around a line are ignored when looking for a ping, and case does not
// matter, so each line of the first text is passed over and the numbered title is used.
// "@everyone!" has something more than the ping and is kept.
TEST_F(News, TitleIsTheFirstLineThatIsNeitherBlankNorAPing) {
    const std::string latin(150, 'a');
    std::string astral;
    for (int i = 0; i < 80; ++i) astral += "\xF0\x9F\x98\x80";  // U+1F600
    std::string body = R"({"news":[)";
    const std::vector<std::string> contents = {
        R"(\n  \t\n@everyone\n @EVERYONE \n||@Everyone||\n\u00a0\u3000)",
        R"(@everyone!\nsecond)",
        R"(\n@everyone hello)",
        latin,
        astral,
        R"(  Hello\r\nworld)",
        R"(\u0130@everyone)",
    };
    for (std::size_t i = 0; i < contents.size(); ++i) {
        body += (i ? "," : "") + std::string(R"({"id":"x","content":")") + contents[i] + "\"}";
    }
    body += "]}";
    const auto items = news_for(body);
    ASSERT_EQ(items.size(), contents.size());
    EXPECT_EQ(items[0].title, "Новость 1");
    EXPECT_EQ(items[1].title, "@everyone!");
    EXPECT_EQ(items[2].title, "@everyone hello");
    EXPECT_EQ(items[3].title, std::string(100, 'a'));
    // The limit of 100 counts UTF-16 units. This character takes two units and four bytes of
    // UTF-8, so 50 characters remain, which is 200 bytes.
    EXPECT_EQ(items[4].title.size(), 50u * 4);
    // Lines end at \n alone, so the \r stays, and the leading spaces are kept as well.
    EXPECT_EQ(items[5].title, "  Hello\r");
    EXPECT_EQ(items[6].title, "\xC4\xB0@everyone");  // lower-cases to "i̇@everyone"
}

// A picture is known by a type starting with "image/" in lower case, by its file name in either
// case, or by having both dimensions, where 0 counts but a width of -3 with a null height does
// not. Only the type keeps a picture out of the files. A video flag excludes the attachment from
// both lists.
TEST_F(News, AttachmentsArePicturesFilesOrBoth) {
    struct Case {
        const char* members;
        bool image;
        bool file;
    };
    const Case cases[] = {
        {"", false, true},
        {R"(,"filename":"A.PNG")", true, true},
        {R"(,"contentType":"image/png")", true, false},
        {R"(,"contentType":"IMAGE/PNG")", false, true},
        {R"(,"contentType":"image")", false, true},
        {R"(,"width":0,"height":0)", true, true},
        {R"(,"width":-3,"height":null)", false, true},
        {R"(,"video":true,"filename":"a.png")", false, false},
        {R"(,"isVideo":true,"contentType":"image/gif")", false, false},
    };
    std::string body = R"({"news":[)";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets its own post with one attachment, and the URLs u0, u1 and so on tie an
        // item to its case.
        body += (i ? "," : "") + std::string(R"({"attachments":[{"url":"u)") + std::to_string(i) +
                "\"" + cases[i].members + "}]}";
    }
    body += "]}";
    const auto items = news_for(body);
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto url = "u" + std::to_string(i);
        EXPECT_EQ(items[i].images == std::vector<std::string>{url}, cases[i].image)
            << cases[i].members;
        EXPECT_EQ(items[i].files.size() == 1 && items[i].files[0].url == url, cases[i].file)
            << cases[i].members;
    }
}

// Local dates under a fixed zone; the zone is put back afterwards.
class NewsDate : public ::testing::Test {
  protected:
    // Setting TZ is not enough by itself: tzset makes the C library read the variable again.
    void in_zone(const char* zone) {
        env_.set("TZ", std::string(zone));
        ::tzset();
    }
    void TearDown() override {
        // The old value has to be back before tzset runs, or later tests would keep the zone used
        // here.
        env_ = {};
        ::tzset();
    }

  private:
    testing::ScopedEnv env_;
};

// Time 0 is midnight UTC. Moscow is ahead and still has 1 January, while in New York it is 19:00
// on the day before.
TEST_F(NewsDate, EpochByZone) {
    struct Case {
        const char* zone;
        const char* text;
    };
    const Case cases[] = {
        {"UTC", "1 января 1970 г."},
        {"Europe/Moscow", "1 января 1970 г."},
        {"America/New_York", "31 декабря 1969 г."},
    };
    for (const auto& c : cases) {
        in_zone(c.zone);
        EXPECT_EQ(content::news_date_text(0), c.text) << c.zone;
    }
}

// Covers negative times, years with more than four digits, negative years, and the ends of the
// 64-bit range, which give "Invalid Date" instead of overflowing.
TEST_F(NewsDate, MillisecondsFloorAndTheCalendarIsBounded) {
    in_zone("UTC");
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // 262,000-01-01 and -262,000-01-01 in milliseconds since the epoch.
    constexpr std::int64_t kYear262000 = 8205754204800000;
    constexpr std::int64_t kYearMinus262000 = -8330088643200000;
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // Flooring turns -1 ms into second -1, which is 23:59:59 on 31 December 1969; truncation would
    // give second 0 and the wrong day. 1741132800000 is exactly midnight UTC on 5 March 2025.
    const Case cases[] = {
        {-1, "31 декабря 1969 г."},  // floored, not truncated toward zero
        {1741132800000, "5 марта 2025 г."},
        {kYear262000, "1 января 262000 г."},
        {kYearMinus262000, "1 января -262000 г."},
        {kMin, "Invalid Date"},
        {kMax, "Invalid Date"},
    };
    for (const auto& c : cases) EXPECT_EQ(content::news_date_text(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace zm_core

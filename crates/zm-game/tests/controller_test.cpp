#include "zm_game/controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "zm_game/process.h"
#include "zm_paths/text.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/log_capture.h"

namespace {

using zm_game::StderrBuffer;

TEST(StderrBufferTest, KeepsTheFirstAndLastPartOnCharacterBoundaries) {
    struct Case {
        std::size_t keep;
        std::vector<std::string> appends;
        std::string text;
    };
    const Case cases[] = {
        {8, {"abc\n", "def\n"}, "abc\ndef\n"},
        {8, {"0123456789abcdef"}, "0123456789abcdef"},  // twice `keep`: all of it
        {8, {"0123456789", "abcdefghij", "KLMNOPQRST"}, "01234567\nMNOPQRST"},
        // Two-byte characters: the head stops before a character that would not
        // fit, the tail starts on one.
        {5, {"ééééééééééé"}, "éé\néé"},
        {4, {"aé", "b", "ccccccccccccc", "é", "xy"}, "aéb\néxy"},
        // A character split between two reads, where the head ends: it is
        // left out of the head as a whole.
        {4, {"abc\xD0", "\x9Fxxxxxxxxxx"}, "abc\nxxxx"},
        {5, {"abc\xE2", "\x82\xACyyyyyyyyyyyy"}, "abc\nyyyyy"},
        // A run of stray continuation bytes longer than the tail does not
        // reopen the head.
        {4, {"ab", std::string(10, '\x80'), "cd"}, "ab\ncd"},
    };
    for (const Case& c : cases) {
        StderrBuffer buffer(c.keep);
        for (const auto& part : c.appends) buffer.append(part);
        const std::string text = buffer.text();
        EXPECT_EQ(text, c.text) << c.appends.front();
        EXPECT_TRUE(zm_paths::is_valid_utf8(text));
    }
}

TEST(StderrCollection, LogStopsAfterTheLimitWithOneLineSayingSo) {
    auto& log = zm_test::LogCapture::instance();
    log.clear();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string line(600, 'x');
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(::write(fds[1], (line + "\n").data(), line.size() + 1),
                  static_cast<ssize_t>(line.size() + 1));
    }
    ::close(fds[1]);

    struct NullSink : zm_game::controller::GameEventSink {
        void send(zm_game::controller::ControllerEvent) override {}
        bool is_window_open() override { return true; }
    };
    auto buffer = std::make_shared<StderrBuffer>();
    auto runtime = std::move(*zm_rt::Runtime::create());
    auto done = zm_rt::block_on(runtime->executor(), zm_game::controller::collect_stderr(
                                                         zm_platform::UniqueFd(fds[0]), buffer,
                                                         std::make_shared<NullSink>(), 1000));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(log.wait_for("the rest is not logged").size(), 1u);
    std::size_t logged = 0;
    for (const auto& entry : log.matching("[Game] stderr: x")) logged += entry.size();
    EXPECT_LE(logged, 1000u + 200u);  // the text plus the line frames
    // The buffer still holds the whole standard error.
    const std::string kept = buffer->text();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 'x'), 3000);
    runtime->shutdown();
}

TEST(ExitWatchTest, TellsExitCodeFromSignal) {
    struct Case {
        const char* script;
        std::optional<int> code;
        std::optional<int> signal;
    };
    const Case cases[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 3", 3, std::nullopt},
        {"kill -TERM $$", std::nullopt, SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL},
    };
    auto runtime = std::move(*zm_rt::Runtime::create());
    for (const Case& c : cases) {
        zm_platform::ChildSpec spec;
        spec.program = "/bin/sh";
        spec.args = {"-c", c.script};
        auto pid = zm_platform::spawn_child(spec);
        ASSERT_TRUE(pid.has_value());
        zm_game::ExitWatch watch(*pid);
        auto outcome = zm_rt::block_on(runtime->executor(), watch.wait());
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->code, c.code) << c.script;
        EXPECT_EQ(outcome->signal, c.signal) << c.script;
    }
    runtime->shutdown();
}

}  // namespace

/*
 * Covers the parsing of the option with a table and the waiting loop with a simulated system.
 * FakeSystem supplies the lookup, clock and pause; since only its pause moves the clock, a 30 s
 * wait finishes at once and the counts of lookups and pauses are exact. Each waiting test sets the
 * alive rule, runs the loop and checks the result and those counts.
 */
#include "wait_pid.h"

#include <gtest/gtest.h>

namespace zelmora_launcher {
namespace {

using namespace std::chrono_literals;

TEST(WaitPidTest, ParsesOnlyTheFirstOptionsValue) {
    using Args = std::vector<std::string>;
    // 4294967295 is the largest value accepted and 4294967296 the first refused. The 23-digit
    // value would not fit 64 bits either, so it shows that the range is checked while the digits
    // are read.
    const std::pair<Args, std::optional<std::uint32_t>> cases[] = {
        {{"--wait-pid", "123"}, 123u},
        {{"x", "--wait-pid", "+42", "--wait-pid", "7"}, 42u},
        {{"--wait-pid", "7", "--wait-pid", "8"}, 7u},
        {{"--wait-pid", "4294967295"}, 4294967295u},
        {{"--wait-pid", "0"}, 0u},
        {{"--wait-pid", "4294967296"}, std::nullopt},
        {{"--wait-pid", "99999999999999999999999"}, std::nullopt},
        {{"--wait-pid"}, std::nullopt},
        {{"--wait-pid", ""}, std::nullopt},
        {{"--wait-pid", "+"}, std::nullopt},
        {{"--wait-pid", "-5"}, std::nullopt},
        {{"--wait-pid", "12a"}, std::nullopt},
        {{"--wait-pid", " 12"}, std::nullopt},
        // The scan stops at the first option even when its value is invalid.
        {{"--wait-pid", "x", "--wait-pid", "5"}, std::nullopt},
        {{"--wait-pid=5"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [args, pid] : cases) {
        EXPECT_EQ(parse_wait_pid(args), pid) << ::testing::PrintToString(args);
    }
}

// A manual clock: sleeping advances it.
struct FakeSystem {
    std::chrono::steady_clock::time_point now{};
    int lookups = 0;
    int sleeps = 0;
    int quit_at_sleep = 0;  // the pause that a quit signal cuts short; 0: none
    std::function<bool(int lookup, std::chrono::steady_clock::duration elapsed)> alive;

    WaitDeps deps() {
        // Fixes time zero for alive: elapsed counts from this call, not from the start of
        // wait_until_gone. The functions keep a pointer to this object, which therefore has to
        // outlive them.
        const auto start = now;
        return WaitDeps{
            [this, start](std::uint32_t) { return alive(++lookups, now - start); },
            [this] { return now; },
            [this](std::chrono::milliseconds d) {
                now += d;
                // The first pause makes sleeps 1, so a quit_at_sleep of 0 never matches and no
                // pause is cut short.
                return ++sleeps != quit_at_sleep;
            },
        };
    }
};

TEST(WaitPidTest, MissingProcessEndsTheWaitWithoutSleeping) {
    FakeSystem sys;
    sys.alive = [](int, auto) { return false; };
    EXPECT_TRUE(wait_until_gone(4242, sys.deps()));
    EXPECT_EQ(sys.lookups, 1);
    EXPECT_EQ(sys.sleeps, 0);
}

TEST(WaitPidTest, ProcessThatEndsIsSeenGoneAtTheNextPoll) {
    FakeSystem sys;
    // Lookups 1 to 3 find the process and the fourth does not, with one pause between each pair: 4
    // lookups, 3 pauses.
    sys.alive = [](int lookup, auto) { return lookup < 4; };
    EXPECT_TRUE(wait_until_gone(1, sys.deps()));
    EXPECT_EQ(sys.lookups, 4);
    EXPECT_EQ(sys.sleeps, 3);
}

TEST(WaitPidTest, ProcessThatNeverEndsIsGivenUpAfterThirtySeconds) {
    FakeSystem sys;
    sys.alive = [](int, auto) { return true; };
    const auto start = sys.now;
    EXPECT_TRUE(wait_until_gone(1, sys.deps()));
    EXPECT_EQ(sys.now - start, 30s);
    // 30 s in steps of 100 ms are 300 pauses, with lookups at 0.0 s, 0.1 s and so on up to 30.0 s.
    EXPECT_EQ(sys.lookups, 301);  // one more lookup in the pass that starts at 30 s
}

TEST(WaitPidTest, ProcessExitingInTheLastSecondIsStillSeenGone) {
    FakeSystem sys;
    // The process is still there at 29.9 s and gone at 30.0 s. The result is true either way, so
    // the lookup count is what proves that the last pass looked before giving up.
    sys.alive = [](int, std::chrono::steady_clock::duration elapsed) { return elapsed < 30s; };
    EXPECT_TRUE(wait_until_gone(1, sys.deps()));
    EXPECT_EQ(sys.lookups, 301);
}

TEST(WaitPidTest, QuitSignalDuringAPauseEndsTheWait) {
    FakeSystem sys;
    sys.alive = [](int, auto) { return true; };
    sys.quit_at_sleep = 3;
    EXPECT_FALSE(wait_until_gone(1, sys.deps()));
    // The third pause follows the third lookup, and the loop returns without looking again.
    EXPECT_EQ(sys.lookups, 3);
}

}  // namespace
}  // namespace zelmora_launcher

/*
 * Checks that UniqueFunction holds move-only callables, keeps their state between calls and
 * destroys a capture as soon as it is dropped. The lifetime test takes a small and a large capture
 * through the same steps, so the result may not depend on size. Tracked does the counting through
 * a pointer to a local of the test, which has to outlive the functions holding it.
 */
#include "zm_rt/unique_function.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using zm_rt::UniqueFunction;

// Counts the live copies of what a callable captured, to show that moves and
// resets destroy exactly what they should.
struct Tracked {
    explicit Tracked(int* live) : live_(live) { ++*live_; }
    // A moved-from object is still destroyed later, so the count rises here and falls again when
    // the source goes; a finished move leaves it unchanged.
    Tracked(Tracked&& other) noexcept : live_(other.live_) { ++*live_; }
    Tracked(const Tracked&) = delete;
    ~Tracked() { --*live_; }
    int* live_;
};

static_assert(std::is_nothrow_move_constructible_v<UniqueFunction<void()>>);
static_assert(std::is_nothrow_move_assignable_v<UniqueFunction<void()>>);
static_assert(!std::is_copy_constructible_v<UniqueFunction<void()>>);

TEST(UniqueFunctionTest, CallsMoveOnlyCallablesOfEverySizeAndKeepsTheirState) {
    auto owned = std::make_unique<int>(41);
    UniqueFunction<int(int)> small = [p = std::move(owned)](int add) { return *p + add; };
    EXPECT_EQ(small(1), 42);

    std::array<char, 256> big_state{};
    big_state[255] = 7;
    // The first call gives 7 + 1 = 8 and the second 7 + 2 = 9; a fresh copy per call would give 8
    // twice.
    UniqueFunction<int()> big = [big_state, calls = 0]() mutable {
        return big_state[255] + ++calls;
    };
    EXPECT_EQ(big(), 8);
    EXPECT_EQ(big(), 9);  // state lives in the function, not in a copy per call

    UniqueFunction<std::string(std::string &&)> forwarding = [](std::string&& s) {
        return std::move(s) + "!";
    };
    EXPECT_EQ(forwarding(std::string("ok")), "ok!");
}

TEST(UniqueFunctionTest, MovesAndResetsDestroyEachCaptureOnce) {
    for (const bool big : {false, true}) {
        int live = 0;
        {
            UniqueFunction<void()> a;
            if (big) {
                a = [t = Tracked(&live), pad = std::array<char, 128>{}] { (void)pad; };
            } else {
                a = [t = Tracked(&live)] {};
            }
            EXPECT_EQ(live, 1) << "big=" << big;
            UniqueFunction<void()> b = std::move(a);
            EXPECT_FALSE(a);
            EXPECT_TRUE(b);
            EXPECT_EQ(live, 1);
            std::vector<UniqueFunction<void()>> queue;
            queue.push_back(std::move(b));
            for (int i = 0; i < 20; ++i) queue.emplace_back([] {});  // reallocations move it
            EXPECT_EQ(live, 1);
            // Clearing destroys the capture at once, while the emptied function keeps its place in
            // the queue.
            queue.front() = nullptr;
            EXPECT_EQ(live, 0);
            // Refilled so that the queue's own destruction has a capture to destroy at the closing
            // brace.
            queue.front() = [t = Tracked(&live)] {};
        }
        EXPECT_EQ(live, 0) << "big=" << big;
    }
}

TEST(UniqueFunctionTest, EmptyStatesCompareEqualToNull) {
    UniqueFunction<void()> empty;
    EXPECT_TRUE(empty == nullptr);
    void (*no_function)() = nullptr;
    // A null function pointer gives an empty function, not a callable that would fail when called.
    UniqueFunction<void()> from_null_pointer = no_function;
    EXPECT_FALSE(from_null_pointer);
    UniqueFunction<void()> set = [] {};
    EXPECT_FALSE(set == nullptr);
}

}  // namespace

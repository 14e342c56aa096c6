#include "zm_platform/process.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace zm_platform {
namespace {

TEST(ProcessExistsTest, FindsLiveProcessesOnly) {
    EXPECT_TRUE(process_exists(static_cast<std::uint32_t>(::getpid())));
    EXPECT_FALSE(process_exists(0));
    EXPECT_FALSE(process_exists(4294967295u));
}

// Linux gives threads ids from the process id space; macOS does not.
#ifdef __linux__
TEST(ProcessExistsTest, ThreadIdIsNotAProcess) {
    std::promise<pid_t> tid;
    std::promise<void> done;
    std::thread t([&] {
        tid.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        done.get_future().wait();
    });
    const pid_t thread_id = tid.get_future().get();
    EXPECT_FALSE(process_exists(static_cast<std::uint32_t>(thread_id)));
    done.set_value();
    t.join();
}
#endif

TEST(ProcessExistsTest, ExitedChildIsGoneEvenBeforeItIsReaped) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Give the child time to exit; it stays a zombie until waited for.
    for (int i = 0; i < 200 && process_exists(static_cast<std::uint32_t>(child)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(process_exists(static_cast<std::uint32_t>(child)));
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace zm_platform

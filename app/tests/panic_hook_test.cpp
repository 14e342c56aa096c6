/*
 * Checks the wording of a panic description and then the whole path from an uncaught exception to
 * a line in the log file. The fatal cases run in a child process through EXPECT_DEATH, so the
 * terminate handler and log directory set there do not affect this process. What the child wrote
 * is read back from the shared temporary directory after it has died.
 */
#include "panic_hook.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "zm_log/emergency.h"
#include "zm_log/format.h"
#include "zm_log/logger.h"
#include "zm_log/writer_thread.h"
#include "zm_test/temp_dir.h"

namespace zelmora_launcher {
namespace {

TEST(PanicHookTest, DescriptionNamesLocationAndMessage) {
    const auto here = std::source_location::current();
    EXPECT_EQ(
        panic_description({here, "boom"}),
        fmt::format("panicked at {}:{}:{}:\nboom", here.file_name(), here.line(), here.column()));
    EXPECT_EQ(panic_description({std::nullopt, std::nullopt}), "panicked at unknown location");
}

TEST(PanicHookTest, UncaughtExceptionOnAnyThreadIsWrittenSynchronously) {
    zm_test::TempDir dir;
    EXPECT_DEATH(
        {
            zm_log::set_log_dir(dir.path());
            install_panic_hook();
            std::thread([] { throw std::runtime_error("boom"); }).join();
        },
        "");
    const std::string file = zm_log::daily_file_name(std::chrono::system_clock::now());
    const std::string text = zm_test::read_file(dir / file);
    EXPECT_NE(text.find("] [ERROR] [App] Panic: panicked at unknown location:\nboom\n"),
              std::string::npos)
        << text;
}

TEST(PanicHookTest, PanicWithAFullLogQueueStillWritesItsLineAndAborts) {
    zm_test::TempDir dir;
    EXPECT_DEATH(
        {
            zm_log::set_log_dir(dir.path());
            // A full queue that nothing drains: the state of a stuck writer thread.
            auto queue = std::make_shared<zm_log::LineQueue>(1);
            queue->push("filler\n");
            zm_log::install_subscriber(zm_log::Level::Info, queue);
            install_panic_hook();
            // A hook that blocks must not pass for a death: end "alive" instead.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(20));
                // EXPECT_DEATH does not accept exit status 0, so a hang turns into a test failure
                // after 20 s. _Exit skips destructors and exit handlers, which could block as
                // well.
                std::_Exit(0);
            }).detach();
            std::thread([] { throw std::runtime_error("stuck"); }).join();
        },
        "");
    const std::string file = zm_log::daily_file_name(std::chrono::system_clock::now());
    const std::string text = zm_test::read_file(dir / file);
    EXPECT_NE(text.find("] [ERROR] [App] Panic: panicked at unknown location:\nstuck\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace zelmora_launcher

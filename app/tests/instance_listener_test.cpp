/*
 * These tests run the real listener thread behind real sockets and lock files, with clients in the
 * same process. Each one acquires the instance lock for a directory of its own, connects or starts
 * again, and watches the primary's queue of show requests. A test that becomes primary detaches
 * the listener thread before its outcome is destroyed. The rest cover who gets the lock: stale
 * sockets, contention, links, other users' files and simultaneous starts.
 */
#include "instance_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "zm_platform/single_instance.h"
#include "zm_test/temp_dir.h"

namespace zelmora_launcher {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace si = zm_platform::single_instance;

// A launcher directory of its own per test, so socket names never collide.
class SingleInstanceTest : public ::testing::Test {
  protected:
    // The socket path is computed from the name alone, not from dir_, so these files are removed
    // by hand. Errors are ignored because a test need not have created both.
    void TearDown() override {
        for (const auto& path : {socket_, fs::path(socket_.string() + ".lock")}) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }

    fs::path launcher_dir() const { return dir_ / "Zelmora Launcher"; }

    std::expected<si::Outcome, zm_paths::SysError> acquire(const fs::path& launcher) {
        return si::acquire(launcher, instance_listener_thread);
    }

    // Connects as a client and sends raw bytes.
    void send_raw(const std::string& bytes) {
        auto stream = zm_platform::connect_local(socket_);
        ASSERT_TRUE(stream) << stream.error().text();
        ASSERT_TRUE(stream->write_all(bytes));
    }

    zm_test::TempDir dir_;
    // Must stay below dir_: members are initialized in declaration order, and launcher_dir() reads
    // dir_.
    fs::path socket_ = si::socket_path(si::socket_name(launcher_dir()));
};

TEST(SocketNameTest, IsDerivedFromTheLauncherDirectory) {
    const std::string name =
        si::socket_name("/Users/anna/Library/Application Support/Zelmora Launcher");
    // 16 counts the hexadecimal digits, such as 6a50dc8584134c7d for "/a", and 5 counts ".sock".
    EXPECT_EQ(name.size(), std::string("zelmora-launcher-").size() + 16 + 5);
    EXPECT_TRUE(name.starts_with("zelmora-launcher-"));
    EXPECT_TRUE(name.ends_with(".sock"));
    EXPECT_EQ(si::socket_name("/a"), si::socket_name("/a"));
    EXPECT_NE(si::socket_name("/a"), si::socket_name("/b"));
    // printf %s /a | sha256sum
    EXPECT_EQ(si::socket_name("/a"), "zelmora-launcher-6a50dc8584134c7d.sock");
}

TEST_F(SingleInstanceTest, SecondAcquireWakesTheFirst) {
    auto first = acquire(launcher_dir());
    ASSERT_TRUE(first) << first.error().text();
    // A reference into first, so first has to stay alive and unmoved while the queue and the
    // thread are in use.
    auto& primary = std::get<si::Primary>(*first);

    auto second = acquire(launcher_dir());
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_TRUE(std::holds_alternative<si::Secondary>(*second));
    EXPECT_TRUE(primary.show_requests.recv_for(5s));
    // The listener is still serving, so a join would wait on it, while destroying a joinable
    // std::thread would call std::terminate. Detaching avoids both.
    primary.listener_thread.detach();
}

TEST_F(SingleInstanceTest, OnlyALineReadingShowCounts) {
    auto first = acquire(launcher_dir());
    ASSERT_TRUE(first);
    auto& primary = std::get<si::Primary>(*first);

    const std::pair<std::string, bool> cases[] = {
        {"show\n", true},
        {"  show \r\n", true},
        {"show", true},          // end of stream ends the line
        {"show\nshow\n", true},  // one line per connection: one request
        {"SHOW\n", false},
        {"show please\n", false},
        {"", false},
        {std::string(300, ' ') + "show\n", false},  // over-long lines are ignored, not cut
    };
    for (const auto& [bytes, counts] : cases) {
        send_raw(bytes);
        // A request that should count may take up to 5 s to arrive. For the others silence is the
        // expected result, so each of those four cases waits out its 300 ms.
        EXPECT_EQ(primary.show_requests.recv_for(counts ? 5s : 300ms), counts)
            << ::testing::PrintToString(bytes);
        // Catches a second request from the same connection, which is what "show\nshow\n" would
        // give if every line counted.
        EXPECT_FALSE(primary.show_requests.try_recv()) << ::testing::PrintToString(bytes);
    }
    primary.listener_thread.detach();
}

TEST_F(SingleInstanceTest, SilentClientDoesNotBlockTheNextOne) {
    auto first = acquire(launcher_dir());
    ASSERT_TRUE(first);
    auto& primary = std::get<si::Primary>(*first);

    // Kept in a variable so that the connection stays open for the whole test. Closing it would
    // end the stream, and the listener would move on without needing its time-out.
    auto silent = zm_platform::connect_local(socket_);
    ASSERT_TRUE(silent);
    send_raw("show\n");
    // The silent client is dropped after the read time-out; then the request lands.
    EXPECT_TRUE(primary.show_requests.recv_for(kRequestReadTimeout + 5s));
    primary.listener_thread.detach();
}

TEST_F(SingleInstanceTest, TricklingClientIsDroppedAfterTheLineTimeOut) {
    auto first = acquire(launcher_dir());
    ASSERT_TRUE(first);
    auto& primary = std::get<si::Primary>(*first);

    // One byte every 300 ms, never a line feed, for far longer than the time-out.
    auto trickler = zm_platform::connect_local(socket_);
    ASSERT_TRUE(trickler);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // 100 bytes at 300 ms apart last about 30 s, well past the 5 s allowed below, and stay
        // under the 256-byte line limit. A time-out that restarted with each byte would never
        // reach 1000 ms, so this passes only if the limit covers the whole line.
        for (int i = 0; i < 100 && !stop; ++i) {
            if (!trickler->write_all("x")) return;  // the listener hung up
            std::this_thread::sleep_for(300ms);
        }
    });
    send_raw("show\n");  // accepted after the trickler, which connected first
    EXPECT_TRUE(primary.show_requests.recv_for(kRequestReadTimeout + 4s));
    // The thread uses trickler and stop by reference, so it is told to end and joined before
    // either goes out of scope.
    stop = true;
    trickle.join();
    primary.listener_thread.detach();
}

TEST_F(SingleInstanceTest, ContendedLockIsAbandonedWhenThePauseSaysSo) {
    // Another start holds the lock file but does not listen yet.
    const fs::path lock_path = socket_.string() + ".lock";
    zm_platform::UniqueFd held(::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_TRUE(held);
    // flock locks belong to the open file description, so a second open of the same file conflicts
    // with this one even inside one process.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    si::AcquireOptions options;
    // Far longer than the test should run, so the wait ends through the pause callback and not
    // because the contention time ran out.
    options.contention_wait = 60s;
    int pauses = 0;
    // The first two pauses return true and the third returns false, which must stop the attempt
    // with ECANCELED after exactly three calls.
    options.pause = [&](std::chrono::milliseconds) { return ++pauses < 3; };
    auto result = si::acquire(launcher_dir(), instance_listener_thread, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().os_error(), ECANCELED);
    EXPECT_EQ(pauses, 3);
}

TEST_F(SingleInstanceTest, StaleSocketFileIsTakenOver) {
    {
        // A socket file left by a process that ended without removing it.
        auto stale = zm_platform::bind_local(socket_);
        ASSERT_TRUE(stale);
    }
    // Closing a Unix socket does not unlink its path, so the file is still there with nobody
    // behind it.
    ASSERT_TRUE(fs::exists(socket_));
    auto taken = acquire(launcher_dir());
    ASSERT_TRUE(taken) << taken.error().text();
    auto& primary = std::get<si::Primary>(*taken);
    send_raw("show\n");
    EXPECT_TRUE(primary.show_requests.recv_for(5s));
    primary.listener_thread.detach();
}

TEST_F(SingleInstanceTest, DifferentLauncherDirectoriesHaveIndependentLocks) {
    auto a = acquire(launcher_dir());
    auto b = acquire(dir_ / "Other Launcher");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::holds_alternative<si::Primary>(*a));
    EXPECT_TRUE(std::holds_alternative<si::Primary>(*b));
    std::get<si::Primary>(*a).listener_thread.detach();
    std::get<si::Primary>(*b).listener_thread.detach();
    const fs::path other = si::socket_path(si::socket_name(dir_ / "Other Launcher"));
    // TearDown knows only the files of launcher_dir(), so those of the second directory are
    // removed here.
    fs::remove(other);
    fs::remove(other.string() + ".lock");
}

TEST_F(SingleInstanceTest, LockFileOfAnotherUserIsALockFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
    zm_test::write_file(socket_.string() + ".lock", "");
    ASSERT_EQ(::chown((socket_.string() + ".lock").c_str(), 65534, 65534), 0);
    auto result = acquire(launcher_dir());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), zm_paths::ErrorKind::PermissionDenied);
}

TEST_F(SingleInstanceTest, LockFileThatIsASymlinkIsRefused) {
    // The target exists as an ordinary file, so the failure comes from the link itself and not
    // from a missing target.
    const fs::path target = dir_ / "elsewhere";
    zm_test::write_file(target, "");
    fs::create_symlink(target, socket_.string() + ".lock");
    auto result = acquire(launcher_dir());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().os_error(), ELOOP);
}

TEST_F(SingleInstanceTest, SimultaneousStartsMakeExactlyOnePrimary) {
    constexpr int kStarts = 8;
    // The vector has its full size before any thread starts and each thread fills only its own
    // slot, so no mutex is needed. The slots are read after all the joins.
    std::vector<std::optional<std::expected<si::Outcome, zm_paths::SysError>>> results(kStarts);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarts; ++i) {
        threads.emplace_back([&, i] { results[i].emplace(acquire(launcher_dir())); });
    }
    for (auto& t : threads) t.join();
    int primaries = 0;
    int secondaries = 0;
    for (auto& slot : results) {
        auto& r = *slot;
        ASSERT_TRUE(r) << r.error().text();
        if (auto* p = std::get_if<si::Primary>(&*r)) {
            ++primaries;
            // Each of the other 7 starts must have left one request. They may be queued already,
            // since every start has finished by now.
            for (int i = 0; i < kStarts - 1; ++i) EXPECT_TRUE(p->show_requests.recv_for(5s));
            p->listener_thread.detach();
        } else {
            ++secondaries;
        }
    }
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(secondaries, kStarts - 1);
}

}  // namespace
}  // namespace zelmora_launcher

// The game inherits nothing of the launcher but its standard streams, even
// while a status ping or a latency probe holds a connection.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "servers/tcp.h"
#include "tcp_peer.h"
#include "zm_game/process.h"
#include "zm_platform/child.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/fd_list.h"
#include "zm_test/temp_dir.h"

namespace zm_core {
namespace {

using testing::PeerScript;
using testing::TcpPeer;

// Keeps a connected socket open while the game process starts, then has the child list its own
// descriptors. The socket must stay open until the list is read, or the check would prove nothing.
TEST(InheritedDescriptors, GameStartedDuringAPingSeesOnlyItsStreams) {
    TcpPeer peer(PeerScript{.hold_open = true});
    auto runtime = std::move(*zm_rt::Runtime::create());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto connected = zm_rt::block_on(runtime->executor(),
                                     servers::tcp::connect_by("127.0.0.1", peer.port(), deadline));
    // Two layers are checked in turn: whether block_on completed, then whether the connection was
    // made.
    ASSERT_TRUE(connected.has_value());
    ASSERT_TRUE(connected->has_value());
    servers::tcp::Socket socket = **connected;
    // With FD_CLOEXEC set, the kernel closes the descriptor when the child executes its program.
    EXPECT_TRUE(::fcntl(socket->native_handle(), F_GETFD) & FD_CLOEXEC);

    zm_test::TempDir dir;
    zm_game::GameSpawn spawn;
    spawn.program = zm_test::fd_list_program();
    spawn.working_dir = dir.path();
    auto child = zm_game::spawn_game(spawn);
    ASSERT_TRUE(child) << child.error().text();
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe
    // and never exit.
    const std::string listed = zm_platform::read_all_fd(child->stdout_pipe.get());
    ASSERT_TRUE(zm_platform::wait_child(static_cast<pid_t>(child->pid)));
    EXPECT_EQ(zm_test::listed_descriptors(listed), (std::vector<int>{0, 1, 2}))
        << "open in the launcher: socket " << socket->native_handle() << "\n"
        << listed;

    std::error_code ignored;
    // The overload with an error_code reports a failed close without throwing.
    socket->close(ignored);
    socket.reset();
    runtime->shutdown();
}

}  // namespace
}  // namespace zm_core

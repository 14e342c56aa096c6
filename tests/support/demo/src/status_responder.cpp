/*
 * Answers Minecraft server list pings on a loopback port from a background thread. The constructor
 * renders the status once, binds the socket and starts the thread, which serves one connection
 * after another. Incoming bytes are collected until a whole length-prefixed packet is there, then
 * answered by its id. A pipe carries the stop signal: the destructor writes to it, waits for the
 * thread, and closes the descriptors afterwards.
 */
#include "zm_test/demo/status_responder.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zm_test::demo {

namespace {

// A client that goes silent is dropped after this long, so the next one gets its turn.
constexpr int kQuietLimitMs = 5000;
// No status exchange comes near this; a larger packet is not ours.
constexpr std::size_t kPacketCap = 64 * 1024;

struct PacketHead {
    std::uint32_t value = 0;
    // How many bytes the varint itself took up, not the size of the packet.
    std::size_t length = 0;
};

// Nothing while the varint is incomplete (or longer than five bytes).
std::optional<PacketHead> varint_at(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 5; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        // Seven bits per byte, lowest group first: AC 02 gives 44 + (2 << 7) = 300 with a length
        // of 2.
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return PacketHead{value, i + 1};
    }
    return std::nullopt;
}

// The reverse of varint_at: 300 is written as AC 02. The loop tests at the end so that 0 still
// produces one byte.
void append_varint(std::string& out, std::uint32_t value) {
    do {
        auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
}

// One packet: its length, then the id and payload.
std::string packet(std::uint8_t id, std::string_view payload) {
    // The id is written as a single byte, which is a complete varint just for ids below 0x80.
    std::string body(1, static_cast<char>(id));
    body.append(payload);
    std::string out;
    append_varint(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may accept part of the data, so the loop goes on with the rest.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), 0);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Serves one connection: the handshake is read and ignored, a status request
// gets the status, a ping its own payload back (then the exchange is over).
void answer(int fd, const std::string& status_text) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        // One read may bring several packets or part of one, so complete packets are used up here
        // before more data is awaited.
        while (auto length = varint_at(buffer)) {
            // Checked before waiting for the body, so an oversized announcement ends the
            // connection at once.
            if (length->value > kPacketCap) return;
            if (buffer.size() < length->length + length->value) break;
            const std::string body = buffer.substr(length->length, length->value);
            buffer.erase(0, length->length + length->value);
            const auto id = varint_at(body);
            if (!id) return;
            // The handshake and the status request share id 0. The request has nothing after its
            // id, while the handshake carries fields and falls through unanswered.
            if (id->value == 0 && body.size() == id->length) {
                std::string payload;
                // Strings in the protocol start with their length in bytes, separate from the
                // packet length that packet() adds.
                append_varint(payload, static_cast<std::uint32_t>(status_text.size()));
                payload += status_text;
                if (!send_all(fd, packet(0x00, payload))) return;
            } else if (id->value == 1) {
                send_all(fd, packet(0x01, std::string_view(body).substr(id->length)));
                return;
            }
        }
        if (buffer.size() > kPacketCap) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kQuietLimitMs) <= 0) return;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

// ordered_json keeps the keys in the order written here.
std::string StatusResponder::status_json(const GameStatus& status) {
    const nlohmann::ordered_json document = {
        {"version", {{"name", status.version_name}, {"protocol", 767}}},
        {"players", {{"max", status.players_max}, {"online", status.players_online}}},
        {"description", {{"text", status.description}}},
    };
    return document.dump();
}

StatusResponder::StatusResponder(GameStatus status) : status_text_(status_json(status)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A constructor that throws gets no destructor call, so each failure path closes what was
    // opened so far.
    if (listen_fd_ < 0 || ::pipe(stop_pipe_) != 0) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        throw std::runtime_error("status responder: no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back for port_.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listen_fd_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
        throw std::runtime_error("status responder: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the descriptors and the status text from its first
    // moment.
    thread_ = std::thread([this] { serve(); });
}

StatusResponder::~StatusResponder() {
    const char stop = 's';
    (void)!::write(stop_pipe_[1], &stop, 1);
    // The thread has to finish before its descriptors are closed. If it is waiting on a silent
    // client, this can take until the quiet limit runs out.
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void StatusResponder::serve() {
    for (;;) {
        pollfd waits[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop signal is looked at first, so waiting connections do not delay shutdown.
        if (waits[1].revents != 0) return;
        if ((waits[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        // A failed accept, for example when the client has already gone, leaves the responder
        // listening.
        if (fd < 0) continue;
        answer(fd, status_text_);
        ::close(fd);
    }
}

}  // namespace zm_test::demo

// The game server's status response: any bytes read without a crash, a decided
// reply stays decided whatever arrives after it, and every text it yields is
// valid UTF-8. The input is also framed as a well-formed response, which must
// complete exactly when its text is JSON, and not before its last byte.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "servers/status_reply.h"
#include "zm_paths/text.h"

namespace {

using zm_core::servers::PingResult;
using zm_core::servers::StatusReply;

// --- The library calls ---------------------------------------------------------

StatusReply read(std::string_view bytes) {
    return zm_core::servers::read_status_reply(bytes);
}
void put_varint(std::string& out, std::uint32_t value) {
    zm_core::servers::write_varint(out, value);
}
bool is_utf8(std::string_view text) {
    return zm_paths::utf8_lossy(text) == text;
}

// -------------------------------------------------------------------------------

bool same(const StatusReply& a, const StatusReply& b) {
    return a.state == b.state && a.result == b.result;
}

void check_texts(const PingResult& result) {
    ZM_FUZZ_CHECK(result.online, "a complete reply is not online");
    ZM_FUZZ_CHECK(!result.latency_ms, "the reader set a latency");
    if (result.version) ZM_FUZZ_CHECK(is_utf8(*result.version), "version is not UTF-8");
    if (result.description) {
        ZM_FUZZ_CHECK(is_utf8(*result.description), "description is not UTF-8");
    }
}

// A response packet (id 0) around `text`.
std::string framed(std::string_view text) {
    std::string body;
    put_varint(body, 0);
    put_varint(body, static_cast<std::uint32_t>(text.size()));
    body.append(text);
    std::string packet;
    put_varint(packet, static_cast<std::uint32_t>(body.size()));
    return packet + body;
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = zm_fuzz::as_text(data, size);

    // As received from the network.
    const StatusReply raw = read(bytes);
    if (raw.state == StatusReply::State::Complete) check_texts(raw.result);
    if (raw.state != StatusReply::State::NeedMore) {
        ZM_FUZZ_CHECK(same(read(std::string(bytes) + std::string("\x00\x80{}", 4)), raw),
                      "bytes after a decided reply changed it");
    }

    // As the text of a well-formed response.
    const std::string packet = framed(bytes);
    const StatusReply whole = read(packet);
    const bool json = nlohmann::json::accept(zm_paths::utf8_lossy(bytes));
    ZM_FUZZ_CHECK(
        whole.state == (json ? StatusReply::State::Complete : StatusReply::State::NotJson),
        "a framed text was not read as JSON or not JSON");
    if (whole.state == StatusReply::State::Complete) check_texts(whole.result);
    const std::size_t cut = size == 0 ? 0 : data[0] % packet.size();
    ZM_FUZZ_CHECK(
        read(std::string_view(packet).substr(0, cut)).state == StatusReply::State::NeedMore,
        "a cut response was decided");
    return 0;
}

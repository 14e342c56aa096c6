/*
 * Encodes the status request and decodes the reply, working on bytes alone. read_status_reply
 * unwraps the packet with take_status_text, parses the text as JSON and has ping_result_of pick
 * out the fields, where missing or mistyped values keep their defaults. No state is kept between
 * calls, so the caller passes everything received so far, from the first byte.
 */
#include "servers/status_reply.h"

#include "zm_paths/text.h"

namespace zm_core::servers {

namespace {

// length is the number of bytes the encoding took up, which the reader needs to step past it.
struct VarInt {
    std::int32_t value = 0;
    std::size_t length = 0;
};

// Nothing while the last byte is missing; five bytes all with the high bit
// never complete.
std::optional<VarInt> read_varint(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 5) return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        // Each byte carries seven bits, lowest group first: AC 02 gives 44 + (2 << 7) = 300 with
        // length 2.
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return VarInt{static_cast<std::int32_t>(value), i + 1};
    }
    return std::nullopt;
}

// Turns a negative length into 0; a plain cast would give a huge size and upset the bounds checks
// in take_status_text.
std::size_t non_negative(std::int32_t value) {
    return value < 0 ? 0 : static_cast<std::size_t>(value);
}

std::uint32_t count_at(const nlohmann::json& status, const char* pointer) {
    const nlohmann::json::json_pointer at(pointer);
    // Tested first because at() throws on a path that does not exist.
    if (!status.contains(at)) return 0;
    const auto& value = status.at(at);
    // The parser stores non-negative integers as unsigned, so negative numbers, fractions and
    // strings all count as 0.
    if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    return 0;
}

}  // namespace

// The loop body runs at least once, so 0 is written as one zero byte. 300 becomes AC 02.
void write_varint(std::string& buffer, std::uint32_t value) {
    do {
        auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        buffer.push_back(static_cast<char>(byte));
    } while (value != 0);
}

std::string status_request_bytes(std::string_view host, std::uint16_t port) {
    std::string body;
    body.push_back('\0');
    // The cast keeps all 32 bits set, which takes five bytes: FF FF FF FF 0F.
    write_varint(body, static_cast<std::uint32_t>(-1));
    write_varint(body, static_cast<std::uint32_t>(host.size()));
    body.append(host);
    // High byte first: 25565 is sent as 63 DD.
    body.push_back(static_cast<char>(port >> 8));
    body.push_back(static_cast<char>(port & 0xFF));
    body.push_back('\x01');
    std::string out;
    // The prefix counts the bytes of the finished body, which is why the body is built in a
    // separate string.
    write_varint(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    // The explicit size keeps the zero byte; built from the literal alone, the string would end
    // before it.
    out += std::string("\x01\x00", 2);
    return out;
}

std::optional<std::string> take_status_text(std::string_view buffer) {
    const auto length = read_varint(buffer);
    if (!length) return std::nullopt;
    const std::size_t packet = non_negative(length->value);
    // Waits for the whole packet, so a prefix of 100 needs 101 bytes in the buffer.
    if (buffer.size() < length->length + packet) return std::nullopt;
    std::string_view rest = buffer.substr(length->length);
    const auto id = read_varint(rest);
    if (!id || id->value != 0) return std::nullopt;
    rest.remove_prefix(id->length);
    const auto text_length = read_varint(rest);
    if (!text_length) return std::nullopt;
    rest.remove_prefix(text_length->length);
    const std::size_t size = non_negative(text_length->value);
    if (rest.size() < size) return std::nullopt;
    return zm_paths::utf8_lossy(rest.substr(0, size));
}

std::optional<std::string> status_description_text(const nlohmann::json& description) {
    if (description.is_string()) return description.get<std::string>();
    if (!description.is_object()) return std::nullopt;
    auto text = description.find("text");
    // An empty "text" falls through to "extra": with parts "A" and "B" there, the result is "AB".
    if (text != description.end() && text->is_string() &&
        !text->get_ref<const std::string&>().empty()) {
        return text->get<std::string>();
    }
    auto extra = description.find("extra");
    if (extra == description.end() || !extra->is_array()) return std::nullopt;
    std::string joined;
    for (const auto& element : *extra) {
        if (!element.is_object()) continue;
        auto part = element.find("text");
        if (part != element.end() && part->is_string()) joined += part->get<std::string>();
    }
    // An "extra" array without usable texts gives an empty string, not nothing.
    return joined;
}

PingResult ping_result_of(const nlohmann::json& status) {
    PingResult result;
    // Set before the content is examined, so a reply of any valid JSON counts as online.
    result.online = true;
    if (!status.is_object()) return result;
    result.players = count_at(status, "/players/online");
    result.max = count_at(status, "/players/max");
    const nlohmann::json::json_pointer version("/version/name");
    if (status.contains(version) && status.at(version).is_string()) {
        result.version = status.at(version).get<std::string>();
    }
    if (auto description = status.find("description"); description != status.end()) {
        result.description = status_description_text(*description);
    }
    return result;
}

StatusReply read_status_reply(std::string_view buffer) {
    const auto text = take_status_text(buffer);
    if (!text) return {};
    const auto status = nlohmann::json::parse(*text, nullptr, false);
    // The text was already complete, so more bytes cannot help; a separate state lets the caller
    // stop reading at once.
    if (status.is_discarded()) return {StatusReply::State::NotJson, {}};
    return {StatusReply::State::Complete, ping_result_of(status)};
}

}  // namespace zm_core::servers

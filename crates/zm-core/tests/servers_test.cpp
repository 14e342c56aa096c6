// Game-server addresses, the signed server lists and the status ping, against
// real loopback listeners and the HTTPS test peer.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core_with_server.h"
#include "servers/address.h"
#include "servers/select.h"
#include "servers/status.h"
#include "tcp_peer.h"
#include "zm_rt/block_on.h"
#include "zm_test/signer.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::kApiHost;
using testing::PeerScript;
using testing::TcpPeer;

// Writes bytes as upper-case pairs with a space between, so 0x80 0x01 becomes "80 01". The
// unsigned loop variable makes bytes from 0x80 up count as 128 to 255.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02X} ", c);
    // Drops the space after the last pair; pop_back on an empty string would be undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

// A status response packet around `text`, with the given packet id.
std::string status_packet(std::string_view text, std::uint32_t id = 0) {
    // Two lengths are nested: the inner one counts the text's bytes, the outer one the id, the
    // inner length and the text. For "{}" with id 0 the packet is 04 00 02 7B 7D.
    std::string body;
    servers::write_varint(body, id);
    servers::write_varint(body, static_cast<std::uint32_t>(text.size()));
    body += text;
    std::string out;
    servers::write_varint(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

TEST(ServerAddress, SplitsHostAndPort) {
    // Port 25565 stands in when the port is missing, empty, not wholly a number or above 65535.
    // One leading plus sign is accepted, but not alone. Of "a:1:2" only the first two parts count,
    // and an empty host is kept as it is.
    const std::pair<const char*, servers::HostPort> cases[] = {
        {"127.0.0.1", {"127.0.0.1", 25565}},
        {"127.0.0.1:25566", {"127.0.0.1", 25566}},
        {"127.0.0.1:", {"127.0.0.1", 25565}},
        {"127.0.0.1:+25570", {"127.0.0.1", 25570}},
        {"127.0.0.1:70000", {"127.0.0.1", 25565}},
        {"a:1:2", {"a", 1}},
        {"host:+", {"host", 25565}},
        {"host:12x", {"host", 25565}},
        {":80", {"", 80}},
        {"host:65535", {"host", 65535}},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(servers::parse_host_port(address), expected) << address;
    }
}

TEST(ServerAddress, CacheFileReadsOnlyANonEmptyIp) {
    zm_test::TempDir dir;
    const auto file = dir.path() / "cached-server.json";
    // No content means no file at all. A leading byte-order mark is skipped; an empty ip, an ip
    // that is no string, broken JSON and a top-level array all read as no address.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {R"({"ip":"play.example.org:25570","timestamp":1})", "play.example.org:25570"},
        {"\xEF\xBB\xBF{\"ip\":\"bom.example\"}", "bom.example"},
        {R"({"ip":""})", std::nullopt},
        {R"({"ip":5})", std::nullopt},
        {"not json", std::nullopt},
        {R"(["ip"])", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        // The file of the previous case must go, or the case without content would read it.
        fs::remove(file);
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the read below.
        if (content) std::ofstream(file, std::ios::binary) << *content;
        EXPECT_EQ(servers::read_cached_server_ip(dir.path()), expected)
            << content.value_or("<none>");
    }
    servers::write_cached_server(dir.path(), "127.0.0.1:25566");
    auto written = Json::parse(zm_paths::read_to_string(file).value());
    // ordered_json keeps the order of the file, so begin() is the key that was written first.
    EXPECT_EQ(written.begin().key(), "ip");
    EXPECT_EQ(written["ip"], "127.0.0.1:25566");
    // A Unix time in seconds has ten digits and falls short of this bound; one in milliseconds
    // passes it.
    EXPECT_GT(written["timestamp"].get<std::int64_t>(), 1'600'000'000'000);
}

TEST(StatusPing, RequestBytesAndVarInts) {
    // Two packets back to back. The first announces 0x13 = 19 bytes: id 0, the five-byte varint of
    // 0xFFFFFFFF, the address after its length 9, port 25565 as big-endian 63 DD, and a 1. The
    // second is a single byte, id 0.
    EXPECT_EQ(hex(servers::status_request_bytes("127.0.0.1", 25565)),
              "13 00 FF FF FF FF 0F 09 31 32 37 2E 30 2E 30 2E 31 63 DD 01 01 00");
    // Each byte holds seven bits, lowest group first, and its top bit says that more follow. 300
    // is 2 × 128 + 44, so 44 with the top bit gives AC and then comes 02. The other values sit
    // where the length changes: 127 is the last in one byte, 2097151 the last in three.
    const std::pair<std::uint32_t, const char*> varints[] = {{0, "00"},
                                                             {1, "01"},
                                                             {127, "7F"},
                                                             {128, "80 01"},
                                                             {300, "AC 02"},
                                                             {2097151, "FF FF 7F"},
                                                             {0xFFFFFFFF, "FF FF FF FF 0F"}};
    for (const auto& [value, bytes] : varints) {
        std::string out;
        servers::write_varint(out, value);
        EXPECT_EQ(hex(out), bytes) << value;
    }
}

TEST(StatusPing, ResponseCompletesOnlyWithItsLastByte) {
    // The Cyrillic word takes two bytes a letter, so a length counted in characters would not
    // match.
    const std::string text = R"({"players":{"online":3,"max":100},"description":"Привет"})";
    const std::string packet = status_packet(text);
    // Each possible cut is tried, also inside the lengths and in the middle of a letter; a partial
    // text must not come out.
    for (std::size_t cut = 0; cut < packet.size(); ++cut) {
        EXPECT_EQ(servers::take_status_text(packet.substr(0, cut)), std::nullopt) << cut;
    }
    EXPECT_EQ(servers::take_status_text(packet), text);
    EXPECT_EQ(servers::take_status_text(packet + "trailing"), text);
    // Another packet id never completes; nor does a five-byte run of continuation bytes.
    EXPECT_EQ(servers::take_status_text(status_packet(text, 1)), std::nullopt);
    // A 32-bit varint ends by its fifth byte, so the length here is malformed and the good packet
    // behind it is not searched for.
    EXPECT_EQ(servers::take_status_text(std::string(5, '\x80') + packet), std::nullopt);
    // Invalid UTF-8 is replaced, not refused.
    EXPECT_EQ(servers::take_status_text(status_packet("\"a\xFF\"")), "\"a\xEF\xBF\xBD\"");
}

TEST(StatusPing, DescriptionFlattening) {
    // A plain string is taken as it is, format codes included. In an object a non-empty text wins
    // over extra; otherwise the string texts of the entries in extra are joined, passing over
    // "skip" and the number, which gives "ab". An empty extra still gives an empty string, while
    // an empty text without extra gives nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"("plain §aText")", "plain §aText"},
        {R"("")", ""},
        {R"({"text":"top","extra":[{"text":"x"}]})", "top"},
        {R"({"text":"","extra":[{"text":"a"},"skip",{"text":1},{"text":"b"}]})", "ab"},
        {R"({"extra":[]})", ""},
        {R"({"text":""})", std::nullopt},
        {R"(5)", std::nullopt},
        {R"([{"text":"a"}])", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(servers::status_description_text(nlohmann::json::parse(json)), expected) << json;
    }
}

TEST(StatusPing, EveryAnswerShape) {
    const std::string full =
        R"({"players":{"online":3,"max":100},"version":{"name":"1.21"},"description":"Hi"})";
    struct Case {
        const char* name;
        PeerScript script;
        servers::PingResult expected;
    };
    // Builds an online result without a latency, since that differs from run to run; the loop
    // below checks it apart. Offline cases expect a default PingResult.
    auto online = [](std::uint32_t players, std::uint32_t max, std::optional<std::string> version,
                     std::optional<std::string> description) {
        return servers::PingResult{true, players, max, version, description, std::nullopt};
    };
    const std::string packet = status_packet(full);
    // The answer in two writes is cut after its length byte, so the reader has to keep what it has
    // and go on. Counts that are not whole and non-negative become 0. An empty version name stays
    // an empty string, a missing one stays absent.
    const Case cases[] = {
        {"whole answer", {.chunks = {packet}}, online(3, 100, "1.21", "Hi")},
        {"answer in two writes",
         {.chunks = {packet.substr(0, 1), packet.substr(1)}},
         online(3, 100, "1.21", "Hi")},
        {"no players",
         {.chunks = {status_packet(R"({"version":{"name":""}})")}},
         online(0, 0, "", std::nullopt)},
        {"negative and fractional counts",
         {.chunks = {status_packet(R"({"players":{"online":-1,"max":2.5}})")}},
         online(0, 0, std::nullopt, std::nullopt)},
        {"invalid UTF-8 in a string",
         {.chunks = {status_packet("{\"description\":\"a\xFF\"}")}},
         online(0, 0, std::nullopt, "a\xEF\xBF\xBD")},
        {"not JSON", {.chunks = {status_packet("{oops")}}, {}},
        {"closed at once", {}, {}},
        {"packet id 1, then closed", {.chunks = {status_packet(full, 1)}}, {}},
        {"length claims more, then closed", {.chunks = {packet.substr(0, packet.size() - 1)}}, {}},
    };
    // Used for its size only. The script needs that before the peer has a port, and the port takes
    // two bytes whatever its value.
    const auto request = servers::status_request_bytes("127.0.0.1", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerScript script = c.script;
        script.expect_bytes = request.size();
        TcpPeer peer(script);
        zm_rt::Runtime* runtime_ptr = nullptr;
        auto runtime = std::move(*zm_rt::Runtime::create());
        runtime_ptr = runtime.get();
        auto result = zm_rt::block_on(runtime_ptr->executor(),
                                      servers::ping_server("127.0.0.1", peer.port()));
        ASSERT_TRUE(result.has_value());
        auto got = *result;
        // Only an online result has its latency taken out; an offline one is compared just as it
        // came.
        if (got.online) {
            EXPECT_TRUE(got.latency_ms.has_value());
            got.latency_ms.reset();
        }
        EXPECT_EQ(got, c.expected);
        // Here the real port is in the request, so the bytes must match in full.
        EXPECT_EQ(peer.received(), servers::status_request_bytes("127.0.0.1", peer.port()));
        runtime->shutdown();
    }
}

TEST(StatusPing, BoundedByTheBufferCapAndTheOverallDeadline) {
    auto runtime = std::move(*zm_rt::Runtime::create());
    const auto request = servers::status_request_bytes("127.0.0.1", 0);
    {
        // A length near 2^31 and a stream of filler: given up once the cap is reached.
        std::string head;
        servers::write_varint(head, 0x7FFFFFFF);
        // The peer keeps the connection open, so the ping cannot end through a close. The length
        // prefix comes on top of a full cap of filler, which makes the stream longer than the cap.
        PeerScript script{.expect_bytes = request.size(),
                          .chunks = {head + std::string(servers::kStatusBufferCap, 'x')},
                          .hold_open = true};
        TcpPeer peer(script);
        auto result =
            zm_rt::block_on(runtime->executor(), servers::ping_server("127.0.0.1", peer.port()));
        EXPECT_FALSE(result.value().online);
    }
    {
        // A trickle resets every step limit; the overall deadline still ends it.
        PeerScript script{.expect_bytes = request.size(), .trickle = true};
        TcpPeer peer(script);
        // With 30 s a step and 400 ms overall, only the overall deadline can end this ping early.
        servers::PingLimits limits{.step = std::chrono::seconds(30),
                                   .overall = std::chrono::milliseconds(400)};
        auto result = zm_rt::block_on(runtime->executor(),
                                      servers::ping_server("127.0.0.1", peer.port(), limits));
        EXPECT_FALSE(result.value().online);
    }
    {
        // Silence after the request: the step limit.
        PeerScript script{.expect_bytes = request.size(), .hold_open = true};
        TcpPeer peer(script);
        // Only the step limit is shortened; the overall one keeps its default.
        servers::PingLimits limits{.step = std::chrono::milliseconds(300)};
        auto result = zm_rt::block_on(runtime->executor(),
                                      servers::ping_server("127.0.0.1", peer.port(), limits));
        EXPECT_FALSE(result.value().online);
    }
    // A refused connection is an offline result and not a failed task: value() would throw if
    // there were none.
    auto refused = zm_rt::block_on(runtime->executor(),
                                   servers::ping_server("127.0.0.1", TcpPeer::closed_port()));
    EXPECT_FALSE(refused.value().online);
    runtime->shutdown();
}

TEST(StatusPing, ConnectsViaTheGivenAddressAndNamesTheServerInTheHandshake) {
    auto runtime = std::move(*zm_rt::Runtime::create());
    // Built from the server's own name and port. If the ping put the address it connects to in the
    // handshake, both name and port would differ from these bytes.
    const auto request = servers::status_request_bytes("play.zelmora.test", 25565);
    PeerScript script{.expect_bytes = request.size(),
                      .chunks = {status_packet(R"({"players":{"online":7,"max":100}})")}};
    TcpPeer peer(script);
    const servers::HostPort via{"127.0.0.1", peer.port()};
    // The empty braces keep the default limits, and `via` replaces only the place the connection
    // goes to.
    auto result = zm_rt::block_on(runtime->executor(),
                                  servers::ping_server("play.zelmora.test", 25565, {}, via));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->online);
    EXPECT_EQ(result->players, 7u);
    EXPECT_EQ(hex(peer.received()), hex(request));
    runtime->shutdown();
}

// --- Selection ----------------------------------------------------------------

struct Listed {
    // An absent name or ip is written to the list as JSON null.
    std::optional<std::string> name;
    std::optional<std::string> ip;
};

// A list body; `sign` false leaves it unsigned, `tamper` signs and then alters it.
std::string list_body(const std::string& region, const std::vector<Listed>& entries,
                      bool sign = true, bool tamper = false) {
    zm_security::ServersResponse list;
    list.region = region;
    for (const auto& e : entries) list.servers.push_back({e.name, e.ip, false});
    if (sign) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string.
        EXPECT_TRUE(zm_test::Signer().sign_server_list(list).has_value());
    }
    Json servers = Json::array();
    for (const auto& e : list.servers) {
        Json entry = Json::object();
        entry["name"] = e.name ? Json(*e.name) : Json(nullptr);
        entry["ip"] = e.ip ? Json(*e.ip) : Json(nullptr);
        servers.push_back(entry);
    }
    // Added after signing, so the signature is well formed but belongs to a shorter list.
    if (tamper) servers.push_back({{"name", "Extra"}, {"ip", "10.0.0.1"}});
    Json body = {{"servers", servers}, {"region", region}};
    // An unsigned list has no signature member at all, not an empty one.
    if (list.signature) body["signature"] = *list.signature;
    return body.dump();
}

class Selection : public testing::CoreWithServer {
  protected:
    void serve(const std::optional<std::string>& ru, const std::optional<std::string>& other) {
        // The bodies are captured by value because the server calls the handler after serve() has
        // returned. A region without a body answers with status 500.
        server_.add_handler(kApiHost, "/api/servers", [ru, other](const zm_test::RequestRecord& r) {
            const auto& body = r.target.ends_with("region=ru") ? ru : other;
            if (!body) return zm_test::Response{500, "down", {}};
            return zm_test::Response{200, *body, {}};
        });
    }

    std::string select(bool offline) {
        auto state = core_->state();
        auto reconnect = core_->reconnect();
        auto done = zm_rt::block_on(core_->executor(), [state, reconnect, offline] {
            return servers::select_server(state, reconnect, offline);
        });
        EXPECT_TRUE(done.has_value());
        // A task without a value has already failed the test above; the empty string then matches
        // no expected address.
        return done.value_or("");
    }

    fs::path launcher_dir() { return core_->state()->dirs.launcher_dir; }
    std::string default_address() { return core_->state()->deployment.default_server_address; }
};

TEST_F(Selection, SignedListsGiveTheFastestAnsweringCandidate) {
    TcpPeer answering;  // the backlog takes the connection
    // Nothing listens on this port, so a probe fails at once and need not run into a timeout.
    const std::string refused = "127.0.0.1:" + std::to_string(TcpPeer::closed_port());
    const std::string refused2 = "127.0.0.1:" + std::to_string(TcpPeer::closed_port());
    fs::create_directories(launcher_dir());
    struct Case {
        const char* name;
        std::optional<std::string> ru, other;
        std::string expected;
        const char* warn_region;  // the region named by the signature warning
    };
    // The 10.255.255.x addresses are expected only where one candidate is left, and that one is
    // taken unprobed. In the two signature cases the answering server stands in the dropped list,
    // so choosing it would show that the list was used after all. The entry with neither name nor
    // ip adds no candidate.
    const Case cases[] = {
        {"one candidate, taken without a probe", list_body("ru", {{"A", "10.255.255.1:1"}}),
         std::nullopt, "10.255.255.1:1", nullptr},
        {"the answering one wins over a refused one",
         list_body("ru", {{"R", refused}, {std::nullopt, std::nullopt}}),
         list_body("other", {{"A", answering.address()}, {"R2", refused}}), answering.address(),
         nullptr},
        {"a bad signature drops its region",
         list_body("ru", {{"A", answering.address()}}, true, true),
         list_body("other", {{"S", "10.255.255.2"}}), "10.255.255.2", "ru"},
        {"an unsigned list drops its region", list_body("ru", {{"S", "10.255.255.3"}}),
         list_body("other", {{"A", answering.address()}}, false), "10.255.255.3", "other"},
        {"duplicates are probed once; nobody answers: the first",
         list_body("ru", {{"R", refused}, {"R", refused}}),
         list_body("other", {{"R2", refused2}, {"R", refused}}), refused, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and cache file are emptied for each case, so that the checks below see only what
        // this selection left.
        zm_test::LogCapture::instance().clear();
        fs::remove(launcher_dir() / "cached-server.json");
        serve(c.ru, c.other);
        EXPECT_EQ(select(false), c.expected);
        // The choice must arrive in both places that later fallbacks read: the cache file and the
        // last server in memory.
        EXPECT_EQ(servers::read_cached_server_ip(launcher_dir()), c.expected);
        EXPECT_EQ(core_->reconnect()->last_server(), c.expected);
        auto& log = zm_test::LogCapture::instance();
        if (c.warn_region) {
            EXPECT_EQ(log.wait_for(std::string("Server list signature INVALID (region ") +
                                   c.warn_region + ")")
                          .size(),
                      1u);
        } else {
            EXPECT_TRUE(log.matching("Server list signature INVALID").empty());
        }
    }
    // The log was last cleared before the final case, so this line comes from that one. The first
    // candidate is the first of the ru list.
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[ServerSelect] All servers timed out, using first: " + refused)
                  .size(),
              1u);
}

TEST_F(Selection, FallbackChainWhenNoListIsUsable) {
    fs::create_directories(launcher_dir());
    // One region fails with status 500, the other sends a signed list without entries; neither
    // gives a candidate.
    serve(std::nullopt, list_body("other", {}));
    // Nothing remembered, nothing cached: the default, remembered but not cached.
    EXPECT_EQ(select(false), default_address());
    EXPECT_FALSE(fs::exists(launcher_dir() / "cached-server.json"));
    EXPECT_EQ(core_->reconnect()->last_server(), default_address());

    // Offline: the cache file before the default; nothing requested or changed.
    core_->reconnect()->set_last_server("remembered:1");
    EXPECT_EQ(select(true), "remembered:1");
    const int requests = api_requests("/api/servers");
    std::ofstream(launcher_dir() / "cached-server.json") << R"({"ip":"cached:2","timestamp":0})";
    // Online again, but still without a usable list: the remembered server wins over the cached
    // one.
    EXPECT_EQ(select(false), "remembered:1");
    // One request for each region shows that the lists were tried before falling back.
    EXPECT_EQ(api_requests("/api/servers"), requests + 2);
    // The same bytes as before: a fallback choice does not overwrite the cache file.
    EXPECT_EQ(zm_paths::read_to_string(launcher_dir() / "cached-server.json").value(),
              R"({"ip":"cached:2","timestamp":0})");
}

}  // namespace
}  // namespace zm_core

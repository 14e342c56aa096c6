#pragma once

#include <cctype>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zm_test {

// The leaf certificate the server presents (files under pki_dir()).
enum class LeafCert {
    Pinned,     // leaf-pinned.pem, key A: matches the development certificate pin
    Renewed,    // leaf-renewed.pem, key A again: matches only the first key pin
    OtherKey,   // leaf-other-key.pem, key B: trusted, matches no pin
    WrongName,  // leaf-wrong-name.pem, key A, named only "other.example"
    Untrusted,  // leaf-untrusted.pem, key A, issued by a root nobody trusts
};

// tests/support/pki in the source tree.
std::filesystem::path pki_dir();

// The test root the development build trusts (pki_dir() / "test-ca.pem").
std::filesystem::path test_ca_file();

// Misbehaviour scripted for the requests of one host + path.
struct Fault {
    std::optional<int> status{};                     // this status and a small text body instead
    bool wrong_bytes = false;                        // same length, every byte different
    std::optional<std::size_t> cut_after{};          // announce the length, send N bytes, close
    std::chrono::milliseconds stall_before_head{0};  // wait before sending anything
    std::chrono::milliseconds stall_after_head{0};   // send the head, wait, then the body
    bool reset = false;                              // drop the connection without an answer
    std::chrono::milliseconds delay{0};              // wait, then answer normally
    int times = -1;                                  // only the next N requests (-1: all)
};

struct FileOptions {
    bool accept_ranges = true;  // "Accept-Ranges: bytes" and Range support
    enum class Etag { Strong, Weak, None } etag = Etag::Strong;
    std::optional<std::string> last_modified{};  // Last-Modified header value
    bool announce_length = true;                 // false: no Content-Length (chunked)
    std::string content_type = "application/octet-stream";
};

// One request as the server saw it. `host` is lower-cased without port or
// trailing dots; `path` is `target` up to its query string, as sent.
struct RequestRecord {
    std::string method, host, path, target, range, if_range, accept, user_agent, content_type, body;
    // Every header the client sent, in its order and spelling.
    std::vector<std::pair<std::string, std::string>> headers = {};

    // The value of a header (ASCII case ignored), or nothing when it was not sent.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < key.size() && same; ++i) {
                same = std::tolower(static_cast<unsigned char>(key[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) return value;
        }
        return std::nullopt;
    }
};

struct PathStats {
    int requests = 0;
    int peak_concurrency = 0;  // most requests being served at one time
    std::vector<RequestRecord> log;
};

struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
using Handler = std::function<Response(const RequestRecord&)>;

// A real HTTPS server on 127.0.0.1 that routes by the Host header, so that
// clients reach every named host through it (curl's --connect-to, libcurl's
// CURLOPT_CONNECT_TO) with real URLs, SNI and pins. Every member may be called
// from any thread while the server runs.
class FixtureServer {
  public:
    // Listens on a random port and serves at once. Throws std::runtime_error when
    // the certificate cannot be loaded or no port can be bound.
    explicit FixtureServer(LeafCert leaf = LeafCert::Pinned);
    // Stops promptly, even during a stall or with kept-alive connections open,
    // and joins every thread.
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const;

    // Host "*" matches any host without a route of its own. Paths match exactly,
    // without the query string. A later registration replaces an earlier one.
    void add_file(std::string host, std::string path, std::string bytes, FileOptions options = {});
    void add_json(std::string host, std::string path, std::string body, int status = 200);
    void add_redirect(std::string host, std::string path, std::string location, int status = 302);
    // The handler runs on a server thread; an exception from it becomes a 500.
    void add_handler(std::string host, std::string path, Handler handler);

    void set_fault(std::string host, std::string path, Fault fault);
    void clear_fault(std::string host, std::string path);

    // Counters and log of one request host + path; host "*" sums every host.
    PathStats stats(const std::string& host, const std::string& path) const;

    // A server that is down resets every connection before the handshake, as
    // if it had stopped, and keeps its port for when it comes back up.
    void set_down(bool down);

    // libcurl CONNECT_TO entry that sends every host and port here: "::127.0.0.1:<port>".
    std::string connect_to() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zm_test

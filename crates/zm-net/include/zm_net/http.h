#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zm_net/http_error.h"
#include "zm_net/tls.h"
#include "zm_rt/asio.h"

namespace zm_net::http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Schemes a followed redirect may switch to (libcurl's list, e.g. "https");
    // unset keeps "http,https".
    std::optional<std::string> redirect_protocols;
};

class Engine;
struct Transfer;

// A response whose head has arrived; the body is read chunk by chunk. Dropping it
// aborts the transfer.
class Response {
  public:
    Response(std::shared_ptr<Engine> engine, std::shared_ptr<Transfer> transfer);
    ~Response();
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;

    int status() const;
    // Header value by name (ASCII case ignored); the last occurrence wins.
    std::optional<std::string> header(std::string_view name) const;
    // The body length when the server announced it exactly (and nothing is decoded).
    std::optional<std::uint64_t> content_length() const;

    // The next piece of the body; an empty optional at the end. `timeout` bounds
    // the wait for this one piece (HttpError with timed_out set).
    zm_rt::Awaitable<std::expected<std::optional<std::string>, HttpError>> next_chunk(
        std::chrono::steady_clock::duration timeout);

  private:
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Transfer> transfer_;
};

struct ClientOptions {
    bool follow_redirects = false;  // at most 20 when on
    bool accept_gzip = false;
    std::string user_agent;
    std::chrono::seconds connect_timeout{10};
    // libcurl CONNECT_TO entries ("host:port:connect-host:connect-port"), so that
    // tests and the local demo reach their server under the real host names.
    std::vector<std::string> connect_to;
};

// A handle to a connection pool with fixed settings; cheap to copy and share.
class Client {
  public:
    Client(std::shared_ptr<Engine> engine, ClientOptions options,
           std::shared_ptr<const tls::TlsConfig> tls);

    // Sends the request; completes when the response head has arrived, or with the
    // error, or after `timeout` (HttpError with timed_out set). Dropping the
    // awaitable aborts the request.
    zm_rt::Awaitable<std::expected<Response, HttpError>> send(
        Request request, std::chrono::steady_clock::duration timeout) const;

    const ClientOptions& options() const { return *options_; }
    // The pins its TLS configuration holds the launcher API host to.
    const tls::PinSet& pins() const { return tls_->pins(); }

  private:
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<const ClientOptions> options_;
    std::shared_ptr<const tls::TlsConfig> tls_;
};

// Drives every transfer of one runtime through libcurl's multi interface on an
// Asio strand: sockets and timers are watched by Asio, no thread is blocked. The
// engine is destroyed on its strand once its last owner lets go.
std::shared_ptr<Engine> make_engine(zm_rt::Executor executor);

}  // namespace zm_net::http

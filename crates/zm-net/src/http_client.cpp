/*
 * Runs HTTP requests on a shared libcurl engine and hands status, headers and body to coroutines.
 * `send` fills a Transfer, starts it and waits for the head; the Response it returns then yields
 * the body in batches through `next_chunk`. The libcurl callbacks and the reading coroutine meet
 * in the Transfer: its mutex guards the published head, the pending bytes and the one registered
 * waiter, which whoever has news takes and completes. Draining the pending bytes lets a paused
 * transfer go on, and dropping a Response aborts its transfer.
 */
#include <openssl/ssl.h>

#include <algorithm>

#include "http_engine.h"
#include "zm_paths/text.h"
#include "zm_security/url.h"

namespace zm_net::http {

namespace {

// Body data held for a reader that is behind; past this the transfer pauses.
constexpr std::size_t kBufferLimit = 1 << 20;

using zm_paths::iequals;

// Other 3xx statuses, such as 304, count as final responses and reach the caller.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The caller must hold `t.mutex`. The move empties the field, so a waiter is claimed once; it may
// be null when nobody waits.
std::shared_ptr<zm_rt::Waiter> take_waiter(Transfer& t) {
    return std::move(t.waiter);
}

// Gets one header line per call. Lines gather in `t.block`, and only the blank line after the
// final response's headers publishes them to the reader. Returning anything but the full size
// would make libcurl fail the transfer.
size_t header_callback(char* data, size_t size, size_t count, void* userp) {
    auto& t = *static_cast<Transfer*>(userp);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain, and each interim one, begins with its own status
        // line, so headers of an earlier response never mix with the final ones.
        t.block.clear();
        return size * count;
    }
    const std::string_view content = zm_paths::trim_ascii_space(line);
    if (!content.empty()) {
        const auto colon = content.find(':');
        if (colon != std::string_view::npos) {
            t.block.emplace_back(
                std::string(zm_paths::trim_ascii_space(content.substr(0, colon))),
                std::string(zm_paths::trim_ascii_space(content.substr(colon + 1))));
        }
        return size * count;
    }
    // The blank line ends a header block: is it the final response's?
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim response such as 100 has a header block of its own; the final head is still to
    // come.
    if (status < 200) return size * count;
    if (t.options->follow_redirects && is_redirect(static_cast<int>(status))) {
        const bool has_location = std::any_of(t.block.begin(), t.block.end(), [](const auto& h) {
            return iequals(h.first, "location");
        });
        if (has_location) return size * count;  // libcurl follows it
    }
    // libcurl reports -1 for an unknown length, which leaves `content_length` unset.
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // For an encoded body the length counts compressed bytes, not the decoded ones a reader would
    // compare it with, so it is withheld.
    const bool encoded = std::any_of(t.block.begin(), t.block.end(), [](const auto& h) {
        return iequals(h.first, "content-encoding") && !iequals(h.second, "identity");
    });
    std::shared_ptr<zm_rt::Waiter> waiter;
    {
        std::lock_guard lock(t.mutex);
        t.head_done = true;
        t.status = static_cast<int>(status);
        t.headers = t.block;
        if (length >= 0 && !encoded) t.content_length = static_cast<std::uint64_t>(length);
        waiter = take_waiter(t);
    }
    // Completed after the lock is released, because the woken reader takes the same mutex.
    if (waiter) waiter->complete();
    return size * count;
}

size_t write_callback(char* data, size_t size, size_t count, void* userp) {
    auto& t = *static_cast<Transfer*>(userp);
    const size_t n = size * count;
    std::shared_ptr<zm_rt::Waiter> waiter;
    {
        std::lock_guard lock(t.mutex);
        // The limit is tested before the append, so the buffer may overshoot by one hand-over:
        // with 1,048,575 bytes held, a further 16,384 are still taken, and the next call pauses.
        if (t.pending.size() >= kBufferLimit) {
            // libcurl keeps the data and hands it over again after the resume.
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // The reader takes everything gathered so far at once, so a fast
        // connection costs one hand-over per batch rather than per packet.
        t.pending.append(data, n);
        waiter = take_waiter(t);
    }
    if (waiter) waiter->complete();
    return n;
}

// libcurl calls this while setting up a TLS connection, before the handshake, so the trust rules
// and pins for this host are in place when the certificate arrives.
CURLcode ssl_ctx_callback(CURL* easy, void* ssl_ctx, void* userp) {
    auto& t = *static_cast<Transfer*>(userp);
    // The host of the connection being made (after a redirect, the new one).
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::string host;
    if (effective != nullptr) {
        if (auto url = zm_security::url::parse(effective)) host = url->host_text();
    }
    // An IPv6 literal loses its URL brackets: "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    t.tls->configure(static_cast<SSL_CTX*>(ssl_ctx), host, &t.pin_mismatch);
    return CURLE_OK;
}

curl_socket_t open_socket_callback(void* userp, curlsocktype purpose, curl_sockaddr* address) {
    return static_cast<Engine*>(userp)->open_socket(purpose, address);
}

int close_socket_callback(void* userp, curl_socket_t fd) {
    return static_cast<Engine*>(userp)->close_socket(fd);
}

// Waits until the transfer has news for the reader (`ready`), or `timeout`.
template <class Ready>
zm_rt::Awaitable<std::error_code> wait_for(std::shared_ptr<Engine> engine,
                                           std::shared_ptr<Transfer> t, Ready ready,
                                           std::chrono::steady_clock::duration timeout) {
    // Lets the time-out handler and `enqueue` find each other: the deadline is added before a
    // waiter exists, so a time-out that fires first leaves its mark in `timed_out`.
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<zm_rt::Waiter> waiter;
        bool timed_out = false;
    };
    {
        // Most waits find their news already there: no deadline for those.
        std::lock_guard lock(t->mutex);
        if (ready(*t)) co_return std::error_code{};
    }
    auto shared = std::make_shared<Shared>();
    auto on_timeout = [shared, t] {
        std::shared_ptr<zm_rt::Waiter> w;
        {
            std::lock_guard lock(shared->mutex);
            shared->timed_out = true;
            w = shared->waiter;
        }
        if (!w) return;
        bool registered = false;
        {
            std::lock_guard lock(t->mutex);
            // If a callback has already taken the waiter, the fields differ and the time-out does
            // nothing; a waiter is thus not completed by both.
            registered = t->waiter == w;
            if (registered) t->waiter.reset();
        }
        if (registered) w->complete(asio::error::timed_out);
    };
    // Removed however the wait ends, a cancelled or abandoned one included.
    struct DeadlineGuard {
        std::shared_ptr<Engine> engine;
        Deadlines::Key key;
        ~DeadlineGuard() { engine->remove_deadline(key); }
    };
    const auto start = std::chrono::steady_clock::now();
    // Compares against the time left on the clock, since adding a huge time-out such as
    // `duration::max()` to `start` would overflow. Such a wait gets the latest possible time point
    // instead.
    const auto at = timeout < std::chrono::steady_clock::time_point::max() - start
                        ? start + timeout
                        : std::chrono::steady_clock::time_point::max();
    const DeadlineGuard guard{engine, engine->add_deadline(at, on_timeout)};
    auto enqueue = [shared, t, ready](std::shared_ptr<zm_rt::Waiter> w) {
        bool now = false;
        {
            std::lock_guard lock(shared->mutex);
            shared->waiter = w;
            if (shared->timed_out) {
                w->complete(asio::error::timed_out);
                return std::function<bool()>([] { return false; });
            }
        }
        {
            std::lock_guard lock(t->mutex);
            // News may have come since the first check. Testing again and registering under one
            // lock leaves no gap, as the callbacks change the state under that same lock.
            now = ready(*t);
            if (!now) t->waiter = w;
        }
        if (now) w->complete();
        // Withdraws the waiter. The result is true only when it was still registered; false means
        // that someone else has claimed it.
        return std::function<bool()>([t, w] {
            std::lock_guard lock(t->mutex);
            if (t->waiter != w) return false;
            t->waiter.reset();
            return true;
        });
    };
    const std::error_code ec = co_await zm_rt::suspend(std::move(enqueue));
    // The waiting task was cancelled: unwind it like any cancelled operation.
    if (ec == asio::error::operation_aborted) throw std::system_error(ec);
    co_return ec;
}

// The `timed_out` flag lets a download tell a slow head or body from other network errors.
HttpError timeout_error() {
    HttpError e;
    e.curl_code = CURLE_OPERATION_TIMEDOUT;
    e.message = "timed out";
    e.timed_out = true;
    return e;
}

}  // namespace

Client::Client(std::shared_ptr<Engine> engine, ClientOptions options,
               std::shared_ptr<const tls::TlsConfig> tls)
    : engine_(std::move(engine)),
      options_(std::make_shared<const ClientOptions>(std::move(options))),
      tls_(std::move(tls)) {}

// `timeout` bounds the wait for the final head, redirects included; each later body wait brings
// its own to `next_chunk`.
zm_rt::Awaitable<std::expected<Response, HttpError>> Client::send(
    Request request, std::chrono::steady_clock::duration timeout) const {
    auto t = std::make_shared<Transfer>();
    t->options = options_;
    t->tls = tls_;
    t->easy = curl_easy_init();
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // This and the callback data below are raw pointers that hold no reference, so the Transfer
    // must outlive the handle's use of them.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    // Keeps libcurl from using signals for time-outs, which a process with many threads cannot
    // tolerate.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // The wildcard matches every host, so proxy settings from the environment have no effect.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl copies string options, so the request may go out of scope.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.redirect_protocols.value_or("http,https").c_str());
    curl_easy_setopt(
        e, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::chrono::milliseconds(options_->connect_timeout).count()));
    curl_easy_setopt(e, CURLOPT_USERAGENT, options_->user_agent.c_str());
    // A TLS read yields one record (16 KiB) at most, so a larger buffer only
    // helps plain HTTP; 64 KiB stays below malloc's mmap threshold, so the
    // buffer each transfer allocates is recycled instead of mapped afresh.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
    if (options_->follow_redirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        // A longer chain ends in an error before any head is published, and `send` returns that
        // error.
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    }
    if (options_->accept_gzip) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    for (const auto& [name, value] : request.headers) {
        // libcurl copies each string but not the list, which therefore lives in the Transfer.
        t->header_list = curl_slist_append(t->header_list, (name + ": " + value).c_str());
    }
    if (t->header_list != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
    for (const auto& entry : options_->connect_to) {
        t->connect_to = curl_slist_append(t->connect_to, entry.c_str());
    }
    if (t->connect_to != nullptr) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t->connect_to);
    if (request.method == "POST") {
        // POSTFIELDS is not copied either. The body moves into the Transfer before its address is
        // taken, as a short string's bytes change place when moved.
        t->request_body = std::move(request.body);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(t->request_body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Repeating a GET or HEAD asks for nothing new of the server, while a repeated POST could act
    // twice.
    t->resendable = request.method == "GET" || request.method == "HEAD";
    // Our own trust store only; never the system bundle.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, ssl_ctx_callback);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
    // A resumed TLS session skips certificate verification, and with it the pins.
    if (auto url = zm_security::url::parse(request.url);
        url && tls::is_pinned_host(url->host_text(), tls_->pins().host)) {
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_socket_callback);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, engine_.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, close_socket_callback);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, engine_.get());

    // Owned by this coroutine until the head arrives: dropping it aborts the transfer.
    struct AbortGuard {
        std::shared_ptr<Engine> engine;
        std::shared_ptr<Transfer> t;
        ~AbortGuard() {
            if (t) engine->abort(t);
        }
    } guard{engine_, t};

    // Comes after all options are set, since the engine drives the handle from here on, and after
    // the guard, so that any way out of the wait aborts the transfer.
    engine_->start(t);
    // `finished` matters for a transfer that fails before its head, which would otherwise wait out
    // the whole time-out.
    auto ready = [](const Transfer& tr) { return tr.head_done || tr.finished; };
    const std::error_code ec = co_await wait_for(engine_, t, ready, timeout);
    if (ec == asio::error::timed_out) co_return std::unexpected(timeout_error());
    {
        std::lock_guard lock(t->mutex);
        // A head that arrived wins over a later failure: the caller gets the Response, and the
        // error surfaces from `next_chunk`.
        if (!t->head_done) {
            co_return std::unexpected(
                t->error.value_or(HttpError{0, "no response", false, false, false, false}));
        }
    }
    // Disarms the guard; from here the Response's destructor has the duty to abort.
    guard.t.reset();
    co_return Response(engine_, std::move(t));
}

Response::Response(std::shared_ptr<Engine> engine, std::shared_ptr<Transfer> transfer)
    : engine_(std::move(engine)), transfer_(std::move(transfer)) {}

Response::~Response() {
    // A moved-from Response holds no transfer, so only the last holder aborts.
    if (transfer_) engine_->abort(transfer_);
}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept {
    if (this != &other) {
        // The transfer held so far must be aborted first, as a defaulted assignment would merely
        // drop the reference.
        if (transfer_) engine_->abort(transfer_);
        engine_ = std::move(other.engine_);
        transfer_ = std::move(other.transfer_);
    }
    return *this;
}

// Like the other accessors, must not be called on a moved-from Response, whose `transfer_` is
// null.
int Response::status() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->status;
}

std::optional<std::string> Response::header(std::string_view name) const {
    std::lock_guard lock(transfer_->mutex);
    std::optional<std::string> value;
    for (const auto& [n, v] : transfer_->headers) {
        // The last of several equal names wins: ETag "a" then ETag "b" gives "b".
        if (iequals(n, name)) value = v;
    }
    return value;
}

// Empty when the length is unknown or the body is encoded; the download code then skips its size
// check and progress reports.
std::optional<std::uint64_t> Response::content_length() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->content_length;
}

// Yields everything gathered since the last call. An empty optional marks the end of the body.
zm_rt::Awaitable<std::expected<std::optional<std::string>, HttpError>> Response::next_chunk(
    std::chrono::steady_clock::duration timeout) {
    auto t = transfer_;
    auto ready = [](const Transfer& tr) { return !tr.pending.empty() || tr.finished; };
    const std::error_code ec = co_await wait_for(engine_, t, ready, timeout);
    if (ec == asio::error::timed_out) co_return std::unexpected(timeout_error());
    bool resume = false;
    std::optional<std::string> chunk;
    {
        std::lock_guard lock(t->mutex);
        // Pending bytes go out before any error, so data received ahead of a broken connection
        // still reaches the reader, which can keep it for a resume.
        if (!t->pending.empty()) {
            chunk = std::move(t->pending);
            // A moved-from string has an unspecified value; clearing it makes the size tests start
            // from zero.
            t->pending.clear();
            resume = t->paused;
        } else if (t->error) {
            co_return std::unexpected(*t->error);
        }
    }
    // Called without the lock, because resuming can make libcurl hand its held data to
    // `write_callback`, which takes the same mutex.
    if (resume) engine_->resume(t);
    co_return chunk;
}

}  // namespace zm_net::http

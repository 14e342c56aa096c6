#pragma once

// libcurl's multi interface driven by Asio. Private to zm_net.

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "deadlines.h"
#include "zm_net/http.h"
#include "zm_rt/waiter.h"

namespace zm_net::http {

// One request/response in flight. Fields under `mutex` are shared between the
// engine's strand (producer) and the reading task (consumer).
struct Transfer {
    ~Transfer();

    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    curl_slist* connect_to = nullptr;
    std::string request_body;
    std::shared_ptr<const ClientOptions> options;
    std::shared_ptr<const tls::TlsConfig> tls;
    std::atomic<bool> pin_mismatch{false};
    char error_buffer[CURL_ERROR_SIZE] = {};

    // Touched only on the engine's strand.
    std::vector<std::pair<std::string, std::string>> block;  // headers of the current response
    bool in_multi = false;
    bool resendable = false;  // a GET or HEAD, which may be sent twice
    bool resent = false;      // sent again after a kept connection turned out closed

    std::mutex mutex;
    bool head_done = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::uint64_t> content_length;
    std::string pending;  // body bytes not yet taken by the reader
    bool paused = false;
    bool finished = false;
    std::optional<HttpError> error;
    std::shared_ptr<zm_rt::Waiter> waiter;
};

class Engine : public std::enable_shared_from_this<Engine> {
  public:
    explicit Engine(zm_rt::Executor executor);
    ~Engine();

    // The engine's Asio objects may only be touched on its strand, so the last
    // owner hands the engine to the strand to be destroyed there.
    static void destroy(Engine* engine);

    // Starts the transfer on the strand.
    void start(std::shared_ptr<Transfer> transfer);
    // Aborts the transfer if it still runs; safe from any thread, any number of times.
    void abort(std::shared_ptr<Transfer> transfer);
    // Lets a paused transfer deliver body data again.
    void resume(std::shared_ptr<Transfer> transfer);

    // Runs `expire` on the strand once `at` has passed, unless removed first;
    // safe from any thread. Every wait's time-out shares the engine's timer.
    Deadlines::Key add_deadline(Deadlines::Clock::time_point at, Deadlines::Expire expire);
    void remove_deadline(const Deadlines::Key& key);

    // Called by libcurl on the strand.
    int on_socket(CURL* easy, curl_socket_t fd, int what);
    int on_timer(long timeout_ms);
    curl_socket_t open_socket(curlsocktype purpose, curl_sockaddr* address);
    int close_socket(curl_socket_t fd);

  private:
    struct Watch;
    void watch(const std::shared_ptr<Watch>& w);
    void socket_ready(curl_socket_t fd, int direction);
    void collect_finished();
    bool resend_on_fresh_connection(const std::shared_ptr<Transfer>& t, CURLcode code);
    void finish(Transfer& t, CURLcode code);
    // Puts a transfer into the multi handle (false when libcurl refuses it) or
    // takes it out.
    bool attach(const std::shared_ptr<Transfer>& t);
    void detach(Transfer& t);
    // The timer serves libcurl's time-out and the waits' deadlines (strand only).
    void rearm();
    void arm(Deadlines::Clock::time_point at);
    void timer_fired();
    void curl_timeout();

    asio::strand<zm_rt::Executor> strand_;
    CURLM* multi_ = nullptr;
    asio::steady_timer timer_;
    std::optional<Deadlines::Clock::time_point> curl_deadline_;  // libcurl's time-out
    std::optional<Deadlines::Clock::time_point> armed_at_;       // the timer's pending expiry
    std::uint64_t timer_generation_ = 0;  // tells a re-armed timer's stale handler
    Deadlines deadlines_;
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> sockets_;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace zm_net::http

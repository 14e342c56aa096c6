#include "http_engine.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>  // before Asio, which uses it unincluded
// (kept apart so that sorting cannot move it below Asio)

#include <asio/posix/stream_descriptor.hpp>
#include <memory>

namespace zm_net::http {

// A socket libcurl asked us to watch. Sockets we opened for libcurl are owned
// here and closed when libcurl says so; others (a resolver's pipe) are only
// watched and released.
struct Engine::Watch {
    Watch(asio::strand<zm_rt::Executor>& strand, curl_socket_t socket, bool owns)
        : descriptor(strand, socket), fd(socket), owned(owns) {}
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    bool owned;
    int want = 0;  // CURL_POLL_IN / OUT / INOUT
    bool reading = false;
    bool writing = false;
};

Transfer::~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (header_list != nullptr) curl_slist_free_all(header_list);
    if (connect_to != nullptr) curl_slist_free_all(connect_to);
}

namespace {

// Idle connections kept for reuse: more than the parallel transfers of all the
// download windows that may run together.
constexpr long kIdleConnections = 16;

int socket_callback(CURL* easy, curl_socket_t fd, int what, void* userp, void*) {
    return static_cast<Engine*>(userp)->on_socket(easy, fd, what);
}

int timer_callback(CURLM*, long timeout_ms, void* userp) {
    return static_cast<Engine*>(userp)->on_timer(timeout_ms);
}

}  // namespace

Engine::Engine(zm_rt::Executor executor)
    : strand_(asio::make_strand(std::move(executor))), multi_(curl_multi_init()), timer_(strand_) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, socket_callback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, timer_callback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // libcurl's default keeps four idle connections per transfer still in the
    // multi handle; transfers leave it as soon as they end, so between two
    // windows of parallel downloads the cache shrank and each new window paid
    // fresh TLS handshakes. A fixed size holds one connection per transfer of
    // every window the sync runs at once.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kIdleConnections);
}

Engine::~Engine() {
    for (auto& [easy, transfer] : transfers_) {
        curl_multi_remove_handle(multi_, easy);
        transfer->in_multi = false;
    }
    curl_multi_cleanup(multi_);
    for (auto& [fd, w] : sockets_) {
        if (!w->owned) w->descriptor.release();
    }
}

void Engine::start(std::shared_ptr<Transfer> transfer) {
    asio::post(strand_, [self = shared_from_this(), transfer] {
        {
            std::lock_guard lock(transfer->mutex);
            if (transfer->finished) return;  // aborted before it started
        }
        if (!self->attach(transfer)) self->finish(*transfer, CURLE_FAILED_INIT);
    });
}

void Engine::abort(std::shared_ptr<Transfer> transfer) {
    asio::post(strand_, [self = shared_from_this(), transfer] {
        self->detach(*transfer);
        std::shared_ptr<zm_rt::Waiter> waiter;
        {
            std::lock_guard lock(transfer->mutex);
            if (!transfer->finished) {
                transfer->finished = true;
                transfer->error =
                    HttpError{CURLE_ABORTED_BY_CALLBACK, "aborted", false, false, false, true};
            }
            waiter = std::move(transfer->waiter);
        }
        if (waiter) waiter->complete();
    });
}

void Engine::resume(std::shared_ptr<Transfer> transfer) {
    asio::post(strand_, [self = shared_from_this(), transfer] {
        if (!transfer->in_multi) return;
        {
            std::lock_guard lock(transfer->mutex);
            if (!transfer->paused) return;
            transfer->paused = false;
        }
        curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
        self->collect_finished();
    });
}

bool Engine::attach(const std::shared_ptr<Transfer>& t) {
    transfers_[t->easy] = t;
    t->in_multi = true;
    if (curl_multi_add_handle(multi_, t->easy) == CURLM_OK) return true;
    transfers_.erase(t->easy);
    t->in_multi = false;
    return false;
}

void Engine::detach(Transfer& t) {
    if (!t.in_multi) return;
    t.in_multi = false;
    curl_multi_remove_handle(multi_, t.easy);
    transfers_.erase(t.easy);
}

int Engine::on_timer(long timeout_ms) {
    if (timeout_ms < 0) {
        curl_deadline_.reset();  // an armed timer may still fire: it only plans again
        return 0;
    }
    // Never act from inside libcurl's callback. "At once" is a post, not a timer
    // due now: re-arming the timer costs a system call each time, and libcurl
    // asks for 0 ms with every new transfer.
    if (timeout_ms == 0) {
        curl_deadline_.reset();
        asio::post(strand_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->curl_timeout();
        });
        return 0;
    }
    curl_deadline_ = Deadlines::Clock::now() + std::chrono::milliseconds(timeout_ms);
    rearm();
    return 0;
}

void Engine::curl_timeout() {
    int running = 0;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    collect_finished();
}

Deadlines::Key Engine::add_deadline(Deadlines::Clock::time_point at, Deadlines::Expire expire) {
    const auto added = deadlines_.add(at, std::move(expire));
    if (added.rearm) {
        asio::post(strand_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->rearm();
        });
    }
    return added.key;
}

void Engine::remove_deadline(const Deadlines::Key& key) {
    // The timer stays armed: firing with nothing due only plans again, which is
    // cheaper than re-arming for each wait that ends in time.
    deadlines_.remove(key);
}

void Engine::rearm() {
    if (auto at = deadlines_.plan(curl_deadline_, armed_at_)) arm(*at);
}

void Engine::arm(Deadlines::Clock::time_point at) {
    armed_at_ = at;
    const std::uint64_t generation = ++timer_generation_;
    timer_.expires_at(at);
    timer_.async_wait([weak = weak_from_this(), generation](std::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || generation != self->timer_generation_) return;
        self->timer_fired();
    });
}

void Engine::timer_fired() {
    armed_at_.reset();
    const auto now = Deadlines::Clock::now();
    for (auto& expire : deadlines_.take_due(now)) expire();
    if (curl_deadline_ && *curl_deadline_ <= now) {
        curl_deadline_.reset();
        curl_timeout();  // libcurl may set its next time-out meanwhile
    }
    rearm();
}

namespace {

// A socket that no child process inherits (the game and the installer are
// started from this process).
int open_cloexec_socket(int family, int type, int protocol) {
#ifdef __linux__
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
#else
    const int fd = ::socket(family, type, protocol);
    if (fd < 0) return fd;
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(fd);
        return -1;
    }
#ifdef SO_NOSIGPIPE
    // A write to a peer that went away fails instead of raising SIGPIPE.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return fd;
#endif
}

}  // namespace

curl_socket_t Engine::open_socket(curlsocktype, curl_sockaddr* address) {
    const int fd = open_cloexec_socket(address->family, address->socktype, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    sockets_[fd] = std::make_shared<Watch>(strand_, fd, true);
    return fd;
}

int Engine::close_socket(curl_socket_t fd) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return ::close(fd);
    std::error_code ec;
    it->second->descriptor.close(ec);  // cancels waits and closes the descriptor
    sockets_.erase(it);
    return 0;
}

int Engine::on_socket(CURL*, curl_socket_t fd, int what) {
    auto it = sockets_.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it != sockets_.end()) {
            it->second->want = 0;
            std::error_code ec;
            it->second->descriptor.cancel(ec);
            if (!it->second->owned) {
                it->second->descriptor.release();
                sockets_.erase(it);
            }
        }
        return 0;
    }
    if (it == sockets_.end()) {
        it = sockets_.emplace(fd, std::make_shared<Watch>(strand_, fd, false)).first;
    }
    it->second->want = what;
    watch(it->second);
    return 0;
}

void Engine::watch(const std::shared_ptr<Watch>& w) {
    auto arm = [this, w](bool write) {
        bool& busy = write ? w->writing : w->reading;
        if (busy) return;
        busy = true;
        const auto kind = write ? asio::posix::stream_descriptor::wait_write
                                : asio::posix::stream_descriptor::wait_read;
        w->descriptor.async_wait(kind, [weak = weak_from_this(), w, write](std::error_code ec) {
            (write ? w->writing : w->reading) = false;
            auto self = weak.lock();
            if (!self || ec) return;
            // A stale wait for a socket that was closed or whose number was reused.
            auto it = self->sockets_.find(w->fd);
            if (it == self->sockets_.end() || it->second != w) return;
            self->socket_ready(w->fd, write ? CURL_CSELECT_OUT : CURL_CSELECT_IN);
        });
    };
    if (w->want & CURL_POLL_IN) arm(false);
    if (w->want & CURL_POLL_OUT) arm(true);
}

void Engine::socket_ready(curl_socket_t fd, int direction) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, direction, &running);
    collect_finished();
    // Keep watching what libcurl still wants of this socket.
    auto it = sockets_.find(fd);
    if (it != sockets_.end() && it->second->want != 0) watch(it->second);
}

void Engine::collect_finished() {
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &pending)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = transfers_.find(msg->easy_handle);
        if (it == transfers_.end()) continue;
        auto transfer = it->second;
        const CURLcode code = msg->data.result;
        detach(*transfer);
        if (resend_on_fresh_connection(transfer, code)) continue;
        finish(*transfer, code);
    }
}

// A kept connection that the server closed while it was idle fails the next
// request as it is written ("Broken pipe"); libcurl retries a reused
// connection that dies while reading, but not this. Such a request never
// reached the server, so a request without a body goes once more, on a new
// connection (the other idle ones may have been closed alike).
bool Engine::resend_on_fresh_connection(const std::shared_ptr<Transfer>& t, CURLcode code) {
    if (code != CURLE_SEND_ERROR || !t->resendable || t->resent) return false;
    long connects = 0;
    curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
    if (connects != 0) return false;  // its connection was new, not a kept one
    {
        std::lock_guard lock(t->mutex);
        if (t->finished || t->head_done) return false;
    }
    t->resent = true;
    t->error_buffer[0] = '\0';
    curl_easy_setopt(t->easy, CURLOPT_FRESH_CONNECT, 1L);
    return attach(t);
}

void Engine::finish(Transfer& t, CURLcode code) {
    std::shared_ptr<zm_rt::Waiter> waiter;
    {
        std::lock_guard lock(t.mutex);
        if (t.finished) return;
        t.finished = true;
        if (code != CURLE_OK) {
            HttpError error;
            error.curl_code = code;
            error.message = t.error_buffer[0] != '\0' ? std::string(t.error_buffer)
                                                      : std::string(curl_easy_strerror(code));
            error.pin_mismatch = t.pin_mismatch.load();
            long connect_code = 0;
            curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
            switch (code) {
                case CURLE_COULDNT_RESOLVE_HOST:
                case CURLE_COULDNT_RESOLVE_PROXY:
                case CURLE_COULDNT_CONNECT:
                case CURLE_SSL_CONNECT_ERROR:
                case CURLE_PEER_FAILED_VERIFICATION:
                case CURLE_SSL_CERTPROBLEM:
                case CURLE_SSL_CIPHER:
                case CURLE_SSL_CACERT_BADFILE:
                    error.connect = true;
                    break;
                case CURLE_OPERATION_TIMEDOUT: {
                    // Timed out before the connection stood: a connect failure.
                    curl_off_t connected = 0;
                    curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected);
                    error.connect = connected == 0;
                    break;
                }
                default:
                    break;
            }
            t.error = std::move(error);
        }
        waiter = std::move(t.waiter);
    }
    if (waiter) waiter->complete();
}

void Engine::destroy(Engine* engine) {
    // With the runtime stopped no handler can run any more, and none would ever
    // run the posted deletion: delete right here instead.
    // (Engines are made on a runtime's executor, whose context is an io_context.)
    auto& io = static_cast<asio::io_context&>(
        asio::query(engine->strand_.get_inner_executor(), asio::execution::context));
    if (io.stopped()) {
        delete engine;
        return;
    }
    // The posted job owns the engine: when the runtime stops before the job
    // runs, dropping it unrun still deletes the engine.
    auto strand = engine->strand_;
    asio::post(strand, [owned = std::unique_ptr<Engine>(engine)]() mutable { owned.reset(); });
}

std::shared_ptr<Engine> make_engine(zm_rt::Executor executor) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)global;
    return std::shared_ptr<Engine>(new Engine(std::move(executor)), &Engine::destroy);
}

}  // namespace zm_net::http

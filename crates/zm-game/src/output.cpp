// The monitor's three helper tasks: standard output, standard error, hide timer.

#include <exception>  // before Asio, which uses it unincluded
// (kept apart so that sorting cannot move it below Asio)

#include <array>
#include <asio/posix/stream_descriptor.hpp>
#include <optional>

#include "zm_game/controller.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_rt/sleep.h"

namespace zm_game::controller {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 8192;

// Decoding comes first, so trimming works on valid text whatever bytes the game wrote. The result
// is a copy because the trimmed view points into the local `text`.
std::string decode_trimmed(const char* data, std::size_t size) {
    const std::string text = zm_paths::utf8_lossy(std::string_view(data, size));
    return std::string(zm_paths::trim_white_space(text));
}

void send_output(GameEventSink& sink, std::string line, bool is_stderr) {
    if (!sink.is_window_open()) return;
    sink.send(ControllerEvent{ControllerEvent::Output{std::move(line), is_stderr}});
}

// The standard-output throttle. Lives on the forwarding task's strand: the task
// and the timer's handler never run at the same time.
class Throttle : public std::enable_shared_from_this<Throttle> {
  public:
    // `last_sent_` starts one full window in the past, so the first chunk passes at once.
    Throttle(zm_rt::Executor ex, std::shared_ptr<GameEventSink> sink, Clock::duration window)
        : timer_(std::move(ex)),
          sink_(std::move(sink)),
          window_(window),
          last_sent_(Clock::now() - window) {}

    // Sends a chunk at once when the window has passed, and otherwise holds only the newest one.
    // With a window of 100 ms and chunks at 0, 30 and 60 ms, the first goes out at 0, the third
    // replaces the second, and the timer sends it at about 100.
    void offer(std::string chunk) {
        const auto now = Clock::now();
        if (now - last_sent_ >= window_) {
            // The timer may be due while its handler has not run yet. What is held is older than
            // this chunk, so it is dropped with the timer; otherwise it would go out after newer
            // text.
            disarm();
            pending_.reset();
            last_sent_ = now;
            send_output(*sink_, std::move(chunk), false);
            return;
        }
        pending_ = std::move(chunk);
        // A replaced chunk keeps the deadline already set, so steady output cannot postpone the
        // send.
        if (!armed_) arm();
    }

    // At the end of the output: what is still held goes out now.
    void finish() {
        disarm();
        if (pending_) send_output(*sink_, std::move(*pending_), false);
        pending_.reset();
    }

  private:
    void arm() {
        armed_ = true;
        const std::uint64_t generation = ++generation_;
        timer_.expires_at(last_sent_ + window_);
        // The handler holds a reference, so the throttle outlives the task while a wait is
        // outstanding; the object must therefore be owned by a shared_ptr. Cancelling cannot
        // recall a handler already queued with success, hence the generation check beside `ec`.
        timer_.async_wait([self = shared_from_this(), generation](std::error_code ec) {
            if (ec || generation != self->generation_) return;
            self->armed_ = false;
            if (!self->pending_) return;
            self->last_sent_ = Clock::now();
            std::string chunk = std::move(*self->pending_);
            // Moving the string out leaves the optional engaged; without the reset finish() would
            // send a leftover chunk.
            self->pending_.reset();
            send_output(*self->sink_, std::move(chunk), false);
        });
    }

    void disarm() {
        if (!armed_) return;
        armed_ = false;
        ++generation_;
        timer_.cancel();
    }

    asio::steady_timer timer_;
    std::shared_ptr<GameEventSink> sink_;
    const Clock::duration window_;
    Clock::time_point last_sent_;
    std::optional<std::string> pending_;
    bool armed_ = false;
    std::uint64_t generation_ = 0;  // a timer's handler acts only for its own arming
};

}  // namespace

zm_rt::Awaitable<void> forward_stdout(zm_platform::UniqueFd pipe,
                                      std::shared_ptr<GameEventSink> sink, Clock::duration window) {
    auto ex = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor stream(ex, pipe.release());
    auto throttle = std::make_shared<Throttle>(ex, std::move(sink), window);
    std::array<char, kReadSize> buffer{};
    // Errors come back as values, so the end of the pipe leaves the loop instead of throwing past
    // finish().
    constexpr auto token = asio::experimental::as_tuple(asio::use_awaitable_t<zm_rt::Executor>{});
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(buffer), token);
        if (ec || n == 0) break;
        std::string chunk = decode_trimmed(buffer.data(), n);
        if (!chunk.empty()) throttle->offer(std::move(chunk));
    }
    throttle->finish();
}

zm_rt::Awaitable<void> collect_stderr(zm_platform::UniqueFd pipe,
                                      std::shared_ptr<StderrBuffer> buffer,
                                      std::shared_ptr<GameEventSink> sink, std::size_t log_limit) {
    auto ex = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor stream(ex, pipe.release());
    std::array<char, kReadSize> bytes{};
    constexpr auto token = asio::experimental::as_tuple(asio::use_awaitable_t<zm_rt::Executor>{});
    // The log is never rotated by size: a game that floods standard error gets
    // its first part logged and one line that says the rest is not.
    std::size_t logged = 0;
    // Stays set once a read does not fit. With a limit of 100 and reads of 60, 50 and 10 bytes,
    // the first is logged, the second closes the log at 110, and the third is skipped although it
    // would fit.
    bool log_closed = false;
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(bytes), token);
        if (ec || n == 0) break;
        std::string text = decode_trimmed(bytes.data(), n);
        if (!log_closed && logged + text.size() <= log_limit) {
            logged += text.size();
            zm_log::error("[Game] stderr: {}", text);
        } else if (!log_closed) {
            log_closed = true;
            zm_log::error("[Game] stderr: over {} bytes this run, the rest is not logged",
                          log_limit);
        }
        // The buffer takes each read whatever the log limit, and must do so before `text` is moved
        // away below. The newline keeps apart reads whose own line ends were trimmed.
        buffer->append(text + "\n");
        if (!text.empty()) send_output(*sink, std::move(text), true);
    }
}

zm_rt::Awaitable<void> hide_launcher_timer(std::shared_ptr<GameEventSink> sink,
                                           std::shared_ptr<std::atomic<bool>> exited,
                                           bool hide_enabled, Clock::duration delay) {
    co_await zm_rt::sleep_for(delay);
    // Checked after the sleep, since the game may exit or the window close during the delay.
    if (!hide_enabled || exited->load() || !sink->is_window_open()) co_return;
    zm_log::info("[GameController] Game running for {}ms, hiding launcher (will keep monitoring)",
                 std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
    sink->send(ControllerEvent{ControllerEvent::GameRunning{}});
    sink->send(ControllerEvent{ControllerEvent::WindowAction{LauncherWindowAction::HideLauncher}});
}

}  // namespace zm_game::controller

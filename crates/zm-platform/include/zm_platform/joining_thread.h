#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace zm_platform {

// What a thread's work reads to learn that its owner wants it to end.
class StopToken {
  public:
    StopToken() = default;
    bool stop_requested() const noexcept { return flag_ && flag_->load(std::memory_order_acquire); }

  private:
    friend class JoiningThread;
    explicit StopToken(std::shared_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<const std::atomic<bool>> flag_;
};

// A thread that its owner cannot forget to end: dropping or reassigning it
// asks the work to stop and then joins. Work that takes a StopToken gets one.
// (The Mac's C++ library offers its joining thread only as an experimental feature.)
class JoiningThread {
  public:
    JoiningThread() noexcept = default;

    template <class Work>
    requires(!std::is_same_v<std::remove_cvref_t<Work>, JoiningThread>) explicit JoiningThread(
        Work&& work)
        : stop_(std::make_shared<std::atomic<bool>>(false)) {
        if constexpr (std::is_invocable_v<std::decay_t<Work>&, StopToken>) {
            thread_ = std::thread([work = std::forward<Work>(work),
                                   token = StopToken(stop_)]() mutable { work(std::move(token)); });
        } else {
            thread_ = std::thread(std::forward<Work>(work));
        }
    }

    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        if (this != &other) {
            stop_and_join();
            thread_ = std::move(other.thread_);
            stop_ = std::move(other.stop_);
        }
        return *this;
    }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

    ~JoiningThread() { stop_and_join(); }

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    void request_stop() noexcept {
        if (stop_) stop_->store(true, std::memory_order_release);
    }

  private:
    void stop_and_join() noexcept {
        request_stop();
        if (thread_.joinable()) thread_.join();
    }

    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace zm_platform

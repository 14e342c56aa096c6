#include "zm_rt/waiter.h"

#include "zm_rt/unique_function.h"

namespace zm_rt {

namespace detail {

WaiterRegistry::WaiterRegistry(asio::execution_context& owner)
    : asio::execution_context::service(owner) {}

// Waiters still pending at destruction (none, once the context has been shut
// down) keep the list alive on their own.
WaiterRegistry::~WaiterRegistry() = default;

void WaiterRegistry::shutdown() {
    // Waiters abandoned here may destroy coroutines that own other waiters, which
    // then leave the list: take the list first, and go on until it stays empty.
    for (;;) {
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(list_->mutex);
            for (auto& entry : list_->pending) {
                if (auto w = entry.second.lock()) waiters.push_back(std::move(w));
            }
            list_->pending.clear();
        }
        if (waiters.empty()) return;
        for (auto& w : waiters) w->abandon();
    }
}

}  // namespace detail

Waiter::~Waiter() {
    if (list_) {
        std::lock_guard lock(list_->mutex);
        list_->pending.erase(this);
    }
}

void Waiter::track(asio::execution_context& context) {
    list_ = asio::use_service<detail::WaiterRegistry>(context).list();
    std::lock_guard lock(list_->mutex);
    list_->pending.emplace(this, weak_from_this());
}

zm_rt::UniqueFunction<void(std::error_code)> Waiter::take() {
    zm_rt::UniqueFunction<void(std::error_code)> resume;
    {
        std::lock_guard lock(mutex_);
        resume = std::move(resume_);
        resume_ = nullptr;
    }
    if (resume && list_) {
        std::lock_guard lock(list_->mutex);
        list_->pending.erase(this);
    }
    return resume;
}

bool Waiter::complete(std::error_code ec) {
    auto resume = take();
    if (!resume) return false;
    resume(ec);
    return true;
}

void Waiter::abandon() {
    // Destroying the handler outside every lock destroys the coroutine (through
    // its executor), whose own destructors may touch this waiter again.
    auto dropped = take();
}

}  // namespace zm_rt

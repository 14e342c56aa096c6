#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "zm_rt/async_mutex.h"

namespace zm_rt {

// A value computed at most once at a time: the first caller runs `init`, callers
// arriving meanwhile wait for it and share its success. A failed attempt is not
// remembered, so a later caller tries again.
template <class T, class E>
class MemoCell {
  public:
    template <class Init>
    Awaitable<std::expected<T, E>> get_or_try_init(Init init) {
        if (auto value = get()) co_return *value;
        auto guard = co_await lock_.lock();
        if (auto value = get()) co_return *value;
        std::expected<T, E> result = co_await init();
        if (result) {
            std::lock_guard lock(mutex_);
            value_ = *result;
        }
        co_return result;
    }

    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    AsyncMutex lock_;
    mutable std::mutex mutex_;  // guards value_
    std::optional<T> value_;
};

}  // namespace zm_rt

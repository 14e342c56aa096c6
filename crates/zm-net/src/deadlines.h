#pragma once

// The time-outs of the waits on one HTTP engine, served by the engine's one
// timer. Private to zm_net.

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zm_rt/unique_function.h"

namespace zm_net::http {

// A timer per wait cost two system calls and a cancelled handler per wait,
// though nearly every wait ends long before its time-out. Here a wait adds an
// entry under a lock; the engine's timer is touched only when an entry falls
// before the next planned wake-up. Every member is safe from any thread.
class Deadlines {
  public:
    using Clock = std::chrono::steady_clock;
    using Expire = zm_rt::UniqueFunction<void()>;

    struct Key {
        Clock::time_point at;
        std::uint64_t id = 0;
        auto operator<=>(const Key&) const = default;
    };

    // Adds a deadline. `rearm` is true when it falls before the planned
    // wake-up: the owner must then plan again (see `plan`).
    struct Added {
        Key key;
        bool rearm = false;
    };
    Added add(Clock::time_point at, Expire expire) {
        std::lock_guard lock(mutex_);
        const Key key{at, ++last_id_};
        entries_.emplace(key, std::move(expire));
        const bool earlier = !wake_at_ || at < *wake_at_;
        if (earlier) wake_at_ = at;
        return {key, earlier};
    }

    // Drops a deadline that has not expired; nothing when it has.
    void remove(const Key& key) {
        std::lock_guard lock(mutex_);
        entries_.erase(key);
    }

    // Takes the entries due at `now`, to be run outside the lock.
    std::vector<Expire> take_due(Clock::time_point now) {
        std::vector<Expire> due;
        std::lock_guard lock(mutex_);
        while (!entries_.empty() && entries_.begin()->first.at <= now) {
            due.push_back(std::move(entries_.begin()->second));
            entries_.erase(entries_.begin());
        }
        return due;
    }

    // The next wake-up for the earliest of `other` and the entries. A timer
    // already armed for `armed` serves when it fires no later (firing early
    // only means planning again): then nothing is returned; else the time the
    // timer must be armed for, if any.
    std::optional<Clock::time_point> plan(std::optional<Clock::time_point> other,
                                          std::optional<Clock::time_point> armed) {
        std::lock_guard lock(mutex_);
        std::optional<Clock::time_point> want = other;
        if (!entries_.empty()) {
            const auto first = entries_.begin()->first.at;
            if (!want || first < *want) want = first;
        }
        if (armed && (!want || *armed <= *want)) {
            wake_at_ = armed;
            return std::nullopt;
        }
        wake_at_ = want;
        return want;
    }

  private:
    std::mutex mutex_;  // guards the fields below
    std::map<Key, Expire> entries_;
    std::optional<Clock::time_point> wake_at_;  // when the owner's timer next looks
    std::uint64_t last_id_ = 0;
};

}  // namespace zm_net::http

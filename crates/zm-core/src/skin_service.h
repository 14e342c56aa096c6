#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "zm_core/types.h"
#include "zm_deploy/deployment.h"
#include "zm_net/http.h"

namespace zm_core {

// The time source of the skin cache's freshness; tests turn it by hand.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A head looked up earlier and when.
struct CachedSkin {
    std::chrono::steady_clock::time_point fetched_at;
    SkinHead head;
};

// Skin lookups: the non-redirecting client (so the texture-host check covers
// every byte fetched), the vendor's services, and the heads found so far. The
// cache is never pruned: it grows only by nicknames typed after a pause, a few
// hundred bytes each.
class SkinService {
  public:
    // A head stays fresh for this long.
    static constexpr std::chrono::seconds kFreshFor{600};

    SkinService(zm_net::http::Client raw, zm_deploy::SkinServices vendor, MonotonicClock now)
        : raw_(std::move(raw)), vendor_(std::move(vendor)), now_(std::move(now)) {
        if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
    }

    const zm_net::http::Client& raw() const { return raw_; }
    const zm_deploy::SkinServices& vendor() const { return vendor_; }

    // The head stored under `key` while it is fresh.
    std::optional<SkinHead> fresh(const std::string& key) const {
        const auto now = now_();
        std::lock_guard lock(mutex_);
        const auto it = cache_.find(key);
        if (it == cache_.end() || now - it->second.fetched_at >= kFreshFor) return std::nullopt;
        return it->second.head;
    }

    void store(const std::string& key, SkinHead head) {
        const auto now = now_();
        std::lock_guard lock(mutex_);
        cache_.insert_or_assign(key, CachedSkin{now, std::move(head)});
    }

  private:
    const zm_net::http::Client raw_;
    const zm_deploy::SkinServices vendor_;
    MonotonicClock now_;
    mutable std::mutex mutex_;  // guards cache_; held for a lookup or a store only
    std::map<std::string, CachedSkin> cache_;
};

}  // namespace zm_core

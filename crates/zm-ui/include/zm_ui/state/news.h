#pragma once

#include <cstdint>
#include <unordered_set>

#include "zm_ui/store.h"

namespace zm_ui::state::news {

enum class NewsFeedState : std::uint8_t { NotLoaded, Empty, Loaded };

// The news feed; nothing loaded at first.
class NewsStore : public Store {
  public:
    explicit NewsStore(UpdateQueue& updates, QObject* parent = nullptr) : Store(updates, parent) {}

    NewsFeedState feed_state() const { return feed_state_; }
    const std::unordered_set<std::uint64_t>& expanded() const { return expanded_; }
    bool loading() const { return loading_; }

  private:
    NewsFeedState feed_state_ = NewsFeedState::NotLoaded;
    std::unordered_set<std::uint64_t> expanded_;
    bool loading_ = false;
};

}  // namespace zm_ui::state::news

#pragma once

#include <cstdint>

#include "zm_ui/store.h"

namespace zm_ui::state::images {

inline constexpr std::uint64_t kImageBudgetBytes = 134'217'728;  // 128 MiB

// Remote images by URL and fit; empty at first.
class ImageCache : public Store {
  public:
    explicit ImageCache(UpdateQueue& updates, QObject* parent = nullptr) : Store(updates, parent) {}

    std::uint64_t generation() const { return generation_; }
    std::uint64_t tick() const { return tick_; }
    std::uint64_t total_bytes() const { return total_bytes_; }
    std::uint64_t budget_bytes() const { return budget_bytes_; }
    bool new_generation() const { return new_generation_; }

  private:
    std::uint64_t generation_ = 0;
    std::uint64_t tick_ = 0;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t budget_bytes_ = kImageBudgetBytes;
    bool new_generation_ = false;
};

}  // namespace zm_ui::state::images

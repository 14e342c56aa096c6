#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zm_ui/store.h"

namespace zm_ui::state::skin {

// The player's head shown beside the nickname.
class SkinStore : public Store {
  public:
    explicit SkinStore(UpdateQueue& updates, QObject* parent = nullptr) : Store(updates, parent) {}

    const std::optional<std::string>& key() const { return key_; }
    std::uint64_t head_rev() const { return head_rev_; }
    // 8 × 8 RGBA, rows top to bottom.
    const std::optional<std::vector<std::uint8_t>>& head() const { return head_; }

  private:
    std::optional<std::string> key_;
    std::uint64_t head_rev_ = 0;
    std::optional<std::vector<std::uint8_t>> head_;
};

}  // namespace zm_ui::state::skin

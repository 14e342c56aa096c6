#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace zm_game {

// The game's standard error as the crash analysis reads it: everything up to
// twice `keep` bytes; beyond that the first and the last `keep` bytes, each cut
// between two UTF-8 characters and joined by a line feed.
class StderrBuffer {
  public:
    static constexpr std::size_t kKeep = std::size_t{1} << 20;

    explicit StderrBuffer(std::size_t keep = kKeep) : keep_(keep) {}

    void append(std::string_view text);
    std::string text() const;

  private:
    mutable std::mutex mutex_;  // guards the fields below
    const std::size_t keep_;
    std::string head_;
    std::string tail_;
    bool dropped_ = false;  // bytes between head_ and tail_ were let go
};

}  // namespace zm_game

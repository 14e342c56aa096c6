#pragma once

#include <QImage>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace zm_ui::draw {

// Images kept by key within a byte budget: beyond it, the least recently used
// go first. A reference handed out stays valid until a later store. An image
// worth keeping only when it comes again (a tween makes a new one every
// frame) is stored on its second sighting (seen_before). The owner may also
// drop what a while went by without (drop_unused), so that pictures of what
// the window no longer shows do not stay until the budget pushes them out.
template <class Key>
class KeptImages {
  public:
    explicit KeptImages(std::size_t budget_bytes) : budget_(budget_bytes) {}

    const QImage* find(const Key& key) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        it->second.used = ++tick_;
        return &it->second.image;
    }

    const QImage& store(const Key& key, QImage image) {
        if (const auto it = entries_.find(key); it != entries_.end()) drop(it);
        const auto incoming = static_cast<std::size_t>(image.sizeInBytes());
        while (!entries_.empty() && bytes_ + incoming > budget_) {
            drop(std::min_element(
                entries_.begin(), entries_.end(),
                [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
        }
        bytes_ += incoming;
        Entry& entry = entries_[key];
        entry.image = std::move(image);
        entry.used = ++tick_;
        return entry.image;
    }

    // Whether the key was seen before and not stored since; notes it otherwise.
    bool seen_before(const Key& key) {
        if (seen_.erase(key) > 0) return true;
        if (seen_.size() >= kSeenLimit) seen_.clear();
        seen_.insert(key);
        return false;
    }

    // Drops the images neither found nor stored since the last call, and the
    // keys seen once; what is still in use stays.
    void drop_unused() {
        std::erase_if(entries_, [this](const auto& kv) {
            if (kv.second.used > mark_) return false;
            bytes_ -= static_cast<std::size_t>(kv.second.image.sizeInBytes());
            return true;
        });
        seen_.clear();
        mark_ = tick_;
    }
    void clear() {
        entries_.clear();
        seen_.clear();
        bytes_ = 0;
        mark_ = tick_;
    }

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Entry {
        QImage image;
        std::uint64_t used = 0;
    };
    using Entries = std::map<Key, Entry>;
    // Keys seen once and not stored: enough for every element of a frame.
    static constexpr std::size_t kSeenLimit = 256;

    void drop(typename Entries::iterator it) {
        bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
        entries_.erase(it);
    }

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t tick_ = 0;
    // The tick at the last drop_unused: entries used at or before it were
    // not used since.
    std::uint64_t mark_ = 0;
    Entries entries_;
    std::set<Key> seen_;
};

}  // namespace zm_ui::draw

#pragma once

#include <QImage>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

namespace zm_ui::draw {

// Images kept by key within a byte budget: beyond it, the least recently used
// go first. A reference handed out stays valid until a later store.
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

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Entry {
        QImage image;
        std::uint64_t used = 0;
    };
    using Entries = std::map<Key, Entry>;

    void drop(typename Entries::iterator it) {
        bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
        entries_.erase(it);
    }

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t tick_ = 0;
    Entries entries_;
};

}  // namespace zm_ui::draw

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zm_security {

// A map from text keys that iterates in insertion order, as the documents'
// maps must: stages walk them in the server's order and look entries up by
// exact key. A repeated key keeps its first position and takes the new value.
template <class V>
class OrderedMap {
  public:
    using Entry = std::pair<std::string, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    V& insert_or_assign(std::string key, V value) {
        if (auto found = index_.find(key); found != index_.end()) {
            return entries_[found->second].second = std::move(value);
        }
        index_.emplace(key, entries_.size());
        return entries_.emplace_back(std::move(key), std::move(value)).second;
    }

    const V* find(std::string_view key) const {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }
    V* find(std::string_view key) {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }
    bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    // Values may change in place; keys may not (the index would go stale).
    V& value_at(std::size_t index) { return entries_[index].second; }

    // Equal when the same keys hold equal values in the same order.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.entries_ == b.entries_;
    }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace zm_security

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zm_ui/store.h"

namespace zm_ui::state::addons {

enum class AddonListState : std::uint8_t {
    NotLoaded = 0,
    Loading = 1,
    Empty = 2,
    Failed = 3,
    Loaded
};

// The add-on list and the installs and removals under way.
class AddonsStore : public Store {
  public:
    explicit AddonsStore(UpdateQueue& updates, QObject* parent = nullptr)
        : Store(updates, parent) {}

    // Insertion-ordered: slug and last percent.
    const std::vector<std::pair<std::string, std::uint8_t>>& installing() const {
        return installing_;
    }
    AddonListState list() const { return list_; }
    bool offline() const { return offline_; }
    const std::set<std::string>& removing() const { return removing_; }
    const std::set<std::string>& progressed() const { return progressed_; }
    const std::map<std::string, std::string>& errors() const { return errors_; }

    // An install under way at `percent` (the smoke states' add-on progress).
    void put_installing(std::string slug, std::uint8_t percent) {
        auto scope = update();
        installing_.emplace_back(std::move(slug), percent);
        notify();
    }

  private:
    std::vector<std::pair<std::string, std::uint8_t>> installing_;
    AddonListState list_ = AddonListState::NotLoaded;
    bool offline_ = false;
    std::set<std::string> removing_;
    std::set<std::string> progressed_;
    std::map<std::string, std::string> errors_;
};

}  // namespace zm_ui::state::addons

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zm_ui/store.h"
#include "zm_ui/texts.h"

namespace zm_ui::state::changelog {

enum class VersionListState : std::uint8_t { Loading, Unavailable, Loaded };

// The what's-new dialog's content.
class ChangelogStore : public Store {
  public:
    explicit ChangelogStore(UpdateQueue& updates, QObject* parent = nullptr)
        : Store(updates, parent) {}

    const std::string& title() const { return title_; }
    const std::optional<std::string>& meta() const { return meta_; }
    VersionListState versions_state() const { return versions_state_; }
    std::uint64_t generation() const { return generation_; }
    bool showing_versions() const { return showing_versions_; }

  private:
    std::string title_ = texts::kWhatsNew;
    std::optional<std::string> meta_;
    VersionListState versions_state_ = VersionListState::Loading;
    std::uint64_t generation_ = 0;
    bool showing_versions_ = false;
};

}  // namespace zm_ui::state::changelog

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zm_core/backend.h"
#include "zm_core/types.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::addons {

enum class AddonListState : std::uint8_t {
    NotLoaded = 0,
    Loading = 1,
    Empty = 2,
    // Drawn by the dialog, but never entered: the core's list does not fail.
    Failed = 3,
    Loaded
};

// What an add-on's action button shows.
struct AddonActionState {
    enum class Kind : std::uint8_t { Install, Remove, Busy };
    Kind kind = Kind::Install;
    // Busy only: an install (not a removal); a report above 0 arrived; the
    // last percent reported.
    bool installing = false;
    bool determinate = false;
    std::uint8_t percent = 0;

    bool busy() const { return kind == Kind::Busy; }
    friend bool operator==(const AddonActionState&, const AddonActionState&) = default;
};

// The add-on list and the installs and removals under way.
class AddonsStore : public Store {
  public:
    explicit AddonsStore(AppContext& app, QObject* parent = nullptr);

    // Insertion-ordered: slug and last percent.
    const std::vector<std::pair<std::string, std::uint8_t>>& installing() const {
        return installing_;
    }
    AddonListState list() const { return list_; }
    // The entries of a Loaded list, in the core's order; empty otherwise.
    const std::vector<zm_core::AddonListItem>& entries() const { return entries_; }
    bool offline() const { return offline_; }
    const std::set<std::string>& removing() const { return removing_; }
    const std::set<std::string>& progressed() const { return progressed_; }
    const std::map<std::string, std::string>& errors() const { return errors_; }

    // Asks the core for the list, unless a request is running already.
    void load();
    // A delivered list; installs and removals under way keep their state.
    void apply_list(std::vector<zm_core::AddonListItem> list);
    // An install's progress: 0 and slugs not installing are ignored; above 100
    // counts as 100.
    void apply_progress(std::string_view slug, std::uint8_t percent);

    // An install under way at `percent` (the smoke states' add-on progress).
    void put_installing(std::string slug, std::uint8_t percent);

    // What the card of `slug` shows; `installed` is the flag of the list
    // entry it draws.
    AddonActionState action_state(std::string_view slug, bool installed) const;
    // A click on the card's action button: installs the add-on, or removes
    // it when the loaded list has it installed; nothing while one runs.
    void run_action(const std::string& slug);
    // The end of an install or removal of `slug`.
    void apply_install_result(const zm_core::CommandResult& result, const std::string& slug);
    void apply_remove_result(const zm_core::CommandResult& result, const std::string& slug);

  private:
    static Task<> load_task(AppContext& app, QPointer<AddonsStore> store);
    static Task<> install_task(AppContext& app, QPointer<AddonsStore> store, std::string slug);
    static Task<> remove_task(AppContext& app, QPointer<AddonsStore> store, std::string slug);
    std::vector<std::pair<std::string, std::uint8_t>>::iterator find_installing(
        std::string_view slug);
    void set_installed(const std::string& slug, bool installed);

    AppContext& app_;
    std::vector<std::pair<std::string, std::uint8_t>> installing_;
    AddonListState list_ = AddonListState::NotLoaded;
    std::vector<zm_core::AddonListItem> entries_;
    bool offline_ = false;
    std::set<std::string> removing_;
    std::set<std::string> progressed_;
    std::map<std::string, std::string> errors_;
};

}  // namespace zm_ui::state::addons

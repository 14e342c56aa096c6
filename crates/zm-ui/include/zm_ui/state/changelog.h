#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zm_core/types.h"
#include "zm_logic/rich_text.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"
#include "zm_ui/texts.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::changelog {

enum class VersionListState : std::uint8_t { Loading, Unavailable, Loaded };

// One entry of the version list, ready to show.
struct ChangelogVersion {
    std::string version;
    std::string title;     // "v<version>" without one
    std::string subtitle;  // "v<version>" without one
    std::string date;      // in Russian; unchanged when not a calendar date
};

// The changelog dialog's content: one changelog or the list of versions.
class ChangelogStore : public Store {
  public:
    explicit ChangelogStore(AppContext& app, QObject* parent = nullptr);

    const std::string& title() const { return title_; }
    const std::optional<std::string>& meta() const { return meta_; }
    const std::vector<zm_logic::markdown::MdBlock>& blocks() const { return blocks_; }
    const std::optional<zm_core::ChangelogResponse>& entry() const { return entry_; }
    VersionListState versions_state() const { return versions_state_; }
    const std::vector<ChangelogVersion>& versions() const { return versions_; }
    std::uint64_t generation() const { return generation_; }
    bool showing_versions() const { return showing_versions_; }

    // The what's-new check: opens the changelog the core says is due, if any.
    Task<> check_whats_new();
    // The current version's changelog, or a fallback text when there is none.
    Task<> load_current();
    // Shows the version list (fetching it anew) or, when shown, hides it.
    void load_versions();
    void apply_versions(const std::vector<zm_core::ChangelogSummaryDto>& list);
    // Shows one changelog and opens the dialog once its text is converted; a
    // record without content opens nothing. A newer call wins over an older
    // one still converting.
    void open_version(zm_core::ChangelogResponse record);

    // The dialog's version switch keeps its task here.
    void set_version_task(Task<> task) { version_task_ = std::move(task); }

  private:
    static Task<> check_whats_new_task(AppContext& app, QPointer<ChangelogStore> store);
    static Task<> load_current_task(AppContext& app, QPointer<ChangelogStore> store);
    static Task<> load_versions_task(AppContext& app, QPointer<ChangelogStore> store);
    // open_version as a task that ends once the record is shown (or dropped).
    Task<> show_task(zm_core::ChangelogResponse record);
    static Task<> convert_and_show(AppContext& app, QPointer<ChangelogStore> store,
                                   zm_core::ChangelogResponse record, std::uint64_t request);
    void show_converted(zm_core::ChangelogResponse record,
                        std::vector<zm_logic::markdown::MdBlock> blocks);

    AppContext& app_;
    std::vector<zm_logic::markdown::MdBlock> blocks_;
    std::optional<zm_core::ChangelogResponse> entry_;
    VersionListState versions_state_ = VersionListState::Loading;
    std::vector<ChangelogVersion> versions_;
    Task<> versions_task_;
    Task<> version_task_;
    Task<> convert_task_;
    std::string title_ = texts::kWhatsNew;
    std::optional<std::string> meta_;
    std::uint64_t generation_ = 0;
    // Grows with every record handed over for showing; only the latest shows.
    std::uint64_t shown_request_ = 0;
    bool showing_versions_ = false;
};

// The fallback record of load_current.
zm_core::ChangelogResponse missing_changelog();
// The line under the heading: subtitle and date, those not empty, joined.
std::optional<std::string> meta_line(const zm_core::ChangelogResponse& record);
ChangelogVersion version_of(const zm_core::ChangelogSummaryDto& summary);

}  // namespace zm_ui::state::changelog

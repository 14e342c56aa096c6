/*
 * Keeps the addon list and tracks the installs and removals started from it. An action first marks
 * its slug, notifies and detaches a coroutine; that waits for the backend and brings the outcome
 * back through an apply method, which removes the mark. The coroutines hold the store by QPointer
 * and test it after the wait, so a store destroyed meanwhile is skipped. A slug in installing_ or
 * removing_ counts as busy, and run_action refuses it until its result has been applied.
 */
#include "zm_ui/state/addons.h"

#include <algorithm>
#include <string>

#include "zm_log/logger.h"
#include "zm_logic/text.h"
#include "zm_ui/app_context.h"
#include "zm_ui/sounds.h"
#include "zm_ui/texts.h"

namespace zm_ui::state::addons {

AddonsStore::AddonsStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

void AddonsStore::load() {
    // One load at a time; a finished one, even if empty, may be repeated and drops the old entries
    // first.
    if (list_ == AddonListState::Loading) return;
    auto scope = update();
    list_ = AddonListState::Loading;
    entries_.clear();
    notify();
    app_.detach(load_task(app_, this));
}

Task<> AddonsStore::load_task(AppContext& app, QPointer<AddonsStore> store) {
    auto backend = app.stores().backend;
    auto list = co_await app.wait(backend->list_addons());
    if (store) store->apply_list(std::move(list));
}

void AddonsStore::apply_list(std::vector<zm_core::AddonListItem> list) {
    auto scope = update();
    errors_.clear();
    progressed_.clear();
    // Installs outlive a reload, so their progress marks are rebuilt rather than lost: a slug at
    // 35 is marked again, one at 0 is not.
    for (const auto& [slug, percent] : installing_) {
        if (percent != 0) progressed_.insert(slug);
    }
    // A single local-only item is enough to count as offline; an empty list does not.
    offline_ = std::ranges::any_of(list, [](const auto& item) { return item.local_only; });
    list_ = list.empty() ? AddonListState::Empty : AddonListState::Loaded;
    entries_ = std::move(list);
    notify();
}

// Drops zero and any slug that is not installing, so a late report cannot revive a finished
// install. Larger values are capped: 130 is stored as 100.
void AddonsStore::apply_progress(std::string_view slug, std::uint8_t percent) {
    if (percent == 0) return;
    const auto entry =
        std::ranges::find_if(installing_, [slug](const auto& e) { return e.first == slug; });
    if (entry == installing_.end()) return;
    auto scope = update();
    entry->second = std::min<std::uint8_t>(percent, 100);
    progressed_.insert(entry->first);
    notify();
}

// Stores the percentage as given and leaves progressed_ alone; action_state does the capping when
// it reads the value.
void AddonsStore::put_installing(std::string slug, std::uint8_t percent) {
    auto scope = update();
    // A map by slug: a slug already installing keeps its place.
    const auto entry =
        std::ranges::find_if(installing_, [&slug](const auto& e) { return e.first == slug; });
    if (entry != installing_.end()) {
        entry->second = percent;
    } else {
        installing_.emplace_back(std::move(slug), percent);
    }
    notify();
}

std::vector<std::pair<std::string, std::uint8_t>>::iterator AddonsStore::find_installing(
    std::string_view slug) {
    return std::ranges::find_if(installing_, [slug](const auto& e) { return e.first == slug; });
}

// Installing is looked up before removing and wins if a slug is in both. A fresh install at 0
// gives a busy state whose third field is false; after apply_progress with 35 that field is true
// and the percentage is 35.
AddonActionState AddonsStore::action_state(std::string_view slug, bool installed) const {
    using Kind = AddonActionState::Kind;
    const auto entry =
        std::ranges::find_if(installing_, [slug](const auto& e) { return e.first == slug; });
    if (entry != installing_.end()) {
        const bool seen = progressed_.contains(entry->first);
        return {Kind::Busy, !installed, seen || entry->second > 0,
                std::min<std::uint8_t>(entry->second, 100)};
    }
    if (removing_.contains(std::string(slug))) return {Kind::Busy, !installed, false, 0};
    return {installed ? Kind::Remove : Kind::Install, false, false, 0};
}

void AddonsStore::run_action(const std::string& slug) {
    using Kind = AddonActionState::Kind;
    // Entries count only while the list is Loaded; in any other state the slug is taken as not
    // installed.
    const bool installed =
        list_ == AddonListState::Loaded && std::ranges::any_of(entries_, [&slug](const auto& e) {
            return e.slug == slug && e.installed;
        });
    const auto state = action_state(slug, installed);
    if (state.kind == Kind::Busy) return;
    auto scope = update();
    if (state.kind == Kind::Install) {
        if (find_installing(slug) != installing_.end()) return;
        // The entry goes in at 0 and an old progress mark goes out before the task starts, so the
        // card is busy at once and shows no progress from an earlier try.
        installing_.emplace_back(slug, 0);
        progressed_.erase(slug);
        notify();
        app_.detach(install_task(app_, this, slug));
        return;
    }
    if (!removing_.insert(slug).second) return;
    notify();
    app_.detach(remove_task(app_, this, slug));
}

// The slug is taken by value because the coroutine outlives the reference its caller was given.
// The same holds for remove_task.
Task<> AddonsStore::install_task(AppContext& app, QPointer<AddonsStore> store, std::string slug) {
    auto backend = app.stores().backend;
    auto result = co_await app.wait(backend->install_addon(slug));
    if (store) store->apply_install_result(result, slug);
}

Task<> AddonsStore::remove_task(AppContext& app, QPointer<AddonsStore> store, std::string slug) {
    auto backend = app.stores().backend;
    auto result = co_await app.wait(backend->remove_addon(slug));
    if (store) store->apply_remove_result(result, slug);
}

// A slug without an entry changes nothing, as when a result arrives while the list is being
// reloaded.
void AddonsStore::set_installed(const std::string& slug, bool installed) {
    for (auto& entry : entries_) {
        if (entry.slug == slug) entry.installed = installed;
    }
}

namespace {

// The card's tooltip after a failure: the trimmed message, or `fallback`.
std::string failure_text(const zm_core::CommandError& error, const char* fallback) {
    // A message of nothing but white space counts as empty and yields the fallback.
    const auto trimmed = zm_logic::js_trim(error.message);
    return trimmed.empty() ? std::string(fallback) : std::string(trimmed);
}

}  // namespace

// Success clears the card's error text, a failure replaces it, and a cancelled install leaves an
// earlier one standing.
void AddonsStore::apply_install_result(const zm_core::CommandResult& result,
                                       const std::string& slug) {
    auto scope = update();
    if (result) {
        set_installed(slug, true);
        errors_.erase(slug);
        sound::play(app_.sounds(), sound::SoundKind::Start);
    } else if (!result.error().kind.is(zm_core::CommandErrorCode::Cancelled)) {
        // A cancelled install is no failure: no log line, no text on the card.
        zm_log::warn("[UI] Addon download failed ({}): {}", slug, result.error().message);
        errors_[slug] = failure_text(result.error(), texts::kAddonInstallFailed);
    }
    // Runs for success, failure and cancellation alike; a leftover entry would keep the card busy.
    // The entry may already be gone, hence the check before erasing.
    if (const auto entry = find_installing(slug); entry != installing_.end())
        installing_.erase(entry);
    progressed_.erase(slug);
    notify();
}

// Cancellation gets no special case here: an error of any kind is logged and shown on the card.
void AddonsStore::apply_remove_result(const zm_core::CommandResult& result,
                                      const std::string& slug) {
    auto scope = update();
    if (result) {
        set_installed(slug, false);
        errors_.erase(slug);
    } else {
        zm_log::warn("[UI] Addon delete failed ({}): {}", slug, result.error().message);
        errors_[slug] = failure_text(result.error(), texts::kAddonRemoveFailed);
    }
    removing_.erase(slug);
    notify();
}

}  // namespace zm_ui::state::addons

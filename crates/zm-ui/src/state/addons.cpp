#include "zm_ui/state/addons.h"

#include <algorithm>

#include "zm_ui/app_context.h"

namespace zm_ui::state::addons {

AddonsStore::AddonsStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

void AddonsStore::load() {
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
    for (const auto& [slug, percent] : installing_) {
        if (percent != 0) progressed_.insert(slug);
    }
    offline_ = std::ranges::any_of(list, [](const auto& item) { return item.local_only; });
    list_ = list.empty() ? AddonListState::Empty : AddonListState::Loaded;
    entries_ = std::move(list);
    notify();
}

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

}  // namespace zm_ui::state::addons

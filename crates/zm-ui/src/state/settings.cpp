/*
 * Keeps the saved settings and, during an edit, a separate draft that commit() turns into the
 * saved record and discard_draft() throws away. load() fetches the record and the system memory
 * from the backend, derives the memory slider, corrects the memory value and then runs the
 * callbacks queued by when_loaded(). Writes go out through two tasks: save() gives feedback and
 * shows failures, save_quietly() only logs them. While a FolderChange object lives, both tasks
 * wait in held_saves_, and they take the current game folder when they go on.
 */
#include "zm_ui/state/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "state/nickname.h"
#include "zm_log/logger.h"
#include "zm_logic/text.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/app_context.h"

namespace zm_ui::state::settings {

namespace {

constexpr std::uint32_t kSliderMin = 2048;
constexpr std::uint32_t kSliderStep = 512;
constexpr std::uint32_t kMostRecommended = 8192;

// floor(system × share / 1024) × 1024 in whole MB.
std::uint64_t whole_gib_share(std::uint64_t system_mb, double share) {
    // For example, 16384 MB at a share of 0.7 is 11.2 GiB, which is cut to 11 and gives 11264 MB.
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(system_mb) * share / 1024.0)) *
           1024u;
}

}  // namespace

RamPresets ram_slider_for(std::uint64_t system_mb) {
    // A size of 0 means the memory is unknown, so the fixed presets are used.
    if (system_mb == 0) return zm_logic::launch::ram_presets();
    RamPresets slider;
    const std::uint64_t max = std::min<std::uint64_t>(whole_gib_share(system_mb, 0.7), UINT32_MAX);
    // Keeps the top from falling below the slider's minimum: 2048 MB of memory gives a share of
    // 1024, which is raised to 2048. The cap at UINT32_MAX above makes the narrowing cast
    // lossless.
    slider.max_mb = max < 2049 ? 2048 : static_cast<std::uint32_t>(max);
    slider.min_mb = kSliderMin;
    slider.step_mb = kSliderStep;
    slider.system_mb = system_mb;
    for (int i = 0; i < 5; ++i) {
        // Five labels at even quarters of the range, each rounded to a multiple of 2 GB. With a
        // top of 11264 the positions are 2048, 4352, 6656, 8960 and 11264 MB; divided by 2048 they
        // round to 1, 2, 3, 4 and 6, so the labels read 2, 4, 6, 8 and 12 GB.
        const double mb = 2048.0 + i * static_cast<double>(slider.max_mb - 2048u) * 0.25;
        const double n = std::round(mb / 2048.0);  // halves away from zero
        slider.labels.push_back(fmt::format("{} GB", static_cast<std::uint64_t>(2 * n)));
    }
    return slider;
}

SettingsStore::SettingsStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

Task<> SettingsStore::load() {
    return load_task(app_, this);
}

Task<> SettingsStore::load_task(AppContext& app, QPointer<SettingsStore> store) {
    auto backend = app.stores().backend;
    zm_core::Settings read = co_await app.wait(backend->get_settings());
    const std::uint64_t memory = co_await app.wait(backend->system_memory_mb());
    // Both answers are in before the store is touched, so the record and the slider change
    // together. The store may have gone during the waits.
    if (store) store->apply_loaded(std::move(read), memory);
}

void SettingsStore::apply_loaded(zm_core::Settings read, std::uint64_t system_mb) {
    auto scope = update();
    ram_slider_ = ram_slider_for(system_mb);
    saved_ = std::move(read);
    auto& ram = saved_.ram;
    // A value of 0 or above the slider's top is replaced by half the memory in whole GiB, held
    // between 2048 and 8192 MB. With 12288 MB that is 6144; with 32768 MB the half is 16384 and is
    // cut to 8192.
    if ((ram < 1 || ram > ram_slider_.max_mb) && system_mb != 0) {
        const std::uint64_t advised = std::clamp<std::uint64_t>(
            whole_gib_share(system_mb, 0.5), ram_slider_.min_mb, kMostRecommended);
        ram = static_cast<std::uint32_t>(advised);
    }
    // Matters when the memory size is unknown: the correction above is skipped then, and a value
    // over the preset top is cut to it.
    ram = std::min(ram, ram_slider_.max_mb);
    // A name typed while the load was under way is newer than the file's.
    const auto typed = std::exchange(typed_before_load_, std::nullopt);
    if (typed) saved_.username = *typed;
    const bool first = !loaded_;
    loaded_ = true;
    // A draft opened before the load finished is replaced too, so that a commit does not write the
    // values from before the load.
    if (draft_) draft_ = saved_;
    apply_ui_settings(app_, saved_.sounds_enabled, saved_.terminal_bg_enabled);
    notify();
    // set_username() could not save this name before the load, so it is written now. An invalid
    // one stays in memory only.
    if (typed && is_valid_nickname(*typed)) save_saved();
    if (first) {
        // loaded_ is already true, so a callback that calls when_loaded() again is served at once
        // and does not join the list. The update scope is still open: the callbacks run before
        // observers hear of this load.
        for (auto& ready : std::exchange(load_waiters_, {})) ready();
    }
}

void SettingsStore::begin_edit() {
    auto scope = update();
    draft_ = saved_;
    notify();
}

// Writes the name to the saved record and to an open draft, since commit() replaces the whole
// saved record and would otherwise bring the old name back.
void SettingsStore::set_username(const std::string& text) {
    saved_.username = text;
    if (draft_) draft_->username = text;
    // Nothing is saved before the load: a save then would write defaults over
    // the player's other settings.
    if (!loaded_) {
        typed_before_load_ = text;
        return;
    }
    if (is_valid_nickname(text)) save_saved();
}

void SettingsStore::save_saved() {
    // The task gets its own copy of the record as it is now. It is detached, so replacing
    // save_task_ in commit() does not cancel it.
    app_.detach(save_quietly(app_, this, saved_));
}

void SettingsStore::commit() {
    if (!draft_) return;
    {
        // This scope closes before the save task is created, so it does not hold back the
        // notification while the save starts.
        auto scope = update();
        saved_ = *std::exchange(draft_, std::nullopt);
        // Sounds and the background follow at once, before the core has written.
        apply_ui_settings(app_, saved_.sounds_enabled, saved_.terminal_bg_enabled);
        notify();
    }
    // Replacing the slot cancels an older save and its pending feedback.
    save_task_ = save(app_, this, saved_);
}

void SettingsStore::discard_draft() {
    if (!draft_) return;
    auto scope = update();
    draft_.reset();
    notify();
}

// Flips the flag in the draft alone and returns its new value; the saved record follows on
// commit(). Without a draft, or for a value the switch does not know, nothing changes and the
// result is empty.
std::optional<bool> SettingsStore::toggle(SettingsToggle toggle) {
    if (!draft_) return std::nullopt;
    bool* flag = nullptr;
    switch (toggle) {
        case SettingsToggle::AutoConnect:
            flag = &draft_->auto_connect;
            break;
        case SettingsToggle::SoundsEnabled:
            flag = &draft_->sounds_enabled;
            break;
        case SettingsToggle::ReopenLauncher:
            flag = &draft_->reopen_launcher;
            break;
        case SettingsToggle::TerminalBgEnabled:
            flag = &draft_->terminal_bg_enabled;
            break;
    }
    if (flag == nullptr) return std::nullopt;
    auto scope = update();
    *flag = !*flag;
    notify();
    return *flag;
}

// Notifies even when the value is the same; the return value tells whether it changed.
bool SettingsStore::set_draft_ram(std::uint32_t mb) {
    if (!draft_) return false;
    auto scope = update();
    const bool changed = draft_->ram != mb;
    draft_->ram = mb;
    notify();
    return changed;
}

bool SettingsStore::set_draft_gpu(std::uint8_t preference) {
    if (!draft_) return false;
    auto scope = update();
    const auto value = static_cast<zm_core::GpuPreference>(preference);
    const bool changed = draft_->gpu_preference != value;
    draft_->gpu_preference = value;
    notify();
    return changed;
}

bool SettingsStore::set_draft_java_path(std::string path) {
    // The scope delays delivery, so observers read the new path although notify() comes before the
    // assignment.
    auto scope = update();
    // Notifies either way: the dialog's field shows the value again.
    notify();
    if (!draft_) return false;
    const bool changed = draft_->java_path != path;
    draft_->java_path = std::move(path);
    return changed;
}

// Sets both records, so that neither committing nor discarding an open draft brings the old folder
// back.
void SettingsStore::set_game_dir(std::string folder) {
    auto scope = update();
    if (draft_) draft_->game_dir = folder;
    saved_.game_dir = std::move(folder);
    notify();
}

void SettingsStore::set_saved_until(std::optional<draw::Instant> until) {
    auto scope = update();
    saved_until_ = until;
    notify();
}

// Counts as one running folder change for as long as the object lives. The destructor checks the
// pointer, so the object may outlive the store.
SettingsStore::FolderChange::FolderChange(SettingsStore& store) : store_(&store) {
    ++store.folder_changes_;
}

SettingsStore::FolderChange::~FolderChange() {
    if (store_) store_->end_folder_change();
}

void SettingsStore::end_folder_change() {
    // With two changes running, the first end lowers the count from 2 to 1 and returns; the second
    // reaches 0 and releases the saves.
    if (folder_changes_ > 0) --folder_changes_;
    if (folder_changes_ > 0) return;
    // In the order they were asked for: the core writes them in call order.
    for (auto& release : std::exchange(held_saves_, {})) release(true);
}

// Builds the function through which a waiting save hands over its continuation. It is queued in
// held_saves_, and end_folder_change() calls it to let the save go on.
zm_rt::UniqueFunction<void(CallbackAwaiter<bool>::Done)> SettingsStore::hold_save() {
    return [store = QPointer<SettingsStore>(this)](CallbackAwaiter<bool>::Done done) {
        if (store) store->held_saves_.push_back(std::move(done));
    };
}

Task<> SettingsStore::save(AppContext& app, QPointer<SettingsStore> store,
                           zm_core::Settings record) {
    if (!store) co_return;
    if (store->folder_change_running()) {
        CallbackAwaiter<bool> released(store->hold_save());
        co_await released;
        if (!store) co_return;
    }
    // The record was copied when the save was started, and the folder may have changed while it
    // waited. Without this line a held save would write the old folder back.
    record.game_dir = store->saved().game_dir;
    auto backend = app.stores().backend;
    const zm_core::CommandResult result =
        co_await app.wait(backend->save_settings(std::move(record)));
    if (!result) {
        zm_log::error("[UI] Failed to save settings: {}", result.error().message);
        show_settings_message(app, failure_text(result.error()).value_or(""));
        co_return;
    }
    if (!store) co_return;
    store->set_saved_until(app.time().now() + kSavedFeedback);
    co_await app.sleep(kSavedFeedback);
    if (store) store->set_saved_until(std::nullopt);
}

// Follows the same waiting and folder rules as save(), but sets no "saved" feedback and shows no
// message box.
Task<> SettingsStore::save_quietly(AppContext& app, QPointer<SettingsStore> store,
                                   zm_core::Settings record) {
    if (!store) co_return;
    if (store->folder_change_running()) {
        CallbackAwaiter<bool> released(store->hold_save());
        co_await released;
        if (!store) co_return;
    }
    record.game_dir = store->saved().game_dir;
    auto backend = app.stores().backend;
    const zm_core::CommandResult result =
        co_await app.wait(backend->save_settings(std::move(record)));
    if (!result) zm_log::error("[UI] Failed to save settings: {}", result.error().message);
}

// Runs the callback before returning if the settings are loaded; otherwise it waits for the first
// apply_loaded().
void SettingsStore::when_loaded(zm_rt::UniqueFunction<void()> ready) {
    if (loaded_) {
        ready();
        return;
    }
    load_waiters_.push_back(std::move(ready));
}

// Writes the given record as it stands: it does not wait for a folder change or replace game_dir.
Task<> save_task(AppContext& app, zm_core::Settings settings) {
    // The core takes saves in call order, and the call is made before the task
    // first waits: saves reach it in the order they were started.
    auto backend = app.stores().backend;
    const zm_core::CommandResult result =
        co_await app.wait(backend->save_settings(std::move(settings)));
    if (!result) zm_log::error("[UI] Failed to save settings: {}", result.error().message);
}

// Prefers the display text over the message. Text made up only of white space counts as empty, and
// the chosen text is returned untrimmed.
std::optional<std::string> failure_text(const zm_core::CommandError& error) {
    if (!zm_logic::js_trim(error.display).empty()) return error.display;
    if (!zm_logic::js_trim(error.message).empty()) return error.message;
    return std::nullopt;
}

void show_settings_message(AppContext& app, std::string text) {
    platform::MessageBox box;
    box.title = "Zelmora Launcher";
    box.text = std::move(text);
    box.critical = false;
    app.platform().show_message_box(std::move(box), [] {});
}

// Either target may be absent and is then skipped. The background's switch is inverted: it takes
// "animation off".
void apply_ui_settings(AppContext& app, bool sounds_enabled, bool terminal_bg_enabled) {
    if (auto* sounds = app.sounds()) sounds->enabled = sounds_enabled;
    if (auto* background = app.stores().background.data()) {
        background->set_animation_off(!terminal_bg_enabled);
    }
}

}  // namespace zm_ui::state::settings

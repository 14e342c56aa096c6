/*
 * Declares the fake backend and holds its two templates, pend and complete, which are the two ends
 * of one path. The interface under test calls an operation, pend logs it, queues a promise under
 * the operation's slot and returns the future; the test later calls complete with that slot, which
 * takes the oldest promise and sets its value. Events take a separate path, from push_event
 * through the event bus to the receivers that subscribe_events handed out.
 */
#pragma once

#include <any>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "zm_core/backend.h"

namespace zm_test {

// A scriptable LauncherBackend for interface tests: every operation records its
// call; each task operation returns a future that stays pending until the test
// completes it; events can be pushed from any thread.
class FakeBackend : public zm_core::LauncherBackend {
  public:
    // slot is the number the operation is known by in calls_of, pending and complete. It, not the
    // name, is what lookups compare.
    struct Call {
        int slot = 0;
        std::string operation;
        std::vector<std::string> args;  // the arguments as text
    };

    std::vector<Call> calls() const;
    std::vector<Call> calls_of(int slot) const;
    void clear_calls();

    // Number of calls of `slot` whose future the test has not completed yet.
    std::size_t pending(int slot) const;

    // Completes the oldest pending call of `slot` with `value` (its result type).
    template <class T>
    void complete(int slot, T value) {
        std::any promise;
        {
            // The lock covers only the removal from the queue. The value is set after it is freed,
            // so a callback that runs at once can call the backend again without blocking on the
            // same mutex.
            std::lock_guard lock(mutex_);
            auto& queue = pending_[slot];
            // Thrown for a slot never called, one whose calls are all completed, and one that only
            // records.
            if (queue.empty()) throw std::logic_error("no pending call of this slot");
            promise = std::move(queue.front());
            queue.pop_front();
        }
        // T must be exactly the type the operation was pended with, or any_cast throws
        // std::bad_any_cast. Slot 19 needs a std::optional<std::string>; a plain std::string does
        // not convert. The promise has left the queue by then, so that call can no longer be
        // completed.
        std::any_cast<zm_rt::Promise<T>&>(promise).set_value(std::move(value));
    }

    // Pushes a core event to every subscriber (callable from any thread).
    void push_event(const zm_core::CoreEvent& event) { events_.publish(event); }

    // Answers of the operations that answer at once.
    void set_reconnect_status(zm_core::ReconnectStatus status);

    // The operations are declared in slot order, from 0 for run_startup to 36 for logout.
    zm_core::Future<zm_core::StartupOutcome> run_startup() override;
    zm_core::EventReceiver subscribe_events() override;
    zm_core::ReconnectStatus reconnect_status() override;
    void set_window_state(zm_core::WindowState state) override;
    void acknowledge_alert(std::uint64_t id) override;
    zm_core::Future<zm_core::Unit> shutdown(zm_core::ShutdownReason reason) override;
    zm_core::Future<zm_core::Settings> get_settings() override;
    zm_core::Future<zm_core::CommandResult> save_settings(zm_core::Settings settings) override;
    zm_core::Future<std::uint64_t> system_memory_mb() override;
    zm_core::Future<zm_core::FileDialogOptions> java_picker_options() override;
    zm_core::Future<zm_core::FileDialogOptions> game_dir_picker_options() override;
    zm_core::Future<std::expected<std::string, zm_core::CommandError>> change_game_dir(
        std::string path, bool delete_old) override;
    zm_core::Future<std::expected<std::optional<std::string>, zm_core::CommandError>>
    reset_game_dir() override;
    zm_core::Future<zm_core::CommandResult> uninstall(zm_core::UninstallMode mode) override;
    zm_core::Future<zm_core::Unit> open_external_url(std::string url) override;
    zm_core::Future<zm_core::FolderResult> open_mods_folder(
        std::optional<std::string> folder) override;
    zm_core::Future<zm_core::FolderResult> open_launcher_logs() override;
    zm_core::Future<zm_core::FolderResult> open_game_logs() override;
    std::string launcher_version() override;
    zm_core::Future<std::optional<std::string>> installed_game_version() override;
    zm_core::Future<std::optional<zm_core::ChangelogResponse>> changelog_to_show() override;
    zm_core::Future<std::optional<zm_core::ChangelogResponse>> current_changelog() override;
    zm_core::Future<std::vector<zm_core::ChangelogSummaryDto>> list_changelogs() override;
    zm_core::Future<std::optional<zm_core::ChangelogResponse>> changelog_for_version(
        std::string version) override;
    zm_core::Future<std::vector<zm_core::NewsItem>> fetch_news() override;
    zm_core::Future<zm_core::FetchedImage> fetch_image(std::string url) override;
    zm_core::Future<std::optional<zm_core::SkinHead>> fetch_skin(
        std::string nickname, std::optional<std::string> skin_url) override;
    zm_core::Future<zm_core::ServerStatus> server_status() override;
    zm_core::Future<std::optional<std::string>> take_last_crash() override;
    zm_core::Future<zm_core::CommandResult> launch_game(zm_core::LaunchRequest request) override;
    zm_core::Future<std::vector<zm_core::AddonListItem>> list_addons() override;
    zm_core::Future<zm_core::CommandResult> install_addon(std::string slug) override;
    zm_core::Future<zm_core::CommandResult> remove_addon(std::string slug) override;
    zm_core::Future<std::expected<zm_core::MinecraftProfile, zm_core::CommandError>>
    sign_in_microsoft() override;
    void cancel_sign_in() override;
    zm_core::Future<std::optional<zm_core::CurrentAccount>> current_account() override;
    zm_core::Future<zm_core::Unit> logout(std::string player) override;

  private:
    // For operations without a future: it logs the call and queues nothing, so pending does not
    // count it.
    void record(int slot, std::string operation, std::vector<std::string> args = {});

    template <class T>
    zm_core::Future<T> pend(int slot, std::string operation, std::vector<std::string> args = {}) {
        zm_rt::Promise<T> promise;
        // Taken before the promise is moved into the queue, since the local one must not be used
        // afterwards.
        auto future = promise.future();
        std::lock_guard lock(mutex_);
        // The log entry and the promise are added under one lock, so a test that sees the call in
        // the log can complete it straight away.
        calls_.push_back(Call{slot, std::move(operation), std::move(args)});
        pending_[slot].emplace_back(std::move(promise));
        return future;
    }

    mutable std::mutex mutex_;  // guards calls_, pending_ and reconnect_
    std::vector<Call> calls_;
    // Queues by slot, oldest call at the front. std::any lets one map hold promises of different
    // result types, at the price that the type is checked only when complete runs; it also
    // requires the stored type to be copyable.
    std::map<int, std::deque<std::any>> pending_;
    zm_core::ReconnectStatus reconnect_;
    // Used without mutex_, so calls from several threads rely on the bus's own handling.
    zm_core::EventBus events_;
};

}  // namespace zm_test

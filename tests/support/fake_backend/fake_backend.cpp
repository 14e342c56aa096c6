/*
 * Answers launcher operations for interface tests by logging them under fixed slot numbers, 0 to
 * 36. An operation with a future goes through pend, which also queues a promise that the test
 * settles later with complete; one that answers at once goes through record, which only logs. A
 * test names an operation by its slot in calls_of, pending and complete, so renumbering one here
 * breaks the tests that use it. The log, the queues and the reconnect answer share one mutex.
 */
#include "zm_test/fake_backend.h"

namespace zm_test {

using namespace zm_core;

// Returns a copy made under the lock, so a test can walk it while other threads go on adding
// calls.
std::vector<FakeBackend::Call> FakeBackend::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Keeps the order of the calls and includes completed ones, since complete leaves the log alone.
std::vector<FakeBackend::Call> FakeBackend::calls_of(int slot) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> found;
    for (const auto& call : calls_) {
        if (call.slot == slot) found.push_back(call);
    }
    return found;
}

// Empties the log only. Futures already handed out stay pending, so pending can be above zero
// while calls is empty.
void FakeBackend::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::size_t FakeBackend::pending(int slot) const {
    std::lock_guard lock(mutex_);
    // find adds no entry, as operator[] would, so a slot that was never called simply counts 0. So
    // does a slot that only records.
    auto it = pending_.find(slot);
    return it == pending_.end() ? 0 : it->second.size();
}

// Seen by the next reconnect_status call; no event is sent to subscribers.
void FakeBackend::set_reconnect_status(ReconnectStatus status) {
    std::lock_guard lock(mutex_);
    reconnect_ = status;
}

// Takes the mutex itself, and the mutex is not recursive, so a caller must not hold it.
void FakeBackend::record(int slot, std::string operation, std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{slot, std::move(operation), std::move(args)});
}

Future<StartupOutcome> FakeBackend::run_startup() {
    return pend<StartupOutcome>(0, "run_startup");
}

// The receiver comes from the same bus that push_event publishes to, so a test should get it
// before it pushes.
EventReceiver FakeBackend::subscribe_events() {
    record(1, "subscribe_events");
    return events_.subscribe();
}

ReconnectStatus FakeBackend::reconnect_status() {
    // record has to finish before the lock below is taken, because it locks the same mutex.
    record(2, "reconnect_status");
    std::lock_guard lock(mutex_);
    return reconnect_;
}

void FakeBackend::set_window_state(WindowState state) {
    // The enum is logged as its number, so a state of value 2 appears as "2".
    record(3, "set_window_state", {std::to_string(static_cast<int>(state))});
}

void FakeBackend::acknowledge_alert(std::uint64_t id) {
    record(4, "acknowledge_alert", {std::to_string(id)});
}

// Logs the reason by name, unlike set_window_state and uninstall, which log a number. The future
// waits for complete(5, Unit{}).
Future<Unit> FakeBackend::shutdown(ShutdownReason reason) {
    return pend<Unit>(5, "shutdown", {shutdown_reason_name(reason)});
}

Future<Settings> FakeBackend::get_settings() {
    return pend<Settings>(6, "get_settings");
}

// The log has only these four values, as args 0 to 3, with the memory in decimal; the settings
// object itself is not kept.
Future<CommandResult> FakeBackend::save_settings(Settings settings) {
    // The name first; then the game folder, the memory and the java path.
    return pend<CommandResult>(
        7, "save_settings",
        {settings.username, settings.game_dir, std::to_string(settings.ram), settings.java_path});
}

Future<std::uint64_t> FakeBackend::system_memory_mb() {
    return pend<std::uint64_t>(8, "system_memory_mb");
}

Future<FileDialogOptions> FakeBackend::java_picker_options() {
    return pend<FileDialogOptions>(9, "java_picker_options");
}

Future<FileDialogOptions> FakeBackend::game_dir_picker_options() {
    return pend<FileDialogOptions>(10, "game_dir_picker_options");
}

// args[1] is the text "true" or "false". The test picks success or failure by the side of the
// std::expected it completes slot 11 with.
Future<std::expected<std::string, CommandError>> FakeBackend::change_game_dir(std::string path,
                                                                              bool delete_old) {
    return pend<std::expected<std::string, CommandError>>(
        11, "change_game_dir", {std::move(path), delete_old ? "true" : "false"});
}

// Success may carry no path at all, so complete needs the full std::expected around the optional,
// not a bare string.
Future<std::expected<std::optional<std::string>, zm_core::CommandError>>
FakeBackend::reset_game_dir() {
    return pend<std::expected<std::optional<std::string>, zm_core::CommandError>>(12,
                                                                                  "reset_game_dir");
}

Future<CommandResult> FakeBackend::uninstall(UninstallMode mode) {
    return pend<CommandResult>(13, "uninstall", {std::to_string(static_cast<int>(mode))});
}

Future<Unit> FakeBackend::open_external_url(std::string url) {
    return pend<Unit>(14, "open_external_url", {url});
}

// A missing folder is logged as "", so the log cannot tell it from an empty one.
Future<FolderResult> FakeBackend::open_mods_folder(std::optional<std::string> folder) {
    return pend<FolderResult>(15, "open_mods_folder", {folder.value_or("")});
}

Future<FolderResult> FakeBackend::open_launcher_logs() {
    return pend<FolderResult>(16, "open_launcher_logs");
}

Future<FolderResult> FakeBackend::open_game_logs() {
    return pend<FolderResult>(17, "open_game_logs");
}

// A fixed answer with no setter; fake_backend_test.cpp compares it literally.
std::string FakeBackend::launcher_version() {
    record(18, "launcher_version");
    return "2.0.0";
}

Future<std::optional<std::string>> FakeBackend::installed_game_version() {
    return pend<std::optional<std::string>>(19, "installed_game_version");
}

Future<std::optional<ChangelogResponse>> FakeBackend::changelog_to_show() {
    return pend<std::optional<ChangelogResponse>>(20, "changelog_to_show");
}

Future<std::optional<ChangelogResponse>> FakeBackend::current_changelog() {
    return pend<std::optional<ChangelogResponse>>(21, "current_changelog");
}

Future<std::vector<ChangelogSummaryDto>> FakeBackend::list_changelogs() {
    return pend<std::vector<ChangelogSummaryDto>>(22, "list_changelogs");
}

Future<std::optional<ChangelogResponse>> FakeBackend::changelog_for_version(std::string version) {
    return pend<std::optional<ChangelogResponse>>(23, "changelog_for_version", {version});
}

Future<std::vector<NewsItem>> FakeBackend::fetch_news() {
    return pend<std::vector<NewsItem>>(24, "fetch_news");
}

Future<FetchedImage> FakeBackend::fetch_image(std::string url) {
    return pend<FetchedImage>(25, "fetch_image", {url});
}

// Both args are present in the log even without a skin address; the second is then "".
Future<std::optional<SkinHead>> FakeBackend::fetch_skin(std::string nickname,
                                                        std::optional<std::string> skin_url) {
    return pend<std::optional<SkinHead>>(26, "fetch_skin", {nickname, skin_url.value_or("")});
}

Future<ServerStatus> FakeBackend::server_status() {
    return pend<ServerStatus>(27, "server_status");
}

Future<std::optional<std::string>> FakeBackend::take_last_crash() {
    return pend<std::optional<std::string>>(28, "take_last_crash");
}

// Only the user name and the memory are logged, as args 0 and 1.
Future<CommandResult> FakeBackend::launch_game(LaunchRequest request) {
    return pend<CommandResult>(29, "launch_game", {request.username, std::to_string(request.ram)});
}

Future<std::vector<AddonListItem>> FakeBackend::list_addons() {
    return pend<std::vector<AddonListItem>>(30, "list_addons");
}

Future<CommandResult> FakeBackend::install_addon(std::string slug) {
    return pend<CommandResult>(31, "install_addon", {slug});
}

Future<CommandResult> FakeBackend::remove_addon(std::string slug) {
    return pend<CommandResult>(32, "remove_addon", {slug});
}

// A failed sign-in is played by completing slot 33 with the error side of the std::expected.
Future<std::expected<MinecraftProfile, CommandError>> FakeBackend::sign_in_microsoft() {
    return pend<std::expected<MinecraftProfile, CommandError>>(33, "sign_in_microsoft");
}

// Only logs the call. A pending sign_in_microsoft stays pending until the test completes slot 33
// itself.
void FakeBackend::cancel_sign_in() {
    record(34, "cancel_sign_in");
}

Future<std::optional<CurrentAccount>> FakeBackend::current_account() {
    return pend<std::optional<CurrentAccount>>(35, "current_account");
}

Future<Unit> FakeBackend::logout(std::string player) {
    return pend<Unit>(36, "logout", {player});
}

}  // namespace zm_test

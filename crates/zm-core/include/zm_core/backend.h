/*
 * Defines the contract through which the user interface asks the core for work. Operations with a
 * plain return type answer directly, while a Future delivers its value later. Failures travel
 * inside the delivered value, as a CommandError in an expected or as a flag or kind in a result
 * record, so a finished Future does not mean that the command succeeded. What the core reports
 * unasked comes through the receiver from subscribe_events.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zm_core/command_error.h"
#include "zm_core/events.h"
#include "zm_core/types.h"
#include "zm_rt/future.h"

namespace zm_core {

template <class T>
using Future = zm_rt::Future<T>;

// "Nothing" as the value of a completed command.
using Unit = std::monostate;

using CommandResult = std::expected<void, CommandError>;

// The one doorway between the user interface and the core: 37 operations in a
// fixed order (the slot numbers). Operations that return a Future run as a task
// on the core runtime; dropping the future detaches the task.
class LauncherBackend {
  public:
    virtual ~LauncherBackend() = default;

    // A failed start still completes the future: the outcome then has kind Failed and its text in
    // message, so branch on kind before reading the other fields.
    virtual Future<StartupOutcome> run_startup() = 0;                    // 0
    // The receiver can be moved but not copied, so each consumer needs its own subscription.
    virtual EventReceiver subscribe_events() = 0;                        // 1
    virtual ReconnectStatus reconnect_status() = 0;                      // 2
    virtual void set_window_state(WindowState state) = 0;                // 3
    virtual void acknowledge_alert(std::uint64_t id) = 0;                // 4
    virtual Future<Unit> shutdown(ShutdownReason reason) = 0;            // 5
    virtual Future<Settings> get_settings() = 0;                         // 6
    virtual Future<CommandResult> save_settings(Settings settings) = 0;  // 7
    virtual Future<std::uint64_t> system_memory_mb() = 0;                // 8
    virtual Future<FileDialogOptions> java_picker_options() = 0;         // 9
    virtual Future<FileDialogOptions> game_dir_picker_options() = 0;     // 10
    virtual Future<std::expected<std::string, CommandError>> change_game_dir(
        std::string path,
        bool delete_old) = 0;  // 11
    // Yields the custom folder that was in force; a failed write changes nothing.
    virtual Future<std::expected<std::optional<std::string>, CommandError>>
    reset_game_dir() = 0;                                                                  // 12
    virtual Future<CommandResult> uninstall(UninstallMode mode) = 0;                       // 13
    virtual Future<Unit> open_external_url(std::string url) = 0;                           // 14
    virtual Future<FolderResult> open_mods_folder(std::optional<std::string> folder) = 0;  // 15
    virtual Future<FolderResult> open_launcher_logs() = 0;                                 // 16
    virtual Future<FolderResult> open_game_logs() = 0;                                     // 17
    virtual std::string launcher_version() = 0;                                            // 18
    virtual Future<std::optional<std::string>> installed_game_version() = 0;               // 19
    virtual Future<std::optional<ChangelogResponse>> changelog_to_show() = 0;              // 20
    virtual Future<std::optional<ChangelogResponse>> current_changelog() = 0;              // 21
    // Summaries leave out the content text; changelog_for_version returns the record that has it.
    virtual Future<std::vector<ChangelogSummaryDto>> list_changelogs() = 0;                // 22
    virtual Future<std::optional<ChangelogResponse>> changelog_for_version(
        std::string version) = 0;                                   // 23
    virtual Future<std::vector<NewsItem>> fetch_news() = 0;         // 24
    // bytes is a null pointer when format is None, so test the format before dereferencing it.
    virtual Future<FetchedImage> fetch_image(std::string url) = 0;  // 25
    virtual Future<std::optional<SkinHead>> fetch_skin(
        std::string nickname,
        std::optional<std::string> skin_url) = 0;                                           // 26
    virtual Future<ServerStatus> server_status() = 0;                                       // 27
    virtual Future<std::optional<std::string>> take_last_crash() = 0;                       // 28
    virtual Future<CommandResult> launch_game(LaunchRequest request) = 0;                   // 29
    // There is no error value here: when the signed list is out of reach, items come from the
    // local record with local_only set.
    virtual Future<std::vector<AddonListItem>> list_addons() = 0;                           // 30
    // The future carries just the final result; percent and speed arrive separately as
    // AddonProgress events with the same slug, so subscribe before calling to follow the whole
    // install.
    virtual Future<CommandResult> install_addon(std::string slug) = 0;                      // 31
    virtual Future<CommandResult> remove_addon(std::string slug) = 0;                       // 32
    virtual Future<std::expected<MinecraftProfile, CommandError>> sign_in_microsoft() = 0;  // 33
    // Gives no result of its own, so the end of a sign-in is read from the future of
    // sign_in_microsoft.
    virtual void cancel_sign_in() = 0;                                                      // 34
    virtual Future<std::optional<CurrentAccount>> current_account() = 0;                    // 35
    virtual Future<Unit> logout(std::string player) = 0;                                    // 36
};

}  // namespace zm_core

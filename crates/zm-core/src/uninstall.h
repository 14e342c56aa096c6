#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_state.h"
#include "event_service.h"
#include "settings_service.h"
#include "zm_core/command_error.h"
#include "zm_core/types.h"
#include "zm_paths/sys_error.h"
#include "zm_rt/asio.h"

// Removal of the launcher's data, then the quit. The launcher directory can only
// go once this process has exited, so a detached shell job removes it.
namespace zm_core {

inline constexpr const char* kDeferredDeleteShell = "/bin/sh";
inline constexpr std::chrono::milliseconds kQuitAfterUninstallDelay{900};

// "keep-settings" or "all".
const char* uninstall_mode_name(UninstallMode mode);

// The account store, kept when the player's data is kept, with the copies of
// an unreadable store that a save set aside.
inline constexpr const char* kAccountStoreFile = ".microsoft_auth.json";
inline bool is_account_store_file(std::string_view name) {
    const std::string_view store = kAccountStoreFile;
    return name == store || name.starts_with(std::string(store) + ".unreadable-");
}

// Removes `path` recursively when its status can be read (links followed; a link
// itself is removed, never what it points to) and records `label` on success. A
// missing path is skipped silently; a failed removal is logged and gives false.
// Blocking.
bool remove_uninstall_target(const std::filesystem::path& path, std::string_view label,
                             std::vector<std::string>& removed);

// The one-line /bin/sh job: waits for `pid` to go (at most 60 checks 0.5 s apart),
// removes `targets`, then removes `log` when none of them is left.
std::string deferred_delete_script(std::uint32_t pid,
                                   const std::vector<std::filesystem::path>& targets,
                                   const std::filesystem::path& log);

// Writes the diagnostic log to `temp_dir` and starts the deferred-delete job,
// detached. Returns the diagnostic log's path, or why the job could not start.
std::expected<std::filesystem::path, zm_paths::SysError> schedule_detached_delete(
    std::uint32_t pid, const std::vector<std::filesystem::path>& targets,
    const std::filesystem::path& temp_dir, const std::string& shell = kDeferredDeleteShell);

// Waits `delay`, then asks the interface to quit.
zm_rt::Awaitable<void> quit_after_uninstall_task(
    std::shared_ptr<EventService> events,
    std::chrono::milliseconds delay = kQuitAfterUninstallDelay);

// What tests replace: the process the job waits for (this one when unset), the
// shell that runs it and the delay before the quit.
struct UninstallSeams {
    std::optional<std::uint32_t> wait_pid;
    std::string shell = kDeferredDeleteShell;
    std::chrono::milliseconds quit_delay = kQuitAfterUninstallDelay;
};

// Removes the data directory (keeping the account store with KeepSettings) and
// what the launcher put in a valid custom game folder at once; with All,
// schedules the launcher directory's removal after exit. Then the quit follows.
// Anything that could not be removed fails the operation with its paths, and
// then neither the quit nor the deferred removal happens.
zm_rt::Awaitable<std::expected<void, CommandError>> uninstall_task(
    std::shared_ptr<const CoreState> core, std::shared_ptr<const SettingsService> settings,
    std::shared_ptr<EventService> events, UninstallMode mode, UninstallSeams seams = {});

}  // namespace zm_core

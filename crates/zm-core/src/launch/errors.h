#pragma once

#include <optional>
#include <string>

#include "zm_core/command_error.h"
#include "zm_game/error.h"
#include "zm_paths/fs_error.h"
#include "zm_sync/error.h"

// How the failures of a launch reach the user: kind, log message, display text.
namespace zm_core::launch {

// Disk full, no access, a missing file (with its path), or any other failure.
CommandErrorKind fs_error_kind(const zm_paths::FsError& error);

// The user's text for the first three of fs_error_kind; nothing for the rest.
std::optional<std::string> fs_error_user_text(const zm_paths::FsError& error);

// A file-system failure: the user reads fs_error_user_text (else the error's own
// text), the log keeps the error's full text.
CommandError fs_command_error(const zm_paths::FsError& error);

CommandError game_error_to_command_error(const zm_game::GameError& error);

// For a run that did not end by cancellation (the caller takes that out first).
CommandError sync_error_to_command_error(const zm_sync::SyncError& error);

}  // namespace zm_core::launch

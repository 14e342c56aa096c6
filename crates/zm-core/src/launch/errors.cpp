/*
 * Turns the errors of a launch into a CommandError: a kind, a log message and a text for the user.
 * The game and sync converters each visit the error's variant and pick a kind by the alternative
 * held. File-system failures from both go through fs_command_error, so the same errno gives the
 * same kind and text wherever it arose. Alternatives without a handler of their own become
 * Internal.
 */
#include "launch/errors.h"

#include <fmt/format.h>

#include "zm_paths/text.h"

namespace zm_core::launch {

namespace {

// Joins lambdas into one visitor. A lambda naming the exact type wins over the generic `const
// auto&` one, so a new variant alternative compiles without a handler and lands in the generic
// case.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Gateway answers such as 503 count as an unreachable API, while 404 or 500 do not. Each reason
// other than Http gives true, and sync_error_to_command_error relies on that.
bool is_unreachable_api(const zm_net::api::ApiError& error) {
    if (const auto* http = std::get_if<zm_net::api::ApiError::Http>(&error.reason)) {
        return http->status == 502 || http->status == 503 || http->status == 504;
    }
    return true;  // a time-out or a network failure
}

}  // namespace

// The errno names tested here are repeated in fs_error_user_text; change both together, or the
// kind and the text shown will disagree.
CommandErrorKind fs_error_kind(const zm_paths::FsError& error) {
    const auto code = zm_paths::errno_code(error.source());
    if (code == "ENOSPC") return CommandErrorKind::of(CommandErrorCode::DiskFull);
    if (code == "EACCES" || code == "EPERM")
        return CommandErrorKind::of(CommandErrorCode::AccessDenied);
    if (code == "ENOENT") {
        return CommandErrorKind{
            CommandErrorKind::FileNotFound{zm_paths::path_display(error.path())}};
    }
    return CommandErrorKind::of(CommandErrorCode::Internal);
}

std::optional<std::string> fs_error_user_text(const zm_paths::FsError& error) {
    const auto code = zm_paths::errno_code(error.source());
    if (code == "ENOSPC") return "Недостаточно места на диске";
    if (code == "EACCES" || code == "EPERM") {
        return "Нет доступа к файлу. Попробуйте запустить от администратора";
    }
    if (code == "ENOENT")
        return fmt::format("Файл не найден: {}", zm_paths::path_display(error.path()));
    return std::nullopt;
}

// With ENOSPC the kind is DiskFull and the user reads the disk space text, while the message keeps
// the error's own wording. For an unlisted code both texts are that wording.
CommandError fs_command_error(const zm_paths::FsError& error) {
    std::string message = error.display();
    std::string display = fs_error_user_text(error).value_or(message);
    return CommandError{std::move(message), std::move(display), fs_error_kind(error)};
}

CommandError game_error_to_command_error(const zm_game::GameError& error) {
    using zm_game::GameError;
    return std::visit(
        Overloaded{
            [&](const GameError::AlreadyRunning&) {
                return CommandError::make(CommandErrorCode::GameAlreadyRunning, error.display());
            },
            [&](const GameError::DangerousJvmArg&) {
                return CommandError::make(CommandErrorCode::UnsafeArgument, error.display());
            },
            [](const zm_paths::FsError& fs) { return fs_command_error(fs); },
            [&](const auto&) {
                return CommandError::make(CommandErrorCode::Internal, error.display());
            },
        },
        error.reason);
}

CommandError sync_error_to_command_error(const zm_sync::SyncError& error) {
    using zm_sync::SyncError;
    // Captures `error` by reference, which is sound because the visit finishes before this
    // function returns.
    const auto with = [&](CommandErrorCode code) {
        return CommandError::make(code, error.display());
    };
    return std::visit(
        Overloaded{
            [&](const zm_security::SecurityError&) { return with(CommandErrorCode::Integrity); },
            [&](const zm_net::api::ApiError& api) {
                if (is_unreachable_api(api)) return with(CommandErrorCode::Network);
                // Cannot throw: is_unreachable_api returned false, which happens only when the
                // reason is Http.
                const auto& http = std::get<zm_net::api::ApiError::Http>(api.reason);
                auto kind = CommandErrorKind::of(CommandErrorCode::HttpStatus);
                // The status travels with the kind: 404 arrives as HttpStatus carrying 404,
                // whereas 503 has already left as Network.
                kind.http_status = http.status;
                return CommandError::make(std::move(kind), error.display());
            },
            [&](const zm_net::secure::SecureDownloadError&) {
                return with(CommandErrorCode::VerifiedDownload);
            },
            [&](const zm_security::ArchivePathError&) {
                return with(CommandErrorCode::ArchivePath);
            },
            [](const zm_paths::FsError& fs) { return fs_command_error(fs); },
            [&](const SyncError::LibraryNotInManifest&) {
                return with(CommandErrorCode::Integrity);
            },
            [&](const SyncError::NativeNotInManifest&) {
                return with(CommandErrorCode::Integrity);
            },
            [&](const SyncError::ClientNotInManifest&) {
                return with(CommandErrorCode::Integrity);
            },
            // Plain downloads, assets, extraction, anything else, and a
            // cancellation that reached here after all.
            [&](const auto&) { return with(CommandErrorCode::Internal); },
        },
        error.reason);
}

}  // namespace zm_core::launch

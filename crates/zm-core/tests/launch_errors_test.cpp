/*
 * Fixes how errors of the game and sync layers turn into a CommandError, which carries a kind, a
 * message and a display text. The tables pair a source error with the kind expected of it. The
 * message is compared with the source error's own text throughout, while the display text may be
 * replaced by a friendlier one for some file-system errors. Those errors can arrive through either
 * layer, so both conversions are held to the same result.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "launch/errors.h"

namespace zm_core::launch {
namespace {

using zm_game::GameError;
using zm_sync::SyncError;

// Operation and path are fixed so that errno alone decides the outcome. The path turns up again in
// the not-found text and kind.
zm_paths::FsError fs_error(int number) {
    return zm_paths::FsError("write", "/data/game/mods/a.jar",
                             zm_paths::SysError::from_errno(number));
}

// Fits the kinds named by a plain code. The not-found kind carries a path and is examined through
// its variant instead.
bool has_code(const CommandError& error, CommandErrorCode code) {
    return error.kind.is(code);
}

TEST(LaunchErrorsTest, FileSystemRule) {
    struct Case {
        int number;
        std::optional<CommandErrorCode> code;  // nothing: the not-found kind
        std::string display;                   // empty: the error's own text
    };
    // A full disk and denied access get a user text and a code of their own, with EACCES and EPERM
    // treated alike. ENOENT becomes FileNotFound, while EBUSY and EIO stay Internal and show the
    // error's own text.
    const std::vector<Case> cases = {
        {ENOSPC, CommandErrorCode::DiskFull, "Недостаточно места на диске"},
        {EACCES, CommandErrorCode::AccessDenied,
         "Нет доступа к файлу. Попробуйте запустить от администратора"},
        {EPERM, CommandErrorCode::AccessDenied,
         "Нет доступа к файлу. Попробуйте запустить от администратора"},
        {ENOENT, std::nullopt, "Файл не найден: /data/game/mods/a.jar"},
        {EBUSY, CommandErrorCode::Internal, ""},
        {EIO, CommandErrorCode::Internal, ""},
    };
    for (const auto& c : cases) {
        const auto fs = fs_error(c.number);
        // Wraps the same file-system error once as a GameError and once as a SyncError, so a
        // difference between the two conversions fails here.
        for (const auto& error : {game_error_to_command_error(GameError{fs}),
                                  sync_error_to_command_error(SyncError{fs})}) {
            // The message keeps the original error text even where the display text is replaced.
            EXPECT_EQ(error.message, fs.display());
            EXPECT_EQ(error.display, c.display.empty() ? fs.display() : c.display);
            if (c.code) {
                EXPECT_TRUE(has_code(error, *c.code)) << fs.display();
            } else {
                const auto* missing =
                    std::get_if<CommandErrorKind::FileNotFound>(&error.kind.value);
                // An assertion and not an expectation, because the next line dereferences the
                // pointer.
                ASSERT_NE(missing, nullptr);
                EXPECT_EQ(missing->path, "/data/game/mods/a.jar");
            }
        }
        // The helper returns a text for exactly the rows with a display of their own: ENOSPC,
        // EACCES, EPERM and ENOENT, but not EBUSY or EIO.
        EXPECT_EQ(fs_error_user_text(fs).has_value(), !c.display.empty());
    }
}

TEST(LaunchErrorsTest, GameErrorKinds) {
    // Only a game already running and a dangerous JVM argument have their own codes. The other
    // kinds listed become Internal and can be told apart only by their text.
    const std::vector<std::pair<GameError, CommandErrorCode>> cases = {
        {GameError{GameError::AlreadyRunning{}}, CommandErrorCode::GameAlreadyRunning},
        {GameError{GameError::DangerousJvmArg{"-javaagent:x"}}, CommandErrorCode::UnsafeArgument},
        {GameError{GameError::JavaNotFound{"/j"}}, CommandErrorCode::Internal},
        {GameError{GameError::LibrariesNotFound{"/l"}}, CommandErrorCode::Internal},
        {GameError{GameError::ClientJarNotFound{"/c"}}, CommandErrorCode::Internal},
        {GameError{GameError::MissingPlaceholder{"x"}}, CommandErrorCode::Internal},
        {GameError{GameError::NoOsVariant{}}, CommandErrorCode::Internal},
        {GameError{GameError::SpawnFailed{"e"}}, CommandErrorCode::Internal},
    };
    for (const auto& [game, code] : cases) {
        const auto error = game_error_to_command_error(game);
        EXPECT_TRUE(has_code(error, code)) << game.display();
        EXPECT_EQ(error.message, game.display());
        EXPECT_EQ(error.display, game.display());
    }
    // The loop compares display() with itself, so a change of wording would go unnoticed there.
    // This spells out one text in full.
    EXPECT_EQ(game_error_to_command_error(GameError{GameError::NoOsVariant{}}).display,
              "В подписанной команде запуска нет варианта для этой ОС");
}

TEST(LaunchErrorsTest, SyncErrorKinds) {
    using zm_net::api::ApiError;
    // Varies the status alone; the other members stay empty.
    const auto http = [](std::uint16_t status) {
        return SyncError{ApiError{ApiError::Http{status, "", std::nullopt}}};
    };
    struct Case {
        SyncError error;
        CommandErrorCode code;
        // Zero means that the kind carries no HTTP status, which holds for each row that doesn't
        // give one.
        std::uint16_t status = 0;
    };
    // Statuses 502, 503 and 504 count as network trouble, like a timeout, and their number is
    // dropped. 404 and 500 become HttpStatus and keep it. A library, native or client absent from
    // the manifest is an Integrity error, the same as an unsigned manifest.
    const std::vector<Case> cases = {
        {SyncError{zm_security::SecurityError::manifest_unsigned()}, CommandErrorCode::Integrity},
        {SyncError{ApiError{ApiError::Timeout{5000}}}, CommandErrorCode::Network},
        {SyncError{ApiError{ApiError::Network{"fetch failed"}}}, CommandErrorCode::Network},
        {http(502), CommandErrorCode::Network},
        {http(503), CommandErrorCode::Network},
        {http(504), CommandErrorCode::Network},
        {http(404), CommandErrorCode::HttpStatus, 404},
        {http(500), CommandErrorCode::HttpStatus, 500},
        {SyncError{zm_net::secure::SecureDownloadError{
             zm_net::secure::SecureDownloadError::VerifyFailed{"x"}}},
         CommandErrorCode::VerifiedDownload},
        {SyncError{
             zm_net::download::DownloadError{zm_net::download::DownloadError::Exhausted{"u", 3}}},
         CommandErrorCode::Internal},
        {SyncError{zm_security::ArchivePathError::unsafe_file_name("../x")},
         CommandErrorCode::ArchivePath},
        {SyncError{SyncError::LibraryNotInManifest{"l"}}, CommandErrorCode::Integrity},
        {SyncError{SyncError::NativeNotInManifest{"n"}}, CommandErrorCode::Integrity},
        {SyncError{SyncError::ClientNotInManifest{}}, CommandErrorCode::Integrity},
        {SyncError{SyncError::AssetsFailed{2}}, CommandErrorCode::Internal},
        {SyncError{SyncError::ExtractFailed{"a.zip", "bad"}}, CommandErrorCode::Internal},
        {SyncError::other("x"), CommandErrorCode::Internal},
        {SyncError::cancelled(), CommandErrorCode::Internal},
    };
    for (const auto& c : cases) {
        const auto error = sync_error_to_command_error(c.error);
        EXPECT_TRUE(has_code(error, c.code)) << c.error.display();
        // Checked for every row, so a 503 that became Network but still carried its number would
        // fail.
        EXPECT_EQ(error.kind.http_status, c.status) << c.error.display();
        EXPECT_EQ(error.message, c.error.display());
    }
}

}  // namespace
}  // namespace zm_core::launch

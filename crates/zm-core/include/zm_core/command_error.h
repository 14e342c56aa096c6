#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace zm_core {

// What a failing command reports; values 2 to 6 are never produced.
enum class CommandErrorCode : std::uint8_t {
    DiskFull = 0,
    AccessDenied = 1,
    Network = 7,
    HttpStatus = 8,
    Integrity = 9,
    VerifiedDownload = 10,
    UnsafeArgument = 11,
    ArchivePath = 12,
    InvalidInput = 13,
    GameAlreadyRunning = 14,
    SignInFailed = 15,
    Cancelled = 16,
    Internal = 17,
};

// The kind of a CommandError: a numbered kind (HttpStatus carries its status)
// or FileNotFound with the failing path.
struct CommandErrorKind {
    struct FileNotFound {
        std::string path;
    };
    std::variant<CommandErrorCode, FileNotFound> value = CommandErrorCode::Internal;
    std::uint16_t http_status = 0;  // for HttpStatus

    static CommandErrorKind of(CommandErrorCode code) { return CommandErrorKind{code, 0}; }
    bool is(CommandErrorCode code) const {
        const auto* c = std::get_if<CommandErrorCode>(&value);
        return c != nullptr && *c == code;
    }
};

struct CommandError {
    std::string message;  // technical, for logs
    std::string display;  // what the user sees
    CommandErrorKind kind;

    // display = message, or "Неизвестная ошибка" when the message is empty.
    static CommandError make(CommandErrorKind kind, std::string message);
    static CommandError make(CommandErrorCode code, std::string message) {
        return make(CommandErrorKind::of(code), std::move(message));
    }
    static CommandError internal() { return make(CommandErrorCode::Internal, "Internal error"); }
    static CommandError cancelled() { return make(CommandErrorCode::Cancelled, "Cancelled"); }
};

}  // namespace zm_core

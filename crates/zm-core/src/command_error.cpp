/*
 * Builds a command error, copying the message for display before it is moved, or using a fixed
 * text when empty.
 */
#include "zm_core/command_error.h"

#include "texts.h"

namespace zm_core {

CommandError CommandError::make(CommandErrorKind kind, std::string message) {
    std::string display = message.empty() ? std::string(texts::kUnknownError) : message;
    return CommandError{std::move(message), std::move(display), std::move(kind)};
}

}  // namespace zm_core

#include "zm_core/command_error.h"

namespace zm_core {

CommandError CommandError::make(CommandErrorKind kind, std::string message) {
    std::string display = message.empty() ? std::string("Неизвестная ошибка") : message;
    return CommandError{std::move(message), std::move(display), std::move(kind)};
}

}  // namespace zm_core

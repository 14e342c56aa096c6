#include "zm_game/error.h"

#include <fmt/format.h>

namespace zm_game {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
}  // namespace

std::string GameError::display() const {
    return std::visit(
        Overloaded{
            [](const AlreadyRunning&) { return std::string("Игра уже запущена"); },
            [](const JavaNotFound& e) { return fmt::format("Java не найдена: {}", e.path); },
            [](const LibrariesNotFound& e) {
                return fmt::format("Libraries directory not found: {}", e.path);
            },
            [](const ClientJarNotFound& e) {
                return fmt::format("Client jar not found: {}", e.path);
            },
            [](const MissingPlaceholder& e) {
                return fmt::format("Missing placeholder value: {}", e.name);
            },
            [](const DangerousJvmArg& e) {
                return fmt::format("Отклонён потенциально опасный аргумент JVM: {}", e.argument);
            },
            [](const NoOsVariant&) {
                return std::string("В подписанной команде запуска нет варианта для этой ОС");
            },
            [](const SpawnFailed& e) { return fmt::format("Failed to start: {}", e.reason); },
            [](const zm_paths::FsError& e) { return e.display(); },
        },
        reason);
}

}  // namespace zm_game

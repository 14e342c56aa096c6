#include "zm_game/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using zm_game::GameError;

TEST(GameError, DisplayTexts) {
    const std::vector<std::pair<GameError, std::string>> cases = {
        {GameError{GameError::AlreadyRunning{}}, "Игра уже запущена"},
        {GameError{GameError::JavaNotFound{"/j/bin/java"}}, "Java не найдена: /j/bin/java"},
        {GameError{GameError::LibrariesNotFound{"/d/libraries"}},
         "Libraries directory not found: /d/libraries"},
        {GameError{GameError::ClientJarNotFound{"/d/client/client.jar"}},
         "Client jar not found: /d/client/client.jar"},
        {GameError{GameError::MissingPlaceholder{"abc"}}, "Missing placeholder value: abc"},
        {GameError{GameError::DangerousJvmArg{"-javaagent:x.jar"}},
         "Отклонён потенциально опасный аргумент JVM: -javaagent:x.jar"},
        {GameError{GameError::NoOsVariant{}},
         "В подписанной команде запуска нет варианта для этой ОС"},
        {GameError{GameError::SpawnFailed{"boom"}}, "Failed to start: boom"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);

    const zm_paths::FsError fs("scandir", "/d/libraries/a", zm_paths::SysError::from_errno(EACCES));
    EXPECT_EQ(GameError{fs}.display(), fs.display());
}

}  // namespace

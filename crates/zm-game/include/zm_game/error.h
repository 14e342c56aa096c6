#pragma once

#include <string>
#include <variant>

#include "zm_paths/fs_error.h"

namespace zm_game {

// Why a game could not be started; display() is the text the user reads.
struct GameError {
    struct AlreadyRunning {};
    struct JavaNotFound {
        std::string path;
    };
    struct LibrariesNotFound {
        std::string path;
    };
    struct ClientJarNotFound {
        std::string path;
    };
    struct MissingPlaceholder {
        std::string name;
    };
    struct DangerousJvmArg {
        std::string argument;
    };
    struct NoOsVariant {};
    struct SpawnFailed {
        std::string reason;
    };

    std::variant<AlreadyRunning, JavaNotFound, LibrariesNotFound, ClientJarNotFound,
                 MissingPlaceholder, DangerousJvmArg, NoOsVariant, SpawnFailed, zm_paths::FsError>
        reason;

    std::string display() const;
};

}  // namespace zm_game

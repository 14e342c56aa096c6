#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zm_paths/sys_error.h"

namespace zm_platform {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// How to start a child process. Standard streams default to the null device;
// the child inherits no other descriptor of the launcher.
struct ChildSpec {
    std::string program;  // searched in PATH when it holds no "/"
    std::vector<std::string> args;
    // When set, the child's whole environment (a later pair with the same name wins).
    std::optional<EnvPairs> env;
    bool new_process_group = false;
    // When set, the child starts in this directory; one that cannot be entered
    // fails the start.
    std::optional<std::string> working_dir;
    int stdout_fd = -1;  // -1: null device
    int stderr_fd = -1;  // -1: null device
};

// Starts the child; signals the launcher ignores or handles start at their defaults.
std::expected<pid_t, zm_paths::SysError> spawn_child(const ChildSpec& spec);

// A pipe whose two ends are closed on exec: {read end, write end}.
std::expected<std::pair<int, int>, zm_paths::SysError> make_cloexec_pipe();

// Everything a descriptor yields until its end (or an error).
std::string read_all_fd(int fd);

// Waits for the child to end; its wait status as waitpid reports it.
std::expected<int, zm_paths::SysError> wait_child(pid_t pid);

}  // namespace zm_platform

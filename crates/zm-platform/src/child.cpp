#include "zm_platform/child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>

extern char** environ;

namespace zm_platform {

namespace {

// Owns the C-string views posix_spawn needs.
struct CStrings {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    void finish() {
        for (auto& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

}  // namespace

std::expected<pid_t, zm_paths::SysError> spawn_child(const ChildSpec& spec) {
    CStrings argv;
    argv.storage.push_back(spec.program);
    argv.storage.insert(argv.storage.end(), spec.args.begin(), spec.args.end());
    argv.finish();

    CStrings envp;
    if (spec.env) {
        std::map<std::string, std::string> merged;
        for (const auto& [name, value] : *spec.env) merged[name] = value;
        for (const auto& [name, value] : merged) envp.storage.push_back(name + "=" + value);
        envp.finish();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (spec.stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, spec.stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (spec.stderr_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, spec.stderr_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    if (spec.working_dir) {
        posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());
    }
    // The child gets its three standard streams and nothing else: a socket or
    // file some library opened without close-on-exec must not outlive the
    // launcher inside the game.
#ifdef __linux__
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef __APPLE__
    // Everything the file actions above do not name is closed in the child.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    if (spec.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);

    pid_t pid = 0;
    char** env = spec.env ? envp.pointers.data() : environ;
    const int rc =
        posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.pointers.data(), env);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected(zm_paths::SysError::from_errno(rc));
    return pid;
}

std::expected<std::pair<int, int>, zm_paths::SysError> make_cloexec_pipe() {
    int fds[2];
#ifdef __linux__
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(zm_paths::SysError::last());
#else
    // macOS has no pipe2; our own spawns close every descriptor they do not name,
    // so the moment before the flag is set cannot leak into them.
    if (::pipe(fds) != 0) return std::unexpected(zm_paths::SysError::last());
    for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
    return std::pair{fds[0], fds[1]};
}

std::string read_all_fd(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::expected<int, zm_paths::SysError> wait_child(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0) return status;
        if (errno != EINTR) return std::unexpected(zm_paths::SysError::last());
    }
}

}  // namespace zm_platform

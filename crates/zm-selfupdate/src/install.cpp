/*
 * Decides whether the launcher may replace itself and starts the job that does it.
 * check_can_update gives the verdict per platform, and install_update starts the matching job and
 * returns how long the launcher should stay up before it quits. On macOS both go through
 * executable_of and locate_app_bundle, so the folder probed for write access is the one holding
 * the bundle that the script later swaps. The optional fields of UpdateEnvironment replace the
 * process's own pid, executable path and environment.
 */
#include "zm_selfupdate/install.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

#include "install_job.h"
#include "new_file.h"
#include "zm_paths/fd_io.h"
#include "zm_paths/text.h"
#include "zm_platform/child.h"
#include "zm_selfupdate/appimage.h"
#include "zm_selfupdate/script.h"
#include "zm_selfupdate/unix_time.h"

extern char** environ;

namespace zm_selfupdate {

namespace {

namespace fs = std::filesystem;
using zm_paths::FsError;
using zm_paths::SysError;

// Returned by install_windows to its caller, not slept here; half of kQuitAfter, which
// install_macos returns.
constexpr std::chrono::milliseconds kQuitAfterWindows{500};

UpdateError target_error(std::string text) {
    return UpdateError(UpdateError::Kind::Target, std::move(text));
}

// Splits each entry at its first '=', so "A=b=c" becomes the name "A" and the value "b=c". Entries
// without '=' are skipped, and a null environ gives an empty list.
zm_platform::EnvPairs process_environment() {
    zm_platform::EnvPairs pairs;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        pairs.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return pairs;
}

// A supplied environment replaces the process's own as a whole; the two are not merged.
zm_platform::EnvPairs environment_of(const UpdateEnvironment& environment) {
    return environment.environment ? *environment.environment : process_environment();
}

std::expected<fs::path, UpdateError> executable_of(const UpdateEnvironment& environment) {
    if (environment.executable) return *environment.executable;
    return current_executable();
}

// The script names its paths as display text; a path that is not UTF-8 would
// name another file there.
std::expected<void, UpdateError> check_script_path(const fs::path& path) {
    if (zm_paths::is_valid_utf8(path.native())) return {};
    return std::unexpected(install_error(
        fmt::format("Недопустимый путь для обновления: {}", zm_paths::path_display(path))));
}

// Writes the update script into update_dir and starts it with bash. The swap itself happens in
// that script, after this function has returned or while the launcher is quitting, so an error
// here covers only preparing and starting it.
std::expected<std::chrono::milliseconds, UpdateError> install_macos(
    const fs::path& installer, const fs::path& update_dir, const UpdateEnvironment& environment) {
    const std::uint32_t pid = environment.pid.value_or(static_cast<std::uint32_t>(::getpid()));
    auto executable = executable_of(environment);
    // Wrapped again so that the caller sees kind Install here, although current_executable reports
    // kind Target.
    if (!executable) return std::unexpected(install_error(executable.error().text()));

    ScriptValues values;
    values.dmg = installer;
    values.dest = locate_app_bundle(*executable, environment.applications_dir);
    values.temp_dir = update_dir;
    values.script = update_dir / kUpdateScriptName;
    values.launcher_pid = pid;
    const UpdateTools& tools = environment.tools;
    // These are the paths render_update_script writes into the script text. The bash path is left
    // out because it is only passed to spawn_child as the program. A path added to the script
    // belongs in this list too.
    const std::initializer_list<const fs::path*> quoted = {
        &values.dmg,    &values.dest, &values.temp_dir, &values.script,
        &tools.hdiutil, &tools.ditto, &tools.xattr,     &tools.open};
    for (const fs::path* path : quoted) {
        if (auto usable = check_script_path(*path); !usable) return std::unexpected(usable.error());
    }
    const std::string text = render_update_script(values, tools);

    // A new file in our own directory: nobody can have put another script there.
    auto file = NewFile::create(values.script, 0600);
    if (!file) return std::unexpected(install_error(file.error().display()));
    if (auto written = zm_paths::write_all_fd(file->fd(), text); !written) {
        return std::unexpected(
            install_error(FsError("write", values.script, written.error()).display()));
    }
    // The mode is set on the open descriptor, so it applies to the file just written whatever the
    // path names by now, and the umask does not reduce it as it would in open.
    if (::fchmod(file->fd(), 0755) != 0) {
        return std::unexpected(
            install_error(FsError("chmod", values.script, SysError::last()).display()));
    }
    // Closed before bash starts, so the shell reads a complete file and a late write error stops
    // the update instead of running a cut-off script.
    if (auto closed = file->sync_and_close(values.script); !closed) {
        return std::unexpected(install_error(closed.error().display()));
    }

    zm_platform::ChildSpec spec;
    spec.program = tools.bash.string();
    spec.args = {values.script.string()};
    // In a group of its own the script does not get signals sent to the launcher's group, and it
    // has to outlive the launcher to replace it.
    spec.new_process_group = true;
    if (auto started = zm_platform::spawn_child(spec); !started) {
        return std::unexpected(install_error(started.error().text()));
    }
    return kQuitAfter;
}

std::expected<std::chrono::milliseconds, UpdateError> install_windows(const fs::path& installer) {
    zm_platform::ChildSpec spec;
    spec.program = installer.string();
    spec.new_process_group = true;
    if (auto started = zm_platform::spawn_child(spec); !started) {
        return std::unexpected(install_error(started.error().text()));
    }
    return kQuitAfterWindows;
}

}  // namespace

std::expected<fs::path, UpdateError> current_executable() {
#ifdef __APPLE__
    std::uint32_t size = 0;
    // With no buffer the call only stores the needed size, including the terminating zero, in
    // size.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::unexpected(target_error("Cannot determine the executable path"));
    }
    // The buffer was sized for the terminator as well; cutting at the first zero keeps it out of
    // the path.
    buffer.resize(buffer.find('\0'));
    return fs::path(buffer);
#else
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::unexpected(target_error(
            FsError("readlink", "/proc/self/exe", SysError::from_errno(ec.value())).display()));
    }
    return path;
#endif
}

// Works on the path text alone and never touches the disk. "/Apps/Z.app/Contents/MacOS/z" gives
// "/Apps/Z.app"; a path of another shape gives the bundle in applications_dir.
fs::path locate_app_bundle(const fs::path& executable, const fs::path& applications_dir) {
    const fs::path fallback = applications_dir / kBundleName;
    const fs::path macos_dir = executable.parent_path();
    if (macos_dir.empty() || macos_dir.filename() != "MacOS" ||
        macos_dir.parent_path().filename() != "Contents") {
        return fallback;
    }
    const fs::path bundle = macos_dir.parent_path().parent_path();
    // A relative "Contents/MacOS/z" leaves nothing above Contents.
    if (bundle.empty()) return fallback;
    // macOS may run a quarantined app from a read-only, randomly named mount; replacing that copy
    // would not update the installed one.
    if (bundle.native().find("/AppTranslocation/") != std::string::npos) return fallback;
    if (bundle.extension() != ".app") return fallback;
    // Compares whole components, so "/Volumes/Disk/Z.app" falls back, as an app run from a mounted
    // image would, while "/VolumesOld/Z.app" does not.
    auto part = bundle.begin();
    if (part != bundle.end() && *part == "/" && ++part != bundle.end() && *part == "Volumes") {
        return fallback;
    }
    return bundle;
}

// Creates a real file instead of reading permission bits, so a read-only mount is noticed too. The
// file is unlinked while still open, and its descriptor is closed on return.
std::expected<void, UpdateError> probe_write_access(const fs::path& dir) {
    const fs::path probe = dir / fmt::format(".zelmora-update-probe-{}", unix_time_ms());
    // Exclusive, so that a link planted under this name is never followed.
    auto file = NewFile::create(probe, 0666);
    if (!file) {
        return std::unexpected(target_error(fmt::format(
            "Нет прав на запись в {}: {}", zm_paths::path_display(dir), file.error().display())));
    }
    ::unlink(probe.c_str());
    return {};
}

std::expected<TargetVerdict, UpdateError> check_can_update(Platform platform,
                                                           const UpdateEnvironment& environment) {
    switch (platform) {
        case Platform::Windows:
            return TargetAllowed{};
        case Platform::Linux:
            return check_can_update_appimage(environment_of(environment));
        case Platform::MacOs:
            break;
    }
    auto executable = executable_of(environment);
    if (!executable) return std::unexpected(executable.error());
    const fs::path bundle = locate_app_bundle(*executable, environment.applications_dir);
    fs::path dir = bundle.parent_path();
    // A bundle given as the bare relative name "Z.app" has no parent path.
    if (dir.empty()) dir = environment.applications_dir;
    if (auto probed = probe_write_access(dir); !probed) return std::unexpected(probed.error());
    return TargetAllowed{};
}

// Does not call check_can_update; a caller that wants the verdict has to ask for it first.
std::expected<std::chrono::milliseconds, UpdateError> install_update(
    const fs::path& installer, const fs::path& update_dir, Platform platform,
    const UpdateEnvironment& environment) {
    switch (platform) {
        case Platform::Windows:
            return install_windows(installer);
        case Platform::Linux:
            return install_appimage(
                installer, update_dir,
                environment.pid.value_or(static_cast<std::uint32_t>(::getpid())),
                environment_of(environment));
        case Platform::MacOs:
            break;
    }
    return install_macos(installer, update_dir, environment);
}

}  // namespace zm_selfupdate

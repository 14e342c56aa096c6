/*
 * Swaps a running AppImage for a downloaded one and starts the result. The check before the
 * download and the installation after it both resolve APPIMAGE from the environment they are
 * given, so the path is worked out afresh when the swap is due. The new file is written in full
 * beside the old one and only then renamed over it; a failure before the rename leaves the old
 * AppImage as it was. The update directory is removed after the swap, and the new process starts
 * last, with variables tied to the old mount filtered out.
 */
#include "zm_selfupdate/appimage.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "install_job.h"
#include "new_file.h"
#include "zm_paths/fd_io.h"
#include "zm_paths/text.h"
#include "zm_platform/spawn.h"
#include "zm_selfupdate/unix_time.h"

namespace zm_selfupdate {

namespace {

namespace fs = std::filesystem;
using zm_paths::FsError;
using zm_paths::SysError;

// Variables that point into the old AppImage's mount or would steer the new
// process's loader and interpreters.
constexpr std::array<std::string_view, 9> kDroppedVariables = {
    "LD_LIBRARY_PATH", "LD_PRELOAD",           "GDK_PIXBUF_MODULE_FILE",
    "GIO_MODULE_DIR",  "GSETTINGS_SCHEMA_DIR", "QT_PLUGIN_PATH",
    "PYTHONHOME",      "PYTHONPATH",           "PERLLIB"};
// Dropped only while APPDIR has a non-empty value; outside an AppImage these names are passed on
// like ordinary variables.
constexpr std::array<std::string_view, 4> kAppImageVariables = {"APPDIR", "APPIMAGE", "ARGV0",
                                                                "OWD"};

// The value in effect: a later pair of the same name wins.
std::optional<std::string> lookup(const zm_platform::EnvPairs& environment, std::string_view name) {
    // The scan runs to the end instead of stopping at the first match: A=1 followed by A=2 gives
    // 2. An empty value is still returned as a value, and the callers test for it.
    std::optional<std::string> value;
    for (const auto& [key, text] : environment) {
        if (key == name) value = text;
    }
    return value;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// `list` without its ":"-separated entries that lie in `dir` (the directory
// itself or anything below it; "/app" does not cover "/apple").
std::string without_entries_under(std::string_view list, std::string dir) {
    while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
    // For "/app/" the loop above leaves "/app" and this becomes "/app/". The root keeps its single
    // slash, because "//" would be a prefix of no ordinary absolute entry.
    const std::string below = dir == "/" ? dir : dir + "/";
    std::string kept;
    bool first = true;
    std::size_t start = 0;
    for (;;) {
        // At the last entry `end` is npos; the length computed from it is then at least what
        // remains, and substr cuts it to the end of the list.
        const std::size_t end = list.find(':', start);
        const std::string_view entry = list.substr(start, end - start);
        if (entry != dir && !entry.starts_with(below)) {
            // The separator depends on whether an entry was kept, not on `kept` being empty, so
            // empty entries survive. With "/app" as the directory, "/app/bin:/usr/bin::/bin"
            // becomes "/usr/bin::/bin".
            if (!first) kept += ':';
            kept += entry;
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return kept;
}

// Copies the installer into `staged`, a new file, flushed and executable. On
// failure the copy is removed again.
std::expected<void, FsError> stage_copy(const fs::path& installer, const fs::path& staged) {
    const int in = ::open(installer.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(FsError("open", installer, SysError::last()));
    auto out = NewFile::create(staged, 0600);
    if (!out) {
        ::close(in);
        return std::unexpected(out.error());
    }
    std::string buffer(256 * 1024, '\0');
    std::expected<void, FsError> result;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A signal interrupted the call before any byte was read; nothing is lost by asking again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = std::unexpected(FsError("read", installer, SysError::last()));
            break;
        }
        if (n == 0) break;
        auto written = zm_paths::write_all_fd(
            out->fd(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!written) {
            result = std::unexpected(FsError("write", staged, written.error()));
            break;
        }
    }
    ::close(in);
    // The file becomes executable only after its whole content is written. fchmod is not narrowed
    // by the umask, unlike a mode given at creation.
    if (result && ::fchmod(out->fd(), 0755) != 0) {
        result = std::unexpected(FsError("chmod", staged, SysError::last()));
    }
    // Must come before the caller's rename, so that the final name does not point at data still
    // waiting to be written. A disk error that shows only here counts as a failed copy.
    if (result) result = out->sync_and_close(staged);
    // A failed create has returned earlier, so this removes only a file that this call made.
    if (!result) ::unlink(staged.c_str());
    return result;
}

}  // namespace

std::optional<fs::path> running_appimage(const zm_platform::EnvPairs& environment) {
    const auto value = lookup(environment, "APPIMAGE");
    if (!value || value->empty()) return std::nullopt;
    const fs::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    std::error_code ec;
    // Follows symbolic links, so the later rename replaces the real file and not the link to it: a
    // link "/home/u/app" to "/opt/app.AppImage" gives the latter. A path that no longer exists is
    // an error here and counts as no AppImage.
    fs::path real = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return real;
}

zm_platform::EnvPairs appimage_child_environment(const zm_platform::EnvPairs& environment) {
    // An empty APPDIR names no mount: it must not empty PATH.
    std::optional<std::string> appdir = lookup(environment, "APPDIR");
    if (appdir && appdir->empty()) appdir.reset();
    // Pairs keep their order and repeated names are not merged.
    zm_platform::EnvPairs out;
    for (const auto& [name, value] : environment) {
        if (listed(kDroppedVariables, name)) continue;
        if (appdir && listed(kAppImageVariables, name)) continue;
        if (appdir && (name == "PATH" || name == "XDG_DATA_DIRS")) {
            out.emplace_back(name, without_entries_under(value, *appdir));
        } else {
            out.emplace_back(name, value);
        }
    }
    return out;
}

std::expected<TargetVerdict, UpdateError> check_can_update_appimage(
    const zm_platform::EnvPairs& environment) {
    const auto appimage = running_appimage(environment);
    if (!appimage) return TargetRefused{std::string(kNotAnAppImage)};
    // A rename needs write permission on the directory, not on the AppImage, so the directory is
    // what gets probed. A failed probe is an error, whereas not being an AppImage is a verdict.
    fs::path dir = appimage->parent_path();
    if (dir.empty()) dir = "/";
    if (auto probed = probe_write_access(dir); !probed) return std::unexpected(probed.error());
    return TargetAllowed{};
}

std::expected<std::chrono::milliseconds, UpdateError> install_appimage(
    const fs::path& installer, const fs::path& update_dir, std::uint32_t pid,
    const zm_platform::EnvPairs& environment) {
    const auto appimage = running_appimage(environment);
    if (!appimage) return std::unexpected(install_error(kNotAnAppImage));
    const fs::path dir = appimage->parent_path();
    const fs::path name = appimage->filename();
    if (dir.empty() || name.empty()) {
        return std::unexpected(install_error(
            fmt::format("Некорректный путь AppImage: {}", zm_paths::path_display(*appimage))));
    }

    // Staged in the same directory because a rename cannot cross file systems. For
    // "/opt/app.AppImage" at 1700 ms the copy is "/opt/.app.AppImage.new-1700".
    const fs::path staged = dir / fmt::format(".{}.new-{}", name.string(), unix_time_ms());
    auto replaced = stage_copy(installer, staged);
    // The rename swaps the directory entry in one step; the running launcher keeps using the old
    // file through what it has open. stage_copy removes its own failed copy, so only a failed
    // rename has to unlink here.
    if (replaced && ::rename(staged.c_str(), appimage->c_str()) != 0) {
        replaced = std::unexpected(FsError("rename", staged, SysError::last()));
        ::unlink(staged.c_str());
    }
    if (!replaced) {
        return std::unexpected(install_error(fmt::format("Не удалось заменить {}: {}",
                                                         zm_paths::path_display(*appimage),
                                                         replaced.error().display())));
    }

    std::error_code ignored;
    // The installer has been copied and is no longer needed. A failure is ignored because the new
    // version is already in place.
    fs::remove_all(update_dir, ignored);

    // The path now names the new file. A failed start is reported, but the replacement is not
    // rolled back.
    auto started =
        zm_platform::spawn_detached(appimage->string(), "--wait-pid", std::to_string(pid),
                                    appimage_child_environment(environment));
    if (!started) {
        return std::unexpected(install_error(fmt::format(
            "Новая версия установлена, но не запустилась: {}", started.error().text())));
    }
    return kQuitAfter;
}

}  // namespace zm_selfupdate

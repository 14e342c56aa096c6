/*
 * Builds the Java class path from the data folder and logs a short check of a finished one.
 * build_classpath first requires the libraries folder and the client jar, then has collect_jars
 * walk the libraries, appends the client jar and joins everything with ':', the Unix separator.
 * log_classpath_diagnostics needs nothing but that text, and its findings go to the log without
 * stopping the start.
 */
#include "zm_game/classpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "zm_log/logger.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"

namespace zm_game::classpath {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The case must match: "a.JAR" is passed over.
bool ends_with_jar(const std::filesystem::path& path) {
    return zm_paths::path_display(path).ends_with(".jar");
}

}  // namespace

// Walks depth first, so a subfolder's jars appear where its name sorts: "a.jar", "b/", "c.jar"
// gives a.jar, the jars in b, then c.jar. On failure `out` keeps what was collected so far. Each
// level keeps its folder open while it descends.
std::expected<void, zm_paths::FsError> collect_jars(const std::filesystem::path& dir,
                                                    std::vector<std::filesystem::path>& out) {
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle)
        return std::unexpected(zm_paths::FsError("scandir", dir, zm_paths::SysError::last()));

    // readdir returns names in no fixed order, and class path order decides which of two equal
    // classes Java loads, so the names are gathered and sorted first.
    std::vector<std::filesystem::path> entries;
    while (const dirent* entry = readdir(handle.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(dir / entry->d_name);
    }
    // Bytewise: std::string compares its chars as unsigned.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.native() < b.native(); });

    // This descriptor belongs to `handle` and must not be closed separately.
    const int dir_fd = dirfd(handle.get());
    for (const auto& path : entries) {
        struct stat info {};
        // An entry that can't be examined, for instance because it has just been deleted, is
        // skipped. Links are not followed and count as neither folder nor file, so a link to a
        // parent folder can't make the walk endless.
        if (fstatat(dir_fd, path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (auto walked = collect_jars(path, out); !walked) return walked;
        } else if (S_ISREG(info.st_mode) && ends_with_jar(path)) {
            out.push_back(path);
        }
    }
    return {};
}

std::expected<std::string, GameError> build_classpath(const std::filesystem::path& data_dir) {
    const auto libraries = data_dir / "libraries";
    const auto client_jar = data_dir / "client" / "client.jar";
    if (!zm_paths::stat_file(libraries)) {
        return std::unexpected(
            GameError{GameError::LibrariesNotFound{zm_paths::path_display(libraries)}});
    }
    if (!zm_paths::stat_file(client_jar)) {
        return std::unexpected(
            GameError{GameError::ClientJarNotFound{zm_paths::path_display(client_jar)}});
    }

    std::vector<std::filesystem::path> jars;
    if (auto walked = collect_jars(libraries, jars); !walked) {
        return std::unexpected(GameError{std::move(walked.error())});
    }
    // Placed last, so a class found in both a library and the client jar is loaded from the
    // library.
    jars.push_back(client_jar);

    std::string text;
    for (const auto& jar : jars) {
        if (!text.empty()) text.push_back(':');
        text += zm_paths::path_display(jar);
    }
    return text;
}

void log_classpath_diagnostics(std::string_view classpath) {
    // Starts at one because n colons separate n + 1 pieces: "a:b:c" counts 3, and an empty text
    // counts 1.
    std::size_t pieces = 1;
    std::string_view loader;
    std::size_t start = 0;
    while (true) {
        const auto end = classpath.find(':', start);
        const auto piece =
            classpath.substr(start, end == std::string_view::npos ? end : end - start);
        if (loader.empty() && piece.find("fabric-loader") != std::string_view::npos) loader = piece;
        if (end == std::string_view::npos) break;
        ++pieces;
        start = end + 1;
    }
    zm_log::info("[GameController] Classpath contains {} JARs", pieces);
    if (loader.empty()) {
        zm_log::error(
            "[GameController] fabric-loader NOT FOUND in classpath! This will cause "
            "ClassNotFoundException");
        return;
    }
    const auto stat = zm_paths::stat_file(std::filesystem::path(loader));
    // A loader file that can't be examined counts as 0 bytes and so also reaches the size message
    // below.
    const std::uint64_t size = stat ? stat->size : 0;
    zm_log::info("[GameController] fabric-loader: {} ({} bytes)", loader, size);
    if (size < 1000) {
        zm_log::error("[GameController] fabric-loader JAR is suspiciously small ({} bytes)", size);
    }
}

}  // namespace zm_game::classpath

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zm_sync/error.h"
#include "zm_sync/java_ready.h"
#include "zm_sync/session.h"

// The Java stage: unless a suitable system Java was found, <data dir>/java
// holds a Java 21 runtime, downloaded as the archive the signed manifest pins
// and marked as the launcher's by java/.launcher-installed.
namespace zm_sync::java {

inline constexpr const char* kJavaDir = "java";
inline constexpr const char* kArchiveFile = "java.tar.gz";
inline constexpr const char* kInstalledMarker = ".launcher-installed";
// The archive is unpacked into "<prefix><ms>" in the data directory; any such
// folder left by an install that never ended goes before the next one.
inline constexpr std::string_view kStagingPrefix = ".java-staging-";

// "jdk-21_macos-<x64|aarch64>_bin.tar.gz" for the processor word.
std::string archive_name(std::string_view arch);

// The marker's JSON text: installedBy, installedAt, version 21; two-blank
// indent, no final newline.
std::string installed_marker_text(std::string_view installed_at);

// The directories (links not followed) directly in `dir` whose name begins
// with "jdk-21", sorted by path.
std::vector<std::filesystem::path> find_jdk_dirs(const std::filesystem::path& dir);

// Blocking. Unpacks a gzip-compressed tar into the existing folder `into`,
// refusing (Other) an entry whose path leaves it, a symbolic link whose text
// points out of it, a hard link to anything but a file this archive unpacked
// before it, and any entry that is not a file, folder or link. Permission bits
// are kept without setuid and setgid.
std::expected<void, SyncError> unpack_tar_gz(const std::filesystem::path& archive,
                                             const std::filesystem::path& into);

// Blocking. Removes stale staging folders, moves a java folder aside
// (java_backup_<now_ms>, or deletes it when the launcher installed it), unpacks
// the archive into a fresh staging folder of the data directory, moves the
// runtime's home (a bundle's Contents/Home, or the jdk-21 folder itself) to
// java, writes the marker and deletes the archive. A home holding a link that
// resolves outside it (links followed) is refused (Other). The staging folder
// is removed whatever happens.
std::expected<void, SyncError> install_java_blocking(const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& archive,
                                                     std::string installed_at, std::int64_t now_ms);

// The stage.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_java(
    std::shared_ptr<session::SyncSession> session, JavaReady& java_ready, std::string installed_at);

}  // namespace zm_sync::java

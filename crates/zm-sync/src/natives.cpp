/*
 * Brings the folder of native libraries in line with the library list for this system and
 * processor. Planning selects the fitting jars and compares a text of their names and digests with
 * a marker file in the folder. If they differ, old libraries and markers are removed, the jars are
 * downloaded and unpacked into one flat folder, and the marker is written last. A run that breaks
 * off midway therefore leaves no matching marker, and the next one starts over. Signing follows in
 * both cases, but is skipped for an up-to-date folder that already has its signed marker.
 */
#include "zm_sync/natives.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "plain_file.h"
#include "zm_hash/remove.h"
#include "zm_json/canon.h"
#include "zm_log/logger.h"
#include "zm_paths/fd_io.h"
#include "zm_paths/read.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"
#include "zm_platform/child.h"
#include "zm_progress_titles/titles.h"
#include "zm_rt/blocking.h"
#include "zm_rt/parallel.h"
#include "zm_security/safe_join.h"
#include "zm_sync/stage_download.h"
#include "zm_sync/zipx.h"

namespace zm_sync::natives {

namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<void, SyncError>;

// Upper bound for the jars being downloaded and unpacked at the same time.
constexpr std::size_t kDownloadWindow = 4;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The extension after the last ".", in ASCII lower case; empty without one.
std::string extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    return zm_paths::ascii_lower(name.substr(dot + 1));
}

// The part after the last colon: "g:a:1:natives-linux" gives "natives-linux". A name without a
// colon is taken whole.
std::string_view classifier_of(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// "group:artifact" of a "group:artifact:version:classifier" name; empty for a
// name with fewer parts.
std::string_view artifact_of(std::string_view name) {
    // In "g:a:1:natives-linux" the second colon is at index 3, which gives "g:a". "g:a:1" has no
    // third colon and gives an empty text.
    const auto first = name.find(':');
    if (first == std::string_view::npos) return {};
    const auto second = name.find(':', first + 1);
    if (second == std::string_view::npos || name.find(':', second + 1) == std::string_view::npos) {
        return {};
    }
    return name.substr(0, second);
}

// Looks at the classifier alone, so a processor name inside the group, artifact or version does
// not count.
bool names_processor(std::string_view name, std::string_view arch) {
    return contains(classifier_of(name), arch);
}

// Goes by the last extension alone: "libx.so" is a library, "libx.so.1" has the extension "1" and
// is not.
bool is_dynamic_library(std::string_view name) {
    const std::string ext = extension_of(name);
    return ext == "so" || ext == "dll" || ext == "dylib" || ext == "jnilib";
}

// The kinds that get signed; a ".dll" is unpacked but not signed. A full path works too, as just
// the ending matters.
bool is_signed_kind(std::string_view name) {
    const std::string lower = zm_paths::ascii_lower(name);
    return lower.ends_with(".dylib") || lower.ends_with(".jnilib") || lower.ends_with(".so");
}

// SHA-256 goes before SHA-1, and an entry with neither gives an empty text. Lower case keeps a
// mere change of letter case in the list from looking like a new library.
std::string listed_digest(const LibraryFile& entry) {
    if (entry.sha256 && !entry.sha256->empty()) return zm_paths::ascii_lower(*entry.sha256);
    if (entry.sha1) return zm_paths::ascii_lower(*entry.sha1);
    return {};
}

// Takes the last system error, so nothing that may change errno can come between the failed call
// and this one.
SyncError fs_error(const char* op, const fs::path& path) {
    return SyncError{zm_paths::FsError(op, path, zm_paths::SysError::last())};
}

// Runs the tool and waits for it; whether it ran and how it ended does not matter.
void run_tool(const fs::path& program, std::vector<std::string> args) {
    zm_platform::ChildSpec spec;
    spec.program = program.string();
    spec.args = std::move(args);
    spec.stdout_fd = STDOUT_FILENO;
    spec.stderr_fd = STDERR_FILENO;
    // Waiting keeps the tools in sequence and leaves no zombie process behind.
    if (auto pid = zm_platform::spawn_child(spec)) (void)zm_platform::wait_child(*pid);
}

}  // namespace

// Decides by the marks in the classifier. "natives-macos-arm64" fits arm64 alone,
// "natives-macos-x86_64" fits x86_64 alone, and "natives-macos" without a mark fits either, as far
// as the system name matches.
bool classifier_matches(std::string_view name, std::string_view os, std::string_view arch) {
    const std::string_view c = classifier_of(name);
    if (!c.starts_with("natives-") || !contains(c, os)) return false;
    // "x86_64" contains "x86", so the longer mark is looked for first; otherwise 64-bit jars would
    // be refused along with the 32-bit ones.
    const bool x86_64 = contains(c, "x86_64");
    if (contains(c, "x86") && !x86_64) return false;
    // A classifier that names both x86_64 and arm64 is refused on both.
    if (x86_64) return arch == "x86_64" && !contains(c, "arm64");
    if (contains(c, "arm64")) return arch == "arm64";
    return true;
}

// On arm64, "g:a:1:natives-macos" and "g:a:1:natives-macos-arm64" both match, and the first is
// dropped in favour of the second. On x86_64 just the first matches, so it stays. The order of the
// list is kept.
std::vector<LibraryFile> select_natives(const std::vector<LibraryFile>& list, std::string_view os,
                                        std::string_view arch) {
    std::vector<LibraryFile> matching;
    std::set<std::string_view> built_for_arch;  // artifacts with a jar naming this processor
    for (const LibraryFile& entry : list) {
        // The set below holds views into the names in `list`, not into the copies in `matching`,
        // whose strings move when that vector grows or is thinned out.
        if (!classifier_matches(entry.name, os, arch)) continue;
        matching.push_back(entry);
        if (names_processor(entry.name, arch)) built_for_arch.insert(artifact_of(entry.name));
    }
    // Both jars would unpack libraries of the same names into one flat folder,
    // and whichever came last would win: the processor's own build is taken.
    std::erase_if(matching, [&](const LibraryFile& entry) {
        const std::string_view artifact = artifact_of(entry.name);
        // A name with too few parts has no artifact to compare by and is kept.
        return !artifact.empty() && !names_processor(entry.name, arch) &&
               built_for_arch.contains(artifact);
    });
    return matching;
}

// Builds the text that stands for a selection: lines of "file:digest", for example "a.jar:ab12",
// joined by line feeds. A new, dropped or changed jar alters the text and so makes the folder
// outdated.
std::string natives_manifest_text(const std::vector<LibraryFile>& selected) {
    std::vector<std::string> lines;
    lines.reserve(selected.size());
    for (const LibraryFile& entry : selected) {
        lines.push_back(entry.file_name + ":" + listed_digest(entry));
    }
    // Sorting makes the text independent of the order in which the list arrives. The comparison
    // goes by UTF-16 units; changing it could reorder the lines and make existing markers stop
    // matching.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return zm_json::cmp_utf16(a, b) < 0;
    });
    std::string text;
    for (const std::string& line : lines) {
        // A line holds at least its colon, so the text is empty just before the first one and no
        // line feed leads or trails.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// Reads but changes nothing in the folder, so it can run ahead of time and its result be passed to
// sync_natives.
zm_rt::Awaitable<std::expected<NativesPlan, SyncError>> plan_natives(
    std::shared_ptr<session::SyncSession> session) {
    auto list = co_await session->libraries();
    if (!list) co_return std::unexpected(std::move(list.error()));
    NativesPlan plan;
    plan.selected = select_natives(*list, session->platform.os, session->platform.arch);
    plan.expected_text = natives_manifest_text(plan.selected);
    auto read = [marker = session->data_dir / kNativesDir / kNativesMarker] {
        return zm_paths::read_to_string(marker);
    };
    auto marker = co_await zm_rt::spawn_blocking(std::move(read));
    // A failed job or an unreadable or missing marker counts as outdated. White space at the ends
    // is ignored, so a trailing line feed in the marker does no harm.
    plan.current =
        marker && *marker &&
        zm_paths::trim_white_space(**marker) == zm_paths::trim_white_space(plan.expected_text);
    co_return plan;
}

// Unpacks just the dynamic libraries of a jar. Each is written to a temporary file and then
// renamed, so the final name never shows a half-written library. The first failure ends the call;
// libraries already moved into place stay.
std::expected<void, SyncError> extract_native_blocking(const fs::path& jar, const fs::path& dir) {
    auto archive = zipx::open_archive(jar);
    if (!archive) return std::unexpected(std::move(archive.error()));
    // Temporary names differ per jar; they keep the library's extension, so a
    // leftover of an interrupted run goes with the next clean-up.
    const std::string tag = fmt::format("{:x}", std::hash<std::string>{}(jar.string()));
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        auto name = archive->entry_name(i);
        if (!name) return std::unexpected(std::move(name.error()));
        if (name->ends_with('/') || name->ends_with('\\')) continue;
        const auto cut = name->find_last_of("/\\");
        // Folders inside the jar are dropped: "linux/x64/libfoo.so" is written as "libfoo.so".
        // Entries with the same file name replace one another, the last one winning.
        const std::string base = cut == std::string::npos ? *name : name->substr(cut + 1);
        if (!is_dynamic_library(base)) continue;

        const fs::path target = dir / base;
        const fs::path partial = dir / (".zm-" + tag + "-" + base);
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return std::unexpected(fs_error("open", target));
        auto copied = archive->read_entry(i, [fd](std::string_view piece) -> Outcome {
            auto put = zm_paths::write_all_fd(fd, piece);
            if (!put) return std::unexpected(SyncError::other(put.error().text()));
            return {};
        });
        // Closing can report a write error that came late, so it counts as a failure too. An error
        // from the copying itself is kept, not overwritten.
        if (::close(fd) != 0 && copied) {
            copied = std::unexpected(SyncError::other(zm_paths::SysError::last().text()));
        }
        if (copied && std::rename(partial.c_str(), target.c_str()) != 0) {
            copied = std::unexpected(fs_error("rename", partial));
        }
        // Covers copying, closing and renaming alike: whichever failed, the temporary file goes.
        if (!copied) {
            (void)::unlink(partial.c_str());
            return copied;
        }
    }
    return {};
}

// Both markers go along with the libraries, so that a folder emptied here is not taken for up to
// date or signed. Other kinds of files stay. A file that cannot be removed is logged and does not
// stop the rest.
void remove_stale_natives_blocking(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = zm_paths::utf8_lossy(it->path().filename().native());
        if (!is_dynamic_library(name) && name != kNativesMarker && name != kSignedMarker) continue;
        std::error_code removed;
        fs::remove(it->path(), removed);
        if (removed) {
            zm_log::warn("[UpdateController] Failed to remove native {}: {}", name,
                         zm_paths::SysError::from_errno(removed.value()).text());
        }
    }
}

void sign_natives_macos(const fs::path& dir, bool force, const MacTools& tools,
                        std::int64_t now_ms) {
    const fs::path marker = dir / kSignedMarker;
    // Without force an existing marker means the work was done before, whatever the files look
    // like now.
    if (!force && zm_paths::stat_file(marker)) return;
    // Takes the quarantine attribute off the whole folder, subfolders included, before the
    // libraries are signed one by one.
    run_tool(tools.xattr, {"-dr", "com.apple.quarantine", dir.string()});
    std::error_code ec;
    std::vector<fs::path> libraries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_signed_kind(it->path().native())) libraries.push_back(it->path());
    }
    // Listing order differs between file systems; signing goes by name.
    std::sort(libraries.begin(), libraries.end());
    for (const fs::path& library : libraries) {
        // The identity "-" asks for an ad-hoc signature, which needs no certificate; "--force"
        // replaces a signature that is already there.
        run_tool(tools.codesign, {"--force", "--sign", "-", library.string()});
    }
    (void)write_plain_file(marker, std::to_string(now_ms));
}

// Handles one jar from download to unpacked libraries. The entry is taken by value because the
// coroutine is suspended several times and must not depend on the caller's list.
zm_rt::Awaitable<std::expected<void, SyncError>> download_native_task(
    LibraryFile entry, std::shared_ptr<StageDownloads> context) {
    auto jar = zm_security::safe_join(context->dir, entry.file_name);
    if (!jar) co_return std::unexpected(SyncError{std::move(jar.error())});
    // The digest to check against comes from the manifest, not from the library list. A jar the
    // manifest does not name is an error, before anything is downloaded.
    const auto expected = expected_hash(context->manifest.natives, entry.file_name);
    if (!expected) {
        co_return std::unexpected(SyncError{SyncError::NativeNotInManifest{entry.file_name}});
    }
    auto download = stage_file_download(expected->digest, expected->kind, entry.url.value_or(""),
                                        *jar, entry.file_name);
    auto fetched = co_await context->session->download_verified(std::move(download));
    if (!fetched) co_return std::unexpected(SyncError{std::move(fetched.error())});

    auto unpack = [jar = *jar, dir = context->dir] { return extract_native_blocking(jar, dir); };
    auto unpacked = co_await zm_rt::spawn_blocking(std::move(unpack));
    // The job may fail to run, or run and report an error; both end the task before the jar is
    // removed and progress is reported.
    if (!unpacked) co_return std::unexpected(SyncError::other(unpacked.error().display()));
    if (!*unpacked) co_return std::unexpected(std::move(unpacked->error()));
    (void)co_await zm_hash::remove::remove_with_retry(*jar);

    context->report_finished(entry.file_name, ProgressStage::DownloadingMods);
    co_return Outcome{};
}

zm_rt::Awaitable<std::expected<void, SyncError>> sync_natives(
    std::shared_ptr<session::SyncSession> session, std::optional<PlanTask<NativesPlan>> task) {
    session->report(SyncProgress::make("Нативные библиотеки", ProgressStage::Checking, 1)
                        .with_detail(zm_progress_titles::kCheckingLibraries));
    auto plan_inline = [session] { return plan_natives(session); };
    // Uses the plan prepared earlier if there is one, else makes it now.
    auto plan = co_await obtain_plan(std::move(task), std::move(plan_inline));
    if (!plan) co_return std::unexpected(std::move(plan.error()));
    const fs::path dir = session->data_dir / kNativesDir;
    // The job gets copies of what it needs, since it runs on another thread.
    auto sign_unforced = [dir, tools = session->tools, now = session->now_ms()] {
        sign_natives_macos(dir, false, tools, now);
    };
    // With nothing to download, libraries without a signed marker are still signed. An empty
    // selection also ends here and leaves the folder's content as it is.
    if (plan->current || plan->selected.empty()) {
        (void)co_await zm_rt::spawn_blocking(std::move(sign_unforced));
        co_return Outcome{};
    }

    if (auto made = co_await create_folder_off_worker(dir); !made) {
        co_return std::unexpected(SyncError{std::move(made.error())});
    }
    // Must come before the downloads: it would delete freshly unpacked libraries, and the old
    // marker has to be gone while the folder is incomplete.
    auto clean = [dir] { remove_stale_natives_blocking(dir); };
    (void)co_await zm_rt::spawn_blocking(std::move(clean));
    auto manifest = co_await session->manifest();
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));

    auto context = std::make_shared<StageDownloads>();
    context->session = session;
    context->manifest = std::move(*manifest);
    context->dir = dir;
    // Taken before the list is moved into the download run below.
    context->total = plan->selected.size();
    auto work = [context](const LibraryFile& entry) {
        return download_native_task(entry, context);
    };
    auto downloaded = co_await zm_rt::run_windowed(std::move(plan->selected), kDownloadWindow,
                                                   false, std::move(work));
    if (!downloaded) co_return std::unexpected(std::move(downloaded.error()));

    // Reached after all downloads succeeded, so the marker vouches for a complete folder.
    auto write_marker = [marker = dir / kNativesMarker, text = plan->expected_text] {
        return write_plain_file(marker, text);
    };
    auto written = co_await zm_rt::spawn_blocking(std::move(write_marker));
    // Not fatal, as the libraries are in place; without the marker the next run downloads them
    // again.
    if (written && !*written) {
        zm_log::warn("[UpdateController] Failed to write natives marker: {}",
                     written->error().text());
    }
    // The files are new, so a signed marker that could not be removed earlier must not make the
    // signing be skipped.
    auto sign_forced = [dir, tools = session->tools, now = session->now_ms()] {
        sign_natives_macos(dir, true, tools, now);
    };
    (void)co_await zm_rt::spawn_blocking(std::move(sign_forced));
    co_return Outcome{};
}

}  // namespace zm_sync::natives

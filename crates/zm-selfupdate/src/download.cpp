/*
 * Streams the installer over https into a file that must not exist yet and returns its path. The
 * response headers decide the file name and whether progress can be computed; the body then
 * arrives chunk by chunk, each one written before the next is awaited. Two scales run side by
 * side: the text shows the download's own percentage, while the number given to the callback moves
 * from 40 towards 90 within the whole check. Each failure ends the coroutine at once, and cleaning
 * up the directory is left to the caller.
 */
#include "zm_selfupdate/download.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "new_file.h"
#include "zm_log/logger.h"
#include "zm_paths/fd_io.h"
#include "zm_security/safe_join.h"
#include "zm_security/url.h"
#include "zm_selfupdate/script.h"

namespace zm_selfupdate {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both the least time between two reports and the shortest window over which speed is measured.
constexpr std::chrono::milliseconds kProgressInterval{500};
constexpr double kMebibyte = 1048576.0;

UpdateError download_error(std::string text) {
    return UpdateError(UpdateError::Kind::Download, std::move(text));
}

// Header bytes we are willing to read a file name from.
bool plain_header_text(std::string_view value) {
    // Tab and printable ASCII only. One byte outside that range, such as a UTF-8 letter in the
    // name, makes the caller ignore the whole header and use the default name.
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); });
}

std::string speed_text(double mib_per_second) {
    // Zero means that no window has been measured yet, and the speed is then left out. 1.5 gives "
    // (1.50 МБ/с)".
    return mib_per_second > 0 ? fmt::format(" ({:.2f} МБ/с)", mib_per_second) : std::string();
}

void report_progress(const UpdateCallback& callback, std::uint8_t percent, std::string text) {
    if (callback) callback(UpdateEvent{UpdateEvent::Progress{std::move(text), percent}});
}

// Progress of a download whose size is known.
void report_fraction(const UpdateCallback& callback, std::uint64_t received, std::uint64_t total,
                     double mib_per_second) {
    // `total` must not be zero; the download loop checks that before calling.
    const double fraction = static_cast<double>(received) / static_cast<double>(total);
    // With 30 of 120 MiB received the fraction is 0.25: the text says 25% and the bar stands at 40
    // + floor(12.5) = 52. More bytes than announced can push both past their usual end, and the
    // clamps keep them within what the integer casts can hold.
    const double percent = std::clamp(std::floor(fraction * 100.0), 0.0, 4294967295.0);
    const double shown = std::clamp(40.0 + std::floor(fraction * 50.0), 0.0, 255.0);
    report_progress(callback, static_cast<std::uint8_t>(shown),
                    fmt::format("Загрузка установщика: {}%{}", static_cast<std::uint32_t>(percent),
                                speed_text(mib_per_second)));
}

// The name the installer is saved under.
std::string installer_file_name(const zm_net::http::Response& response,
                                const std::string& default_name) {
    const auto header = response.header("Content-Disposition");
    if (!header || !plain_header_text(*header)) return default_name;
    auto name = content_disposition_file_name(*header);
    // The update job's own script lives beside the installer and must stay ours.
    if (!name || *name == kUpdateScriptName) return default_name;
    return std::move(*name);
}

}  // namespace

std::optional<std::string> content_disposition_file_name(std::string_view value) {
    const std::size_t key = value.find("filename");
    if (key == std::string_view::npos) return std::nullopt;
    // 8 is the length of "filename".
    std::string_view rest = value.substr(key + 8);
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    // A separator before the "=" means that the "=" belongs to a later parameter: "filename;
    // size=5" gives no name.
    if (rest.substr(0, equals).find_first_of(";\n") != std::string_view::npos) return std::nullopt;
    rest.remove_prefix(equals + 1);

    std::string_view name;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        // Only the same kind of quote closes the value, so a double-quoted name may hold an
        // apostrophe or a semicolon. A quote that is never closed rejects the value.
        const std::size_t close = rest.find(rest.front(), 1);
        if (close == std::string_view::npos) return std::nullopt;
        name = rest.substr(1, close - 1);
    } else {
        // A bare value runs to the next separator or, when there is none, to the end of the
        // header.
        name = rest.substr(0, rest.find_first_of(";\n"));
    }

    std::string raw;
    for (char c : name) {
        // Quotes inside the name are dropped as well: "it's.dmg" is saved as its.dmg.
        if (c != '"' && c != '\'') raw += c;
    }
    std::string path = raw;
    // Backslashes count as separators too, so "..\..\a.dmg" is cut down to "a.dmg" like its
    // forward-slash form.
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.ends_with('/')) path.pop_back();
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept. "x/.." leaves ".." and "/"
    // leaves nothing; both are refused below.
    std::string base = path.substr(path.find_last_of('/') + 1);
    if (base.empty() || base == "." || base == ".." ||
        base.find_first_of("/\\") != std::string::npos) {
        zm_log::warn("[Download] Ignoring unsafe Content-Disposition filename '{}': {}", raw,
                     zm_security::ArchivePathError::unsafe_file_name(raw).display());
        return std::nullopt;
    }
    return base;
}

zm_rt::Awaitable<std::expected<fs::path, UpdateError>> download_installer(
    zm_net::http::Client client, std::string url, fs::path update_dir, std::string default_name,
    UpdateCallback callback) {
    // Tested on the text as given and before any request is made; "HTTPS:" in capitals is refused
    // too.
    if (!url.starts_with("https:")) {
        co_return std::unexpected(
            download_error(fmt::format("Отказ в загрузке по небезопасному протоколу: {}", url)));
    }
    // The request gets the serialised URL, which is what the trust check read;
    // libcurl's own parser could find another host in the original text.
    auto parsed = zm_security::url::parse(url);
    if (!parsed) co_return std::unexpected(download_error(parsed.error().display()));

    zm_net::http::Request request;
    request.url = parsed->href();
    // A redirect must not step down to plain http.
    request.redirect_protocols = "https";
    // Waiting for the headers has its own limit of 60 s. The body is limited to 600 s for each
    // chunk instead of in total, so a slow download that keeps moving is not cut off.
    auto sent = co_await client.send(std::move(request), kInstallerHeadTimeout);
    if (!sent) {
        co_return std::unexpected(download_error(sent.error().timed_out
                                                     ? std::string("Headers Timeout Error")
                                                     : sent.error().display()));
    }
    zm_net::http::Response& response = *sent;
    // Other success codes are refused as well, since 204 brings no body and 206 only a part of
    // one.
    if (response.status() != 200) {
        co_return std::unexpected(download_error(
            fmt::format("Failed to download {}, status: {}", url, response.status())));
    }

    // A name taken from the header has been reduced to its last component, so it cannot lead out
    // of `update_dir`.
    const fs::path path = update_dir / installer_file_name(response, default_name);
    const std::optional<std::uint64_t> total = response.content_length();

    // Only this process may write the installer between its download and its
    // verification: the file must be new, and the directory is ours alone.
    auto file = NewFile::create(path, 0600);
    if (!file) co_return std::unexpected(download_error(file.error().display()));

    auto tick = Clock::now();
    std::uint64_t received = 0;
    std::uint64_t received_at_tick = 0;
    double mib_per_second = 0;
    for (;;) {
        // Three results are possible: an error, an empty optional for the end of the body, or a
        // chunk of bytes.
        auto chunk = co_await response.next_chunk(kInstallerChunkTimeout);
        if (!chunk) {
            co_return std::unexpected(download_error(chunk.error().timed_out
                                                         ? std::string("Body Timeout Error")
                                                         : chunk.error().display()));
        }
        if (!*chunk) break;
        const std::string& bytes = **chunk;
        if (auto written = zm_paths::write_all_fd(file->fd(), bytes); !written) {
            co_return std::unexpected(
                download_error(zm_paths::FsError("write", path, written.error()).display()));
        }
        received += bytes.size();

        const auto now = Clock::now();
        // Bytes from skipped rounds stay in `received` and count in the next window. Past this
        // line at least 0.5 s has gone by, so the division below is never by zero: 3 MiB in 0.6 s
        // gives 5 MiB/s.
        if (now - tick < kProgressInterval) continue;
        const double seconds = std::chrono::duration<double>(now - tick).count();
        mib_per_second = static_cast<double>(received - received_at_tick) / seconds / kMebibyte;
        tick = now;
        received_at_tick = received;
        // Without an announced size, or with a size of 0, there is no fraction to compute and the
        // loop reports nothing.
        if (total && *total > 0) report_fraction(callback, received, *total, mib_per_second);
    }

    // Data is flushed before success is reported, so a write error that appears late fails the
    // download here and not in the later checks.
    if (auto closed = file->sync_and_close(path); !closed) {
        co_return std::unexpected(download_error(closed.error().display()));
    }
    // Sent even when the size was unknown. The speed is that of the last full window, not an
    // average, and is missing when the download ended within the first half second.
    report_progress(callback, 90,
                    fmt::format("Загрузка установщика: 100%{}", speed_text(mib_per_second)));
    co_return path;
}

}  // namespace zm_selfupdate

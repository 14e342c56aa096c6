#include "zm_net/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>

#include "zm_log/logger.h"
#include "zm_paths/fd_io.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task.h"
#include "zm_security/url.h"

namespace zm_net::download {

using zm_paths::FsError;
using zm_paths::SysError;

std::string DownloadError::display() const {
    struct Visitor {
        std::string operator()(const zm_security::UrlPolicyError& e) const { return e.display(); }
        std::string operator()(const HttpStatus& e) const {
            return fmt::format("Failed to download {}, status: {}", e.url, e.status);
        }
        std::string operator()(const SizeMismatch& e) const {
            return fmt::format("Downloaded file size mismatch: expected {}, got {}", e.expected,
                               e.got);
        }
        std::string operator()(const PinMismatch& e) const {
            return "TLS certificate pin mismatch for " + e.host;
        }
        std::string operator()(const Network& e) const { return e.message; }
        std::string operator()(const FsError& e) const { return e.display(); }
        std::string operator()(const Exhausted& e) const {
            return fmt::format("Failed to download {} after {} attempts", e.url, e.attempts);
        }
        std::string operator()(const Cancelled&) const { return "Cancelled"; }
    };
    return std::visit(Visitor{}, reason);
}

namespace {

bool visible_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; }) ||
           s.empty();
}

using zm_paths::iequals;

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    s = zm_paths::trim_ascii_space(s);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

DownloadError cancelled() {
    return DownloadError{DownloadError::Cancelled{}};
}

struct AttemptState {
    std::optional<ResumeValidator> validator;
};

// Received bytes are handed to the disk in batches of about this size: large
// enough that the write of one batch covers the receipt of the next.
constexpr std::size_t kDiskBatch = 2 * 1024 * 1024;

// The destination of one attempt. It is opened, written, hashed and closed on
// the blocking pool's serial lane (the network workers run the HTTP engine), by
// one job at a time; each job owns a reference, so a job that outlives a
// dropped download still finds it. The files of all downloads share the lane:
// their jobs are short, and a burst of them then wakes one pool thread, not one
// per file.
struct DiskFile {
    std::filesystem::path path;
    std::uint64_t offset = 0;  // a resumed file keeps its first `offset` bytes
    std::shared_ptr<StreamedDigest> digest;
    int fd = -1;
    std::atomic<bool> opened{false};  // read by the download while a write may run

    DiskFile(std::filesystem::path p, std::uint64_t off, std::shared_ptr<StreamedDigest> d)
        : path(std::move(p)), offset(off), digest(std::move(d)) {}
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    ~DiskFile() {
        if (fd >= 0) ::close(fd);
    }

    // Opens the file on first use: appending after a resumed part (whose bytes
    // start the digest), else created or truncated, with its folder made first
    // when it is missing.
    std::expected<void, DownloadError> open() {
        if (opened) return {};
        if (offset != 0) {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        } else if (auto created = create(); !created) {
            return created;
        }
        if (fd < 0) return std::unexpected(DownloadError{FsError("open", path, SysError::last())});
        opened = true;
        if (digest) {
            digest->hasher.reset();
            if (offset != 0) {
                if (auto prefix = digest->hasher.update_from_file(path, offset); !prefix) {
                    return std::unexpected(DownloadError{FsError("open", path, prefix.error())});
                }
            }
        }
        return {};
    }

    // Creates the file. A missing folder is made and the file tried once more:
    // most files of a sync go into folders that stand, so asking first would
    // cost every one of them a look-up.
    std::expected<void, DownloadError> create() {
        constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        fd = ::open(path.c_str(), kFlags, 0666);
        if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR) || !path.has_parent_path()) return {};
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(DownloadError{FsError("mkdir", path.parent_path(), ec)});
        fd = ::open(path.c_str(), kFlags, 0666);
        return {};
    }

    std::expected<void, DownloadError> write(std::string_view bytes) {
        if (auto made = open(); !made) return made;
        if (bytes.empty()) return {};
        if (auto written = zm_paths::write_all_fd(fd, bytes); !written) {
            return std::unexpected(DownloadError{FsError("write", path, written.error())});
        }
        if (digest) digest->hasher.update(bytes);
        return {};
    }

    // Writes the last bytes, reads the file's status and closes it. The last
    // write set the modification time, so the open file's status is final.
    std::expected<zm_paths::FileStat, DownloadError> finish(std::string_view bytes) {
        if (auto written = write(bytes); !written) return std::unexpected(written.error());
        auto status = zm_paths::stat_fd(fd);
        if (::close(std::exchange(fd, -1)) != 0) {
            return std::unexpected(DownloadError{FsError("write", path, SysError::last())});
        }
        if (!status) return std::unexpected(DownloadError{FsError("stat", path, status.error())});
        return *status;
    }

    void close_and_remove() {
        if (fd >= 0) ::close(std::exchange(fd, -1));
        ::unlink(path.c_str());  // a failure leaves the file to the next attempt's truncation
    }
};

// Runs `work` on the file in a blocking job. A job the pool dropped is the
// file-system error "background task failed" of `op`.
template <class T, class Work>
zm_rt::Awaitable<std::expected<T, DownloadError>> on_disk(std::shared_ptr<DiskFile> file,
                                                          const char* op, Work work) {
    auto job = [file, work = std::move(work)]() mutable { return work(*file); };
    auto done = co_await zm_rt::spawn_blocking<zm_rt::Lane::Serial>(std::move(job));
    if (!done) {
        co_return std::unexpected(DownloadError{
            FsError(op, file->path,
                    SysError::of_kind(zm_paths::ErrorKind::Other, "background task failed"))});
    }
    co_return std::move(*done);
}

// Waits for the next chunk, the cancellation token, or the chunk time-out.
http::HttpError cancelled_http_error() {
    http::HttpError e;
    e.cancelled = true;
    e.message = "Cancelled";
    return e;
}

// Sends `request` and waits for the response head, unless `options.cancel` ends
// the wait first (an abandoned send aborts its transfer).
zm_rt::Awaitable<std::expected<http::Response, http::HttpError>> send_or_cancel(
    const http::Client& client, http::Request request, const DownloadOptions& options) {
    if (!options.cancel)
        co_return co_await client.send(std::move(request), options.request_timeout);
    // The race needs a result with a default value, which a response has not.
    auto send = [](const http::Client& sender, http::Request sent_request,
                   std::chrono::steady_clock::duration timeout)
        -> zm_rt::Awaitable<std::optional<std::expected<http::Response, http::HttpError>>> {
        co_return co_await sender.send(std::move(sent_request), timeout);
    };
    auto sent = send(client, std::move(request), options.request_timeout);
    auto raced = co_await zm_rt::until_cancelled(*options.cancel, std::move(sent));
    if (!raced || !*raced) co_return std::unexpected(cancelled_http_error());
    co_return std::move(**raced);
}

zm_rt::Awaitable<std::expected<std::optional<std::string>, http::HttpError>> next_chunk_or_cancel(
    http::Response& response, const DownloadOptions& options) {
    if (!options.cancel) co_return co_await response.next_chunk(options.chunk_timeout);
    auto next = response.next_chunk(options.chunk_timeout);
    auto raced = co_await zm_rt::until_cancelled(*options.cancel, std::move(next));
    if (!raced) co_return std::unexpected(cancelled_http_error());
    co_return std::move(*raced);
}

// Writes a batch on the blocking pool (opening the file with the first one).
// The job is a named value: GCC 12 destroys a lambda temporary inside a
// co_await expression twice.
zm_rt::Awaitable<std::expected<void, DownloadError>> write_batch(std::shared_ptr<DiskFile> file,
                                                                 std::string bytes) {
    auto job = [bytes = std::move(bytes)](DiskFile& f) { return f.write(bytes); };
    co_return co_await on_disk<void>(std::move(file), "write", std::move(job));
}

// Writes the last batch, closes the file and reads its status.
zm_rt::Awaitable<std::expected<zm_paths::FileStat, DownloadError>> finish_file(
    std::shared_ptr<DiskFile> file, std::string bytes) {
    auto job = [bytes = std::move(bytes)](DiskFile& f) { return f.finish(bytes); };
    co_return co_await on_disk<zm_paths::FileStat>(std::move(file), "write", std::move(job));
}

// The one batch write that may run while the next batch is received. Jobs on
// the file never overlap: each waits for this one first.
class WriteInFlight {
  public:
    // Starts writing `bytes` after the write in flight has ended; gives that
    // earlier write's result.
    zm_rt::Awaitable<std::expected<void, DownloadError>> start(std::shared_ptr<DiskFile> file,
                                                               std::string bytes) {
        auto earlier = co_await finish();
        if (!earlier) co_return earlier;
        auto ex = co_await asio::this_coro::executor;
        path_ = file->path;
        handle_ = zm_rt::spawn(ex, write_batch(std::move(file), std::move(bytes)));
        co_return earlier;
    }

    // Waits for the write in flight, if any.
    zm_rt::Awaitable<std::expected<void, DownloadError>> finish() {
        if (!handle_) co_return std::expected<void, DownloadError>{};
        auto handle = std::exchange(handle_, {});
        auto joined = co_await handle.join();
        if (!joined) {
            co_return std::unexpected(DownloadError{
                FsError("write", path_,
                        SysError::of_kind(zm_paths::ErrorKind::Other, "background task failed"))});
        }
        co_return std::move(*joined);
    }

  private:
    zm_rt::JoinHandle<std::expected<void, DownloadError>> handle_;
    std::filesystem::path path_;
};

zm_rt::Awaitable<void> remove_file(std::shared_ptr<DiskFile> file) {
    auto job = [](DiskFile& f) {
        f.close_and_remove();
        return std::expected<void, DownloadError>{};
    };
    (void)co_await on_disk<void>(std::move(file), "open", std::move(job));
}

// The length of the file a held validator may resume, if it may.
zm_rt::Awaitable<std::uint64_t> resume_offset(const std::filesystem::path& dest,
                                              const ResumeValidator& validator) {
    auto look = [dest] { return zm_paths::stat_file(dest); };
    auto status = co_await zm_rt::spawn_blocking(std::move(look));
    if (!status || !*status) co_return 0;
    const std::uint64_t length = (*status)->size;
    co_return length >= 1024 * 1024 && length < validator.total ? length : 0;
}

zm_rt::Awaitable<std::expected<void, DownloadError>> attempt_once(
    const HttpClients& http, const std::string& url, const std::filesystem::path& dest,
    const ProgressCallback& progress, const DownloadOptions& options, AttemptState& state) {
    using Outcome = std::expected<void, DownloadError>;
    auto checked = zm_security::check_download_url(url, http.allowed_download_domains);
    if (!checked) co_return std::unexpected(DownloadError{checked.error()});
    const auto start = std::chrono::steady_clock::now();

    std::uint64_t offset = 0;
    if (state.validator) offset = co_await resume_offset(dest, *state.validator);

    http::Request request;
    request.url = checked->href();
    if (offset != 0) {
        request.headers.emplace_back("Range", fmt::format("bytes={}-", offset));
        if (state.validator->if_range)
            request.headers.emplace_back("If-Range", *state.validator->if_range);
    }
    auto sent = co_await send_or_cancel(http.raw, std::move(request), options);
    if (!sent) {
        if (sent.error().cancelled) co_return std::unexpected(cancelled());
        if (sent.error().timed_out) {
            co_return std::unexpected(
                DownloadError{DownloadError::Network{"Headers Timeout Error", false}});
        }
        co_return std::unexpected(describe_http_error(sent.error(), url));
    }
    http::Response& response = *sent;
    const int status = response.status();
    std::uint64_t total = 0;
    std::optional<ResumeValidator> fresh_validator;
    if (status == 200) {
        offset = 0;
        total = response.content_length().value_or(0);
        state.validator.reset();
        fresh_validator = resume_validator(response, total);
    } else if (status == 206 && offset != 0) {
        const auto header = response.header("Content-Range");
        const auto range =
            header && visible_ascii(*header) ? parse_content_range(*header) : std::nullopt;
        if (!range || range->first != offset || range->second != state.validator->total) {
            state.validator.reset();
            co_return std::unexpected(DownloadError{DownloadError::HttpStatus{url, 206}});
        }
        total = state.validator->total;
        zm_log::info("[Client] Resuming {} from {} of {} bytes", url, offset, total);
    } else {
        co_return std::unexpected(
            DownloadError{DownloadError::HttpStatus{url, static_cast<std::uint16_t>(status)}});
    }
    if (total != 0 && offset == 0) {
        zm_log::debug("[Client] Expected file size: {} bytes ({:.2f} MB)", total,
                      static_cast<double>(total) / 1048576.0);
    }

    // The file is opened with the first batch written: a small file costs one
    // blocking job from open to close.
    auto file = std::make_shared<DiskFile>(dest, offset, options.digest);
    const auto hold_validator = [&] {
        if (fresh_validator && file->opened) state.validator = std::exchange(fresh_validator, {});
    };
    std::string pending;
    WriteInFlight writing;

    std::uint64_t done = offset;
    auto last_report = start;
    for (;;) {
        auto chunk = co_await next_chunk_or_cancel(response, options);
        if (!chunk) {
            const http::HttpError& e = chunk.error();
            (void)co_await writing.finish();
            if (e.cancelled) {
                co_await remove_file(file);
                co_return std::unexpected(cancelled());
            }
            // The partial file stays for a resume.
            (void)co_await write_batch(file, std::exchange(pending, {}));
            hold_validator();
            if (e.timed_out) {
                co_return std::unexpected(
                    DownloadError{DownloadError::Network{"Body Timeout Error", false}});
            }
            co_return std::unexpected(describe_http_error(e, url));
        }
        if (!*chunk) break;
        done += (*chunk)->size();
        if (pending.empty()) {
            pending = std::move(**chunk);
        } else {
            pending += **chunk;
        }
        if (pending.size() >= kDiskBatch) {
            // Receiving goes on while the batch is written.
            auto written = co_await writing.start(file, std::exchange(pending, {}));
            hold_validator();
            if (!written) {
                (void)co_await writing.finish();
                co_return written;
            }
        }
        if (progress && total != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_report >= std::chrono::milliseconds(100)) {
                last_report = now;
                progress(done, total, zm_hash::percent_of(done, total));
            }
        }
    }
    if (auto written = co_await writing.finish(); !written) co_return written;
    auto finished = co_await finish_file(file, std::exchange(pending, {}));
    hold_validator();
    if (!finished) co_return std::unexpected(std::move(finished.error()));
    if (progress && total != 0) progress(total, total, 100);

    const std::uint64_t length = finished->size;
    if (total != 0 && length != total) {
        co_return std::unexpected(DownloadError{DownloadError::SizeMismatch{total, length}});
    }
    if (length == 0) {
        zm_log::warn("[Client] Downloaded file is empty (this may be intentional): {}",
                     zm_paths::path_display(dest));
    }
    if (options.digest) {
        options.digest->hex = options.digest->hasher.hex();
        options.digest->file = *finished;
    }
    co_return Outcome{};
}

}  // namespace

std::optional<ResumeValidator> resume_validator(const http::Response& response,
                                                std::uint64_t content_length) {
    const auto ranges = response.header("Accept-Ranges");
    if (!ranges || !visible_ascii(*ranges) || !iequals(*ranges, "bytes") || content_length == 0) {
        return std::nullopt;
    }
    ResumeValidator validator;
    validator.total = content_length;
    if (auto etag = response.header("ETag");
        etag && visible_ascii(*etag) && !etag->starts_with("W/")) {
        validator.if_range = *etag;
    } else if (auto modified = response.header("Last-Modified");
               modified && visible_ascii(*modified)) {
        validator.if_range = *modified;
    }
    return validator;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_content_range(std::string_view value) {
    value = zm_paths::trim_ascii_space(value);
    if (!value.starts_with("bytes ")) return std::nullopt;
    value.remove_prefix(6);
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = value.substr(0, slash);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = parse_u64(range.substr(0, dash));
    const auto last = parse_u64(range.substr(dash + 1));
    const auto total = parse_u64(value.substr(slash + 1));
    if (!first || !last || !total || *last == UINT64_MAX || *total != *last + 1 || *first > *last) {
        return std::nullopt;
    }
    return std::pair{*first, *total};
}

DownloadError describe_http_error(const http::HttpError& error, std::string_view url) {
    if (error.pin_mismatch) {
        std::string host;
        if (auto parsed = zm_security::url::parse(url)) host = parsed->host_text();
        return DownloadError{DownloadError::PinMismatch{std::move(host)}};
    }
    if (error.connect)
        return DownloadError{DownloadError::Network{"connect error: " + error.display(), true}};
    return DownloadError{DownloadError::Network{error.display(), false}};
}

zm_rt::Awaitable<std::expected<void, DownloadError>> download_attempts(const HttpClients& http,
                                                                       std::string url,
                                                                       std::filesystem::path dest,
                                                                       ProgressCallback progress,
                                                                       DownloadOptions options) {
    const std::uint32_t attempts = std::max<std::uint32_t>(options.max_attempts, 1);
    AttemptState state;
    std::optional<DownloadError> last_error;
    for (std::uint32_t n = 1; n <= attempts; ++n) {
        auto result = co_await attempt_once(http, url, dest, progress, options, state);
        if (result) co_return result;
        if (result.error().is_cancelled()) co_return std::unexpected(cancelled());
        zm_log::warn("[Client] Download attempt {}/{} failed for {}: {}", n, attempts, url,
                     result.error().display());
        if (const auto* size = std::get_if<DownloadError::SizeMismatch>(&result.error().reason);
            size != nullptr && size->got > size->expected) {
            state.validator.reset();
        }
        last_error = std::move(result.error());
        if (n < attempts) {
            const auto delay = std::chrono::milliseconds(
                std::min<std::uint64_t>(1000ull << std::min(n - 1, 10u), 5000));
            zm_log::info("[Client] Retrying in {}ms...", delay.count());
            if (options.cancel) {
                auto pause = zm_rt::sleep_for(delay);
                auto waited = co_await zm_rt::until_cancelled(*options.cancel, std::move(pause));
                if (!waited) co_return std::unexpected(cancelled());
            } else {
                co_await zm_rt::sleep_for(delay);
            }
        }
    }
    if (last_error) co_return std::unexpected(std::move(*last_error));
    co_return std::unexpected(DownloadError{DownloadError::Exhausted{url, attempts}});
}

void SpeedMeter::update(std::uint64_t bytes, std::chrono::steady_clock::time_point now) {
    const auto elapsed =
        now > last_at ? now - last_at : std::chrono::steady_clock::duration::zero();
    if (elapsed < min_interval) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const std::uint64_t delta = bytes > last_bytes ? bytes - last_bytes : 0;
    const double speed = seconds > 0 ? static_cast<double>(delta) / seconds / 1048576.0 : 0.0;
    samples.push_back(speed);
    while (samples.size() > window) samples.erase(samples.begin());
    double sum = 0;
    for (double s : samples) sum += s;
    average = samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
    last_at = now;
    last_bytes = bytes;
}

}  // namespace zm_net::download

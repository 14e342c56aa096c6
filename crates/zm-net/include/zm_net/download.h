#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zm_hash/digest.h"
#include "zm_hash/progress.h"
#include "zm_net/clients.h"
#include "zm_paths/fs_error.h"
#include "zm_paths/stat.h"
#include "zm_rt/cancel.h"
#include "zm_security/url_policy.h"

namespace zm_net::download {

using zm_hash::ProgressCallback;

// The digest of the bytes a download writes, computed as they arrive, so that a
// verified download never reads back the file it has just written. A resumed
// transfer hashes the part already on disk once, when it resumes. Filled in by
// a successful download; one download at a time may use it.
struct StreamedDigest {
    explicit StreamedDigest(zm_hash::HashKind kind) : hasher(kind) {}

    zm_hash::digest::Hasher hasher;
    std::string hex;          // the file's lower-case hex digest after a success
    zm_paths::FileStat file;  // the file's status once it was complete
};

struct DownloadOptions {
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(30);
    std::chrono::steady_clock::duration chunk_timeout = std::chrono::seconds(300);
    std::optional<zm_rt::CancellationToken> cancel;
    std::uint32_t max_attempts = 3;          // 0 counts as 1
    std::shared_ptr<StreamedDigest> digest;  // when set: the digest of what was written
};

// Why one download failed.
struct DownloadError {
    struct HttpStatus {
        std::string url;
        std::uint16_t status = 0;
    };
    struct SizeMismatch {
        std::uint64_t expected = 0;
        std::uint64_t got = 0;
    };
    struct PinMismatch {
        std::string host;
    };
    struct Network {
        std::string message;
        bool connect = false;  // the connection itself failed
    };
    struct Exhausted {
        std::string url;
        std::uint32_t attempts = 0;
    };
    struct Cancelled {};
    std::variant<zm_security::UrlPolicyError, HttpStatus, SizeMismatch, PinMismatch, Network,
                 zm_paths::FsError, Exhausted, Cancelled>
        reason;

    bool is_cancelled() const { return std::holds_alternative<Cancelled>(reason); }
    std::string display() const;
};

// What a resumed request must send, held between the attempts of one call.
struct ResumeValidator {
    std::optional<std::string> if_range;
    std::uint64_t total = 0;
};

// The validator a response allows: Accept-Ranges "bytes" and a known length; the
// strong ETag, else Last-Modified, as If-Range.
std::optional<ResumeValidator> resume_validator(const http::Response& response,
                                                std::uint64_t content_length);

// (first byte, total length) of a "bytes first-last/total" Content-Range value.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_content_range(std::string_view value);

// A transfer failure as the download reports it: pin mismatch, connect failure or other.
DownloadError describe_http_error(const http::HttpError& error, std::string_view url);

// Streams `url` into `dest` with up to `max_attempts` attempts, resuming a partial
// file where the server allows it, and checking the announced length. The file
// is opened, written and closed on the runtime's blocking pool, in batches.
zm_rt::Awaitable<std::expected<void, DownloadError>> download_attempts(const HttpClients& http,
                                                                       std::string url,
                                                                       std::filesystem::path dest,
                                                                       ProgressCallback progress,
                                                                       DownloadOptions options);

// Download speed in MiB/s, averaged over the last few samples at least
// `min_interval` apart. Owners keep it behind their own lock.
struct SpeedMeter {
    std::vector<double> samples;
    std::chrono::steady_clock::duration min_interval = std::chrono::milliseconds(500);
    std::chrono::steady_clock::time_point last_at = std::chrono::steady_clock::now();
    std::size_t window = 5;
    std::uint64_t last_bytes = 0;
    double average = 0.0;

    void update(std::uint64_t bytes, std::chrono::steady_clock::time_point now);
};

}  // namespace zm_net::download

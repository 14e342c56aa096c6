#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "zm_hash/cache.h"
#include "zm_net/mirror.h"

namespace zm_net::secure {

// Why a verified download kept no file.
struct SecureDownloadError {
    struct MissingExpectedHash {
        std::string label;
    };
    struct HashMismatch {
        std::string name;
        std::string algo;
        std::string expected;
        std::string got;
    };
    struct VerifyFailed {
        std::string label;
    };
    struct Other {
        std::string text;
    };
    struct Cancelled {};
    std::variant<MissingExpectedHash, HashMismatch, VerifyFailed, download::DownloadError, Other,
                 Cancelled>
        reason;

    bool is_cancelled() const;
    std::string display() const;
};

// Deletes a file that failed verification, retrying while it is held.
zm_rt::Awaitable<std::expected<void, zm_paths::SysError>> discard_bad_file(
    std::filesystem::path path);

// How many times download_verified deletes, downloads and compares before it
// gives up on a file.
inline constexpr std::size_t kVerifyPasses = 3;

// One file to fetch and keep only when its digest equals the one a signed
// document gave. The sync's stages and the add-on installer fill in the same
// record; the sync session adds its own time-outs, token and hash cache.
struct VerifiedDownload {
    std::string url;
    std::filesystem::path dest;
    std::optional<std::string> expected;  // absent or empty: refused before any request
    zm_hash::HashKind kind = zm_hash::HashKind::Sha256;
    std::string label;                    // names the file in logs and errors
    download::ProgressCallback progress;  // the transfer's own byte progress, if wanted
    // Time-outs, transfer attempts per pass, and the token checked before every
    // pass and watched during the transfer.
    download::DownloadOptions options;
    std::shared_ptr<zm_hash::cache::HashCache> cache;  // records the verified digest
};

// Downloads and verifies the file in up to kVerifyPasses passes; a file is kept
// only when its digest, computed while it streams in, equals the expected one.
// Refuses at once without a digest. Gives the kept file's status as written.
zm_rt::Awaitable<std::expected<zm_paths::FileStat, SecureDownloadError>> download_verified(
    const HttpClients& http, std::string api_base, VerifiedDownload request);

}  // namespace zm_net::secure

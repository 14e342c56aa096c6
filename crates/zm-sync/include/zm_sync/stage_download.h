#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zm_hash/cache.h"
#include "zm_net/api.h"
#include "zm_net/secure.h"
#include "zm_paths/text.h"
#include "zm_rt/cancel.h"
#include "zm_sync/manifest.h"

namespace zm_sync {

// A digest from a signed document and the algorithm it belongs to.
struct ExpectedDigest {
    std::string digest;
    zm_hash::HashKind kind = zm_hash::HashKind::Sha256;

    bool operator==(const ExpectedDigest&) const = default;
};

// The entry's SHA-256 when present and not empty, else its SHA-1, else nothing
// (also for a key the map does not hold). Nothing means: refuse the file.
std::optional<ExpectedDigest> expected_hash(const FileMap& files, std::string_view key);

using zm_paths::digests_equal;

// One file a stage fetches, verified against the digest a signed document gave it.
struct StageDownload {
    std::optional<std::string> expected;  // absent or empty: refused before any request
    zm_hash::HashKind kind = zm_hash::HashKind::Sha256;
    zm_hash::ProgressCallback progress;  // the transfer's own byte progress, if wanted
    std::string url;
    std::filesystem::path target;
    std::uint32_t attempts = 3;  // transfer attempts inside one verification round
    std::string label;           // names the file in logs and in the refusal
};

inline constexpr std::chrono::seconds kStageResponseTimeout{30};
inline constexpr std::chrono::seconds kStageChunkTimeout{300};

// The verified-download request for one stage file: the session's cancellation
// token and hash cache, the stage time-outs and the caller's attempts.
zm_net::secure::VerifiedDownload stage_request(StageDownload download,
                                               std::shared_ptr<zm_hash::cache::HashCache> cache,
                                               const zm_rt::CancellationToken& cancel);

}  // namespace zm_sync

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zm_hash/cache.h"
#include "zm_hash/digest.h"
#include "zm_net/api.h"
#include "zm_net/secure.h"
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

// The download of one file of a stage: verified against `expected` (absent:
// refused before any request), with the stage's transfer attempts.
zm_net::secure::VerifiedDownload stage_file_download(std::optional<std::string> expected,
                                                     zm_hash::HashKind kind, std::string url,
                                                     std::filesystem::path dest, std::string label);

inline constexpr std::chrono::seconds kStageResponseTimeout{30};
inline constexpr std::chrono::seconds kStageChunkTimeout{300};

}  // namespace zm_sync

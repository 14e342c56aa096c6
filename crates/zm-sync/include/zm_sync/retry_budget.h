#pragma once

#include <cstddef>
#include <cstdint>

#include "zm_net/secure.h"

// How many requests one file may cost before a sync gives up on it.
//
//     transfer attempts in one verify pass        kTransferAttempts   3
//   × verify passes of one verified download      kVerifyPasses       3
//   × stage rounds (asset objects; 1 elsewhere)   kAssetRounds        3
//   = 27 transfers of a file whose transfers always fail.
//
// A file on a mirrored vendor host (client jar, libraries, asset objects) gets
// one direct try before its transfer attempts go to the mirror, so each pass
// costs 1 + 3 requests: kWorstCaseRequests = 3 × 3 × (1 + 3) = 36. A file that
// arrives whole but with the wrong bytes costs one request per pass: 3 × 3 = 9.
namespace zm_sync::retry {

inline constexpr std::uint32_t kTransferAttempts = 3;
inline constexpr std::size_t kVerifyPasses = zm_net::secure::kVerifyPasses;
inline constexpr std::size_t kAssetRounds = 3;

inline constexpr std::size_t kWorstCaseRequests =
    kAssetRounds * kVerifyPasses * (1 + kTransferAttempts);
inline constexpr std::size_t kWrongBytesRequests = kAssetRounds * kVerifyPasses;

}  // namespace zm_sync::retry

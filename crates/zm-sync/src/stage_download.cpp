#include "zm_sync/stage_download.h"

namespace zm_sync {

std::optional<ExpectedDigest> expected_hash(const FileMap& files, std::string_view key) {
    const FileEntry* entry = files.find(key);
    if (entry == nullptr) return std::nullopt;
    if (entry->sha256 && !entry->sha256->empty())
        return ExpectedDigest{*entry->sha256, zm_hash::HashKind::Sha256};
    if (entry->sha1 && !entry->sha1->empty())
        return ExpectedDigest{*entry->sha1, zm_hash::HashKind::Sha1};
    return std::nullopt;
}

}  // namespace zm_sync

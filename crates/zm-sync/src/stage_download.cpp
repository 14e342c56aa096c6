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

bool digests_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace zm_sync

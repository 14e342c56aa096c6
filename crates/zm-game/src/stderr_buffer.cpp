#include "zm_game/stderr_buffer.h"

namespace zm_game {

namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest prefix of at most `limit` bytes that ends between two characters.
std::size_t prefix_at_boundary(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    std::size_t end = limit;
    while (end > 0 && is_continuation(text[end])) --end;
    return end;
}

// The length of `text` without a character it begins but does not finish.
std::size_t complete_length(std::string_view text) {
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 3 && is_continuation(text[lead - 1])) --lead;
    if (lead == 0) return text.size();
    --lead;
    const auto byte = static_cast<unsigned char>(text[lead]);
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return text.size() - lead < length ? lead : text.size();
}

// Drops the front of `tail` so that at most `keep` bytes stay, starting on a
// character. Returns whether anything was dropped.
bool keep_last(std::string& tail, std::size_t keep) {
    if (tail.size() <= keep) return false;
    std::size_t start = tail.size() - keep;
    while (start < tail.size() && is_continuation(tail[start])) ++start;
    // Bytes that are no UTF-8 at all are kept as they are: an emptied tail
    // would let the head take in later bytes.
    if (start == tail.size()) start = tail.size() - keep;
    tail.erase(0, start);
    return true;
}

}  // namespace

void StderrBuffer::append(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (tail_.empty() && head_.size() < keep_) {
        const std::size_t taken = prefix_at_boundary(text, keep_ - head_.size());
        head_.append(text.substr(0, taken));
        text.remove_prefix(taken);
        if (text.empty()) return;
    }
    if (tail_.empty()) {
        // The head is closed: a character it began in an earlier piece is
        // finished in the tail, so it goes there whole.
        const std::size_t complete = complete_length(head_);
        tail_.assign(head_, complete);
        head_.resize(complete);
    }
    tail_.append(text);
    // Trimmed in batches: each trim moves up to `keep_` bytes.
    if (tail_.size() > 2 * keep_) dropped_ = keep_last(tail_, keep_) || dropped_;
}

std::string StderrBuffer::text() const {
    std::lock_guard lock(mutex_);
    std::string tail = tail_;
    const bool dropped = keep_last(tail, keep_) || dropped_;
    std::string out = head_;
    if (dropped) out.push_back('\n');
    out += tail;
    return out;
}

}  // namespace zm_game

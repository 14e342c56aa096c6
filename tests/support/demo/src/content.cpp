/*
 * Wraps file bytes together with their digests and generates repeatable pseudo-random content. A
 * Stream starts from a hash of its label mixed with the seed, and its draws all go through next,
 * so each call moves the state on and the order of calls decides the result.
 */
#include "content.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace zm_test::demo {

namespace {

std::string hex_digest(std::string_view bytes, const char* algorithm) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    std::size_t length = 0;
    EVP_Q_digest(nullptr, algorithm, nullptr, bytes.data(), bytes.size(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xa7 becomes "a7".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0f];
    }
    return out;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // The cast keeps bytes above 0x7f from being sign-extended where char is signed, which
        // would change the hash between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

Content make_content(std::string bytes, bool with_sha256) {
    Content content;
    // The digests must be taken before bytes is moved into the shared string.
    content.sha1 = sha1_hex(bytes);
    if (with_sha256) content.sha256 = sha256_hex(bytes);
    content.bytes = std::make_shared<const std::string>(std::move(bytes));
    return content;
}

std::string sha1_hex(std::string_view bytes) {
    return hex_digest(bytes, "SHA1");
}

std::string sha256_hex(std::string_view bytes) {
    return hex_digest(bytes, "SHA256");
}

Stream::Stream(std::uint64_t seed, std::string_view label)
    : state_(fnv1a(label) ^ (seed * 0x9e3779b97f4a7c15ULL)) {}

// splitmix64: fast, and good enough for file contents and sizes.
std::uint64_t Stream::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t Stream::below(std::uint64_t n) {
    return next() % n;
}

std::size_t Stream::between(std::size_t lo, std::size_t hi) {
    // Both ends can be drawn: for 5 and 7, below(3) gives 0 to 2 and the result is 5 to 7. lo must
    // not exceed hi.
    return lo + static_cast<std::size_t>(below(hi - lo + 1));
}

std::size_t Stream::spread(std::size_t lo, std::size_t hi) {
    // Counts how often lo can double without passing hi; lo must be above 0 or the loop would not
    // end. For 1024 and 32768 that is 5, so from is one of 1024, 2048, 4096, 8192 and 16384.
    std::size_t doublings = 0;
    while ((lo << (doublings + 1)) <= hi) ++doublings;
    // With hi below twice lo there is no full doubling, so one even draw covers the range.
    if (doublings == 0) return between(lo, hi - 1);
    const std::size_t from = lo << below(doublings);
    return between(from, std::min(from * 2, hi) - 1);
}

std::string Stream::bytes(std::size_t n) {
    std::string out;
    out.resize_and_overwrite(n, [this](char* data, std::size_t size) {
        // Little-endian byte order whatever the machine's.
        for (std::size_t at = 0; at < size; at += 8) {
            std::uint64_t word = next();
            // The last word may be used in part: for 10 bytes the second word gives 2 and the rest
            // is dropped. Two calls for 4 bytes therefore differ from one call for 8.
            const std::size_t count = std::min<std::size_t>(8, size - at);
            for (std::size_t i = 0; i < count; ++i, word >>= 8) {
                data[at + i] = static_cast<char>(word & 0xff);
            }
        }
        return size;
    });
    return out;
}

std::string Stream::text(std::size_t n) {
    static constexpr std::array<std::string_view, 12> kWords = {
        "render", "distance", "volume", "sensitivity", "chunks", "particles",
        "smooth", "lighting", "shadow", "quality",     "clouds", "entity"};
    std::string out;
    // Whole lines are added until n is reached, so the text can be longer than n; for 0 it is
    // empty.
    while (out.size() < n) {
        out += fmt::format("{}_{} = {}\n", kWords[below(kWords.size())],
                           kWords[below(kWords.size())], below(1000));
    }
    return out;
}

}  // namespace zm_test::demo

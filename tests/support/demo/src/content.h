#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zm_test::demo {

// Bytes of one file with their digests, shared between the build's views.
struct Content {
    std::shared_ptr<const std::string> bytes;
    std::string sha1;
    std::string sha256;  // empty where no document names one (asset objects)

    std::int64_t size() const { return static_cast<std::int64_t>(bytes->size()); }
};

Content make_content(std::string bytes, bool with_sha256 = true);

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// A deterministic byte source for one file: the same seed and label always
// give the same sequence, on every machine (integer arithmetic only).
class Stream {
  public:
    Stream(std::uint64_t seed, std::string_view label);

    std::uint64_t next();
    // Uniform in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n);
    // Uniform in [lo, hi].
    std::size_t between(std::size_t lo, std::size_t hi);
    // Spread over [lo, hi) with equal weight per doubling, as file sizes are.
    std::size_t spread(std::size_t lo, std::size_t hi);

    std::string bytes(std::size_t n);
    // Printable lines of "key = value" text of about n bytes.
    std::string text(std::size_t n);

  private:
    std::uint64_t state_;
};

}  // namespace zm_test::demo

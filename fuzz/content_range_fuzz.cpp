// The Content-Range reader of resumed downloads: it agrees with a second reader
// written from the header's grammar, and what it accepts is a consistent range
// that reads back the same when written out again.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_target.h"
#include "zm_net/download.h"

namespace {

using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// --- The library calls ---------------------------------------------------------

Range parse(std::string_view text) {
    return zm_net::download::parse_content_range(text);
}

// -------------------------------------------------------------------------------

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && is_space(s[begin])) ++begin;
    while (end > begin && is_space(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// An unsigned decimal with an optional leading "+", with the overflow found by
// the compiler's checked arithmetic rather than by a bound worked out in advance.
std::optional<std::uint64_t> number(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s[0] == '+') s = s.substr(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<unsigned>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

Range expected(std::string_view text) {
    text = trimmed(text);
    constexpr std::string_view kUnit = "bytes ";
    if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    text = text.substr(kUnit.size());
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto range = text.substr(0, slash);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = number(range.substr(0, dash));
    const auto last = number(range.substr(dash + 1));
    const auto total = number(text.substr(slash + 1));
    if (!first || !last || !total) return std::nullopt;
    if (*total == 0 || *total - 1 != *last || *first > *last) return std::nullopt;
    return std::pair{*first, *total};
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zm_fuzz::as_text(data, size);
    const Range got = parse(text);
    ZM_FUZZ_CHECK(got == expected(text), "the reader disagrees with the header's grammar");
    if (!got) return 0;

    const auto [first, total] = *got;
    ZM_FUZZ_CHECK(total != 0 && first < total, "an accepted range lies outside its total");
    const std::string written = fmt::format("bytes {}-{}/{}", first, total - 1, total);
    ZM_FUZZ_CHECK(parse(written) == got, "a written-out range reads back differently");
    return 0;
}

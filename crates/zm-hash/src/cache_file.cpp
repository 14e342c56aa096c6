/*
 * Reads and writes the text form of the digest cache and holds its entries in memory. Parsing
 * repairs the encoding, then walks the text once with a recursive reader that checks the JSON
 * grammar and fills the entries as it goes. A syntax error anywhere discards everything, whereas a
 * well-formed entry without a usable size or time is dropped alone. Formatting writes the entries
 * in insertion order, with times laid out so that the parser reads back the same value.
 */
#include "zm_hash/cache_file.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "zm_json/canon.h"
#include "zm_json/es_number.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"

namespace zm_hash::cache {

// The pointer is good only until the next entry is appended, because the vector may move its
// items.
CacheEntry* CacheEntries::find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
}

CacheEntry& CacheEntries::get_or_append(const std::string& key) {
    // The current item count is the position a new item will take. For a known key try_emplace
    // leaves the stored position alone. Positions are stored instead of pointers because they
    // survive the vector's growth.
    auto [it, inserted] = index_.try_emplace(key, items_.size());
    if (inserted) items_.emplace_back(key, CacheEntry{});
    return items_[it->second].second;
}

void CacheEntries::reserve(std::size_t count) {
    items_.reserve(count);
    index_.reserve(count);
}

void CacheEntries::clear() {
    items_.clear();
    index_.clear();
}

namespace {

// A reader made for the cache file alone: it checks that the whole text is one
// JSON value and takes out only the members the cache uses, without building a
// document (a general document costs a node and allocations per value, which
// for tens of thousands of entries is most of a run's start).
class CacheReader {
  public:
    // The reader keeps only a view, so the text must outlive it.
    explicit CacheReader(std::string_view text) : text_(text) {}

    // False when the text is not exactly one JSON value.
    bool read(CacheEntries& entries) {
        skip_space();
        // A valid value of another type, such as a list, is accepted and simply gives no entries.
        // On failure the entries may be partly filled, and the caller has to discard them.
        if (peek() == '{') {
            const bool ok = object([&](std::string_view key) {
                if (key == "files" && peek() == '{') {
                    entries.clear();  // a repeated "files" member: the last one counts
                    return files(entries);
                }
                return skip_value(1);
            });
            if (!ok) return false;
        } else if (!skip_value(0)) {
            return false;
        }
        skip_space();
        // Anything but whitespace after the value makes the whole text invalid.
        return at_ == text_.size();
    }

  private:
    // Bounds the recursion of skip_value, so deeply nested text fails instead of exhausting the
    // stack.
    static constexpr int kMaxDepth = 512;

    struct Number {
        bool integer = false;  // no fraction, no exponent
        bool negative = false;
        bool fits = true;  // the integer's magnitude fits 64 bits
        std::uint64_t magnitude = 0;
        double value = 0.0;
    };

    // The end of the text reads as a zero byte, which no grammar branch accepts, so callers need
    // no separate end check.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool literal(std::string_view word) {
        // Near the end substr returns fewer characters, which compare unequal. The position moves
        // only on a match.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // At '{': calls member(key) at each member's value, which it must consume.
    template <class Member>
    bool object(Member member) {
        ++at_;
        skip_space();
        if (peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skip_space();
            std::string key;
            // A comma leads back here, where a key is required, so a trailing comma as in {"a":1,}
            // is refused.
            if (peek() != '"' || !string(key)) return false;
            skip_space();
            if (peek() != ':') return false;
            ++at_;
            skip_space();
            if (!member(key)) return false;
            skip_space();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            if (peek() != '}') return false;
            ++at_;
            return true;
        }
    }

    bool files(CacheEntries& entries) {
        return object([&](const std::string& key) {
            if (peek() != '{') return skip_value(2);
            // Optionals tell an absent member from one whose value is 0.
            std::optional<Number> size;
            std::optional<Number> mtime;
            std::optional<std::string> sha1;
            std::optional<std::string> sha256;
            const bool ok = object([&](std::string_view name) {
                const char c = peek();
                if (name == "size" || name == "mtimeMs") {
                    auto& slot = name == "size" ? size : mtime;
                    // Resetting first lets the last of several equal names win even when its type
                    // is wrong: "size":1,"size":null ends without a size, and the entry is
                    // dropped.
                    slot.reset();
                    if (c != '-' && !digit(c)) return skip_value(3);
                    Number n;
                    // A malformed number is a syntax error and fails the whole text, unlike a
                    // value of the wrong type, which is only skipped.
                    if (!number(&n)) return false;
                    slot = n;
                    return true;
                }
                if (name == "sha1" || name == "sha256") {
                    auto& slot = name == "sha1" ? sha1 : sha256;
                    slot.reset();
                    if (c != '"') return skip_value(3);
                    std::string digest;
                    if (!string(digest)) return false;
                    slot = std::move(digest);
                    return true;
                }
                return skip_value(3);
            });
            if (!ok) return false;
            // A time too large for a double would be written back as null.
            if (!size || !mtime || !std::isfinite(mtime->value)) return true;  // dropped
            CacheEntry entry;
            entry.size = to_size(*size);
            entry.mtime_ms = mtime->value;
            // The digests go in with sha1 first, whatever their order in the text. An entry with
            // neither is still kept.
            if (sha1) entry.digests.emplace_back("sha1", std::move(*sha1));
            if (sha256) entry.digests.emplace_back("sha256", std::move(*sha256));
            // A repeated key keeps its first position and its last value.
            entries.get_or_append(key) = std::move(entry);
            return true;
        });
    }

    // A JSON number as an unsigned size: truncated toward zero, negative and NaN
    // as 0, too large as the largest value.
    static std::uint64_t to_size(const Number& n) {
        // Whole numbers skip the double, which is exact only up to 2^53: 9007199254740993 would
        // come back as 9007199254740992.
        if (n.integer && n.fits) return n.negative ? 0 : n.magnitude;
        const double d = n.value;
        // Written as a negation so that NaN, for which every comparison is false, also gives 0.
        if (!(d > 0)) return 0;
        // The bound is 2^64. Converting a double of that size or more to a 64-bit integer is
        // undefined, so it is caught before the cast.
        if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }

    // A number by the JSON grammar; `out` receives its value when given.
    bool number(Number* out) {
        const std::size_t begin = at_;
        Number n;
        if (peek() == '-') {
            n.negative = true;
            ++at_;
        }
        // The digits are marked without the sign, since from_chars reads them into an unsigned
        // value.
        const std::size_t whole_begin = at_;
        if (peek() == '0') {
            // A leading zero stands alone: for "012" the number ends after the 0, and the caller
            // fails on the 1 that follows.
            ++at_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (digit(peek())) ++at_;
        } else {
            return false;
        }
        const std::size_t whole_end = at_;
        n.integer = true;
        if (peek() == '.') {
            n.integer = false;
            ++at_;
            if (!digit(peek())) return false;
            while (digit(peek())) ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            n.integer = false;
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digit(peek())) return false;
            while (digit(peek())) ++at_;
        }
        // Skipped values need only the grammar check, so the conversion is avoided.
        if (out == nullptr) return true;
        const char* first = text_.data() + begin;
        const char* last = text_.data() + at_;
        n.value = zm_json::number_from_literal(std::string_view(first, last));
        if (n.integer) {
            const auto magnitude =
                std::from_chars(text_.data() + whole_begin, text_.data() + whole_end, n.magnitude);
            // On overflow the magnitude stays 0 and fits becomes false, which sends to_size to the
            // double instead.
            n.fits = magnitude.ec == std::errc();
        }
        *out = n;
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (at_ + 4 > text_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            // Each digit moves the earlier ones up by four bits: "00e9" ends as 0xE9.
            out <<= 4;
            if (digit(c)) {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // At '"': the string, decoded into `out`.
    bool string(std::string& out) {
        ++at_;
        for (;;) {
            // Ordinary characters are copied as one run up to the next quote, backslash or control
            // character. The unsigned comparison keeps UTF-8 bytes of 0x80 and above from looking
            // like control characters.
            const std::size_t run = at_;
            while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' &&
                   static_cast<unsigned char>(text_[at_]) >= 0x20)
                ++at_;
            out.append(text_.substr(run, at_ - run));
            if (at_ >= text_.size()) return false;
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\') return false;  // a raw control character
            if (at_ >= text_.size()) return false;
            switch (text_[at_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // Characters above 0xFFFF are written as two escapes, and the second must
                    // follow at once. For D83D and DE00 the sum is 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        // A low surrogate without a high one before it is no character and has no
                        // valid UTF-8 form.
                        return false;
                    }
                    zm_paths::append_utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // Moves past one value while checking its grammar. The caller passes the nesting level the
    // value sits at, and each inner value adds one.
    bool skip_value(int depth) {
        if (depth > kMaxDepth) return false;
        skip_space();
        const char c = peek();
        if (c == '{') return object([&](std::string_view) { return skip_value(depth + 1); });
        if (c == '[') {
            ++at_;
            skip_space();
            if (peek() == ']') {
                ++at_;
                return true;
            }
            for (;;) {
                if (!skip_value(depth + 1)) return false;
                skip_space();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                if (peek() != ']') return false;
                ++at_;
                return true;
            }
        }
        if (c == '"') {
            // The string is decoded and thrown away so that bad escapes are still found.
            std::string ignored;
            return string(ignored);
        }
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        // Whatever remains must be a number, so stray characters and the end of the text fail
        // here.
        return number(nullptr);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

CacheEntries parse_cache_file(std::string_view text) {
    text = zm_paths::strip_utf8_bom(text);
    // Declared outside the branch because text becomes a view into it and is read until the end of
    // the function.
    std::string repaired;
    if (!zm_paths::is_valid_utf8(text)) {
        repaired = zm_paths::utf8_lossy(text);
        text = repaired;
    }
    CacheEntries entries;
    // Dividing by slightly less than the smallest usual entry makes the guess err on the high
    // side: 1 MiB of text reserves 8192 places.
    entries.reserve(text.size() / 128);  // an entry takes 130 to 220 bytes
    // A fresh object is returned because the reader may have stored entries before it met the
    // error.
    if (!CacheReader(text).read(entries)) return CacheEntries{};
    return entries;
}

std::string format_mtime(double mtime_ms) {
    if (!std::isfinite(mtime_ms)) return "null";
    if (std::trunc(mtime_ms) == mtime_ms && std::fabs(mtime_ms) < 1e21) {
        // Negative zero is replaced so that it prints as 0 and not -0.
        return fmt::format("{:.0f}", mtime_ms == 0 ? 0.0 : mtime_ms);
    }
    // Shortest round-trip digits, laid out without an exponent.
    const std::string es = zm_json::es_number_to_string(mtime_ms);
    const auto e = es.find('e');
    if (e == std::string::npos) return es;
    std::string mantissa = es.substr(0, e);
    // The exponent may carry a sign, as in e+21 or e-7, and stoi accepts both.
    const int exponent = std::stoi(es.substr(e + 1));
    const bool negative = mantissa.starts_with('-');
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // The mantissa has one digit before its point.
    const int point = 1 + exponent;
    std::string out;
    if (point <= 0) {
        // For 1.5e-7 the digits are 15 and point is -6, so six zeros go in between: 0.00000015.
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // For 1.5e+21 point is 22 with two digits, so twenty zeros are appended.
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // The point falls among the digits: 12345 with point 2 gives 12.345.
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

std::string format_cache_file(const CacheEntries& entries) {
    std::string out = R"({"version":1,"files":{)";
    bool first = true;
    for (const auto& [key, entry] : entries.items()) {
        // The comma goes before each entry but the first, so none trails at the end, which the
        // reader would refuse.
        if (!first) out += ',';
        first = false;
        zm_json::append_json_string(out, key);
        out += R"(:{"size":)";
        out += std::to_string(entry.size);
        out += R"(,"mtimeMs":)";
        // A time that is not finite becomes null here, and the parser then drops that entry on the
        // next load.
        out += format_mtime(entry.mtime_ms);
        for (const auto& [name, digest] : entry.digests) {
            out += ',';
            zm_json::append_json_string(out, name);
            out += ':';
            zm_json::append_json_string(out, digest);
        }
        out += '}';
    }
    out += "}}";
    return out;
}

}  // namespace zm_hash::cache

/*
 * Writes JSON trees as canonical text and supplies the key order and string escaping this needs.
 * Both public entry points append to one output string through write() and write_members(), which
 * call each other for nested values. Each object's members are sorted by cmp_utf16 on the way out,
 * while arrays keep their order. The tree itself is left unchanged, so the same value gives the
 * same text whatever order its members were inserted in.
 */
#include "zm_json/canon.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "zm_json/es_number.h"
#include "zm_paths/text.h"

namespace zm_json {

namespace {

using Json = nlohmann::ordered_json;

// Integers below this magnitude are exact as doubles and keep their digits;
// the rest are written as the double they become in ECMAScript.
constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;

// Walks UTF-8 text as UTF-16 code units. Invalid bytes become units above
// 0xFFFF (0x10000 + byte), one per byte, which keeps the order total.
class Utf16Units {
  public:
    // `from` must be the start of a character: a continuation byte met there would be taken for an
    // invalid byte.
    Utf16Units(std::string_view text, std::size_t from) : text_(text), i_(from) {}

    bool done() const { return i_ >= text_.size() && low_ == 0; }

    // Call only while done() is false. A character above U+FFFF takes two calls: the first returns
    // the high surrogate and parks the low one in low_. The bytes F0 9F 98 80 (U+1F600) give
    // 0xD83D, then 0xDE00. Zero can mean "nothing parked" because a low surrogate is at least
    // 0xDC00.
    std::uint32_t next() {
        if (low_ != 0) return std::exchange(low_, 0);
        const auto b0 = static_cast<unsigned char>(text_[i_]);
        if (b0 < 0x80) {
            ++i_;
            return b0;
        }
        int len = 0;
        // Bounds for the second byte alone. They shut out overlong forms (after E0 and F0),
        // encoded surrogates (after ED) and code points above U+10FFFF (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        std::uint32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1Fu;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0Fu;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07u;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        // The length is checked first, so the loop below can't read past the end of a cut-off
        // sequence.
        bool valid = len > 0 && i_ + static_cast<std::size_t>(len) <= text_.size();
        for (int k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text_[i_ + static_cast<std::size_t>(k)]);
            valid = k == 1 ? (b >= lo && b <= hi) : zm_paths::is_utf8_continuation(b);
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Only the lead byte is consumed; decoding resumes at the byte after it, which may start a
        // valid character.
        if (!valid) {
            ++i_;
            return 0x10000u + b0;
        }
        i_ += static_cast<std::size_t>(len);
        if (cp < 0x10000) return cp;
        cp -= 0x10000;
        low_ = 0xDC00 + (cp & 0x3FF);
        return 0xD800 + (cp >> 10);
    }

  private:
    std::string_view text_;
    std::size_t i_;
    std::uint32_t low_ = 0;
};

void write(std::string& out, const Json& value);

void write_number(std::string& out, double value) {
    // JSON has no literal for NaN or the infinities.
    if (!std::isfinite(value)) {
        out += "null";
    } else {
        append_es_number(out, value);
    }
}

void write_members(std::string& out, const Json::object_t& object) {
    // Sorts pointers, so neither keys nor subtrees are copied and the const object keeps its own
    // order.
    std::vector<const Json::object_t::value_type*> members;
    members.reserve(object.size());
    for (const auto& member : object) members.push_back(&member);
    std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
        return cmp_utf16(a->first, b->first) < 0;
    });
    out += '{';
    bool first = true;
    for (const auto* member : members) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, member->first);
        out += ':';
        write(out, member->second);
    }
    out += '}';
}

void write(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            out += value.get_ref<const Json::boolean_t&>() ? "true" : "false";
            return;
        case Json::value_t::string:
            append_json_string(out, value.get_ref<const Json::string_t&>());
            return;
        case Json::value_t::number_unsigned: {
            const auto v = value.get_ref<const Json::number_unsigned_t&>();
            // 9007199254740993 (2^53 + 1) takes the other branch and comes out as
            // 9007199254740992, the nearest double.
            if (v < kExactLimit) {
                fmt::format_to(std::back_inserter(out), "{}", v);
            } else {
                write_number(out, static_cast<double>(v));
            }
            return;
        }
        case Json::value_t::number_integer: {
            const auto v = value.get_ref<const Json::number_integer_t&>();
            // Negated as unsigned because -v would overflow for the smallest int64, whose
            // magnitude is 2^63.
            const std::uint64_t magnitude = v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v)
                                                  : static_cast<std::uint64_t>(v);
            if (magnitude < kExactLimit) {
                fmt::format_to(std::back_inserter(out), "{}", v);
            } else {
                write_number(out, static_cast<double>(v));
            }
            return;
        }
        // Whole doubles lose their fraction here: 1.0 is written "1", the same text as the integer
        // 1, and -0.0 is written "0".
        case Json::value_t::number_float:
            write_number(out, value.get_ref<const Json::number_float_t&>());
            return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                write(out, element);
            }
            out += ']';
            return;
        }
        case Json::value_t::object:
            write_members(out, value.get_ref<const Json::object_t&>());
            return;
        case Json::value_t::null:
        case Json::value_t::binary:
        case Json::value_t::discarded:
            // Binary and discarded values never come out of a JSON text.
            out += "null";
            return;
    }
}

}  // namespace

std::string canonical_json(const nlohmann::ordered_json& value) {
    std::string out;
    write(out, value);
    return out;
}

std::string canonical_object(const nlohmann::ordered_json::object_t& object) {
    std::string out;
    write_members(out, object);
    return out;
}

std::strong_ordering cmp_utf16(std::string_view a, std::string_view b) {
    // Byte order already equals UTF-16 order up to the first differing
    // character; start decoding there.
    const auto [ma, mb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    std::size_t i = static_cast<std::size_t>(ma - a.begin());
    if (i == a.size() && i == b.size()) return std::strong_ordering::equal;
    // True when byte i of `s` lies inside a character. "é" (C3 A9) and "è" (C3 A8) first differ at
    // byte 1, so i steps back to 0 and whole characters are compared. Everything before i is equal
    // in both strings, so one index serves both.
    const auto inside = [&i](std::string_view s) {
        return i < s.size() && zm_paths::is_utf8_continuation(static_cast<unsigned char>(s[i]));
    };
    while (i > 0 && (inside(a) || inside(b))) --i;

    Utf16Units ua(a, i), ub(b, i);
    while (!ua.done() && !ub.done()) {
        const std::uint32_t x = ua.next();
        const std::uint32_t y = ub.next();
        if (x != y) return x <=> y;
    }
    // Reached when all units so far were equal. If only `a` has ended this is false <=> true,
    // which is less: a prefix sorts before the longer string.
    return ub.done() <=> ua.done();
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Start of the plain text not yet copied. For a, line feed, b: "a" is copied at i = 1, the
    // escape follows, run becomes 2, and the last append copies "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above pass through unescaped; the cast to unsigned keeps them from
        // looking smaller than 0x20.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
                break;
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

}  // namespace zm_json

/*
 * Turns the bytes of the state file into an AddonsState, accepting several shapes and loose value
 * types rather than rejecting the file. parse_state finds the "installed" member and passes each
 * entry to parse_entry, which converts members to text through value_to_text. Values that are not
 * strings are printed by a compact JSON writer with its own number format. Input that fits no
 * known shape yields an empty state or a skipped entry, not an error.
 */
#include "state_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zm_json/canon.h"
#include "zm_json/reader.h"
#include "zm_paths/array_index.h"
#include "zm_paths/read.h"

namespace zm_addons::state {

namespace {

using Json = nlohmann::ordered_json;

// A finite non-zero double as its shortest round-trip digits and the place of
// the decimal point: value = 0.<digits> × 10^point.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    // May be zero or negative: 1500 is digits "15" with point 4, and 0.00125 is "125" with point
    // -2.
    int point = 0;
};

// Needs a finite, non-zero value; for zero the search for a first non-zero digit below would find
// none. append_float handles those cases before calling.
ShortestDigits shortest_digits(double value) {
    // {fmt}'s default form is the shortest text that reads back the same.
    const std::string text = fmt::format("{}", value);
    ShortestDigits out;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        out.negative = true;
        ++i;
    }
    int integer_digits = 0;
    bool in_fraction = false;
    // Collects the digits on both sides of the point and counts those before it. For "1.5e-07"
    // that gives "15" and a count of 1.
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            in_fraction = true;
            continue;
        }
        out.digits += text[i];
        if (!in_fraction) ++integer_digits;
    }
    int exponent = 0;
    if (i < text.size()) exponent = std::stoi(text.substr(i + 1));
    // With an exponent of -7 and one integer digit the point becomes -6, as 0.15 × 10^-6 is
    // 1.5e-7.
    out.point = integer_digits + exponent;
    const auto first = out.digits.find_first_not_of('0');
    // Each leading zero dropped moves the point one place left. "0.00125" starts as "000125" with
    // point 1; three zeros go, leaving "125" and point -2.
    out.point -= static_cast<int>(first);
    out.digits.erase(0, first);
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    return out;
}

// A non-integer JSON number the way the state file's original writer printed
// it: always a point or an exponent ("5.0", "0.001", "1e30", "1.5e-7").
void append_float(std::string& out, double value) {
    // JSON has no infinity or NaN, so null is written instead.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Zero has no significant digit for shortest_digits to find, and its sign would be lost in a
    // plain comparison.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    const ShortestDigits d = shortest_digits(value);
    if (d.negative) out += '-';
    const int length = static_cast<int>(d.digits.size());
    // `k` counts the zeros to append after the digits and `kk` is the place of the decimal point;
    // together they pick one of the four layouts below.
    const int k = d.point - length;
    const int kk = d.point;
    // Whole numbers of up to 16 digits: 1500 has digits "15", k 2 and kk 4, giving "1500.0".
    if (k >= 0 && kk <= 16) {
        out += d.digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: "125" with kk 2 gives "12.5".
        out.append(d.digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Small values with at most four zeros after the point: "1" with kk -2 gives "0.001", and
        // 0.00001 is the last power of ten written this way.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    } else {
        // Everything else gets an exponent, one less than kk because one digit stands before the
        // point: kk 17 with digit "1" gives "1e16", and kk -5 gives "1e-6".
        out += d.digits[0];
        if (length > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

void append_number(std::string& out, const Json& value) {
    // Tested first because is_number_integer is also true for unsigned values, and those above the
    // int64_t maximum would not survive the signed branch.
    if (value.is_number_unsigned()) {
        out += std::to_string(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        out += std::to_string(value.get<std::int64_t>());
    } else {
        append_float(out, value.get<double>());
    }
}

// Writes JSON without any whitespace, recursing into arrays and objects and keeping members in
// document order.
void append_compact(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::string:
            zm_json::append_json_string(out, value.get_ref<const std::string&>());
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            append_number(out, value);
            break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_compact(out, element);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                zm_json::append_json_string(out, key);
                out += ':';
                append_compact(out, member);
            }
            out += '}';
            break;
        }
        default:
            out += "null";
            break;
    }
}

// The pointer refers into the parsed document and must not outlive it. Null means the member is
// absent, which value_to_text and size_of both accept.
const Json* member(const Json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The key also replaces values that convert to empty text, such as null, false, 0 or "".
std::string text_or_key(const Json& object, const char* name, std::string_view key) {
    std::string text = value_to_text(member(object, name));
    return text.empty() ? std::string(key) : text;
}

// The number as a double, truncated toward zero into 64 bits, saturating.
std::int64_t size_of(const Json* value) {
    if (value == nullptr || !value->is_number()) return 0;
    const double d = value->get<double>();
    constexpr double kTop = 9223372036854775808.0;  // 2^63
    // Both limits are checked before the cast, because converting a double outside the int64_t
    // range is undefined. 2^63 itself is already one too large, hence >=.
    if (d >= kTop) return std::numeric_limits<std::int64_t>::max();
    if (d <= -kTop) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Unlike value_to_text, this keeps falsy elements as text: null becomes "null" and 0 becomes "0".
std::string element_text(const Json& element) {
    return element.is_string() ? element.get<std::string>() : compact_text(element);
}

InstalledAddonFile file_of(const Json& element) {
    InstalledAddonFile file;
    // A non-object element still yields a record, with empty texts, so the list keeps its length.
    if (!element.is_object()) return file;
    file.file_name = value_to_text(member(element, "fileName"));
    file.sha256 = value_to_text(member(element, "sha256"));
    file.size = size_of(member(element, "size"));
    return file;
}

// Array-index keys first in ascending order, then the others in file order.
std::vector<std::pair<std::string, const Json*>> ordered_members(const Json& object) {
    std::vector<std::pair<std::uint32_t, std::pair<std::string, const Json*>>> indices;
    std::vector<std::pair<std::string, const Json*>> others;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto index = zm_paths::parse_array_index(it.key())) {
            indices.push_back({*index, {it.key(), &*it}});
        } else {
            others.emplace_back(it.key(), &*it);
        }
    }
    std::stable_sort(indices.begin(), indices.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, const Json*>> out;
    out.reserve(indices.size() + others.size());
    for (auto& [index, entry] : indices) out.push_back(std::move(entry));
    for (auto& entry : others) out.push_back(std::move(entry));
    return out;
}

}  // namespace

std::string compact_text(const Json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

// Null, false and any zero count as no text, so callers can treat them like a missing member.
// Arrays and objects become their compact JSON.
std::string value_to_text(const Json* value) {
    if (value == nullptr || value->is_null()) return {};
    if (value->is_boolean()) return value->get<bool>() ? "true" : "";
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) {
        if (value->get<double>() == 0) return {};
        std::string out;
        append_number(out, *value);
        return out;
    }
    return compact_text(*value);
}

std::optional<InstalledAddon> parse_entry(std::string_view key, const Json& value) {
    InstalledAddon addon;
    // An entry may be a bare array of file names. The key then serves as slug and name, and size
    // and digest stay 0 and empty.
    if (value.is_array()) {
        addon.slug = std::string(key);
        addon.name = std::string(key);
        for (const auto& element : value) {
            addon.files.push_back(InstalledAddonFile{element_text(element), 0, ""});
        }
        return addon;
    }
    // Any other kind of value gives no record, and parse_state skips the entry.
    if (!value.is_object()) return std::nullopt;
    // The stored slug may differ from the key; find_installed and reconcile look entries up by the
    // key.
    addon.slug = text_or_key(value, "slug", key);
    addon.name = text_or_key(value, "name", key);
    addon.description = value_to_text(member(value, "description"));
    addon.icon_url = value_to_text(member(value, "iconUrl"));
    addon.author = value_to_text(member(value, "author"));
    addon.modrinth_url = value_to_text(member(value, "modrinthUrl"));
    // A member of the wrong type is treated as an empty list, and the rest of the entry is still
    // read.
    if (const Json* files = member(value, "files"); files != nullptr && files->is_array()) {
        for (const auto& element : *files) addon.files.push_back(file_of(element));
    }
    if (const Json* tags = member(value, "tags"); tags != nullptr && tags->is_array()) {
        for (const auto& element : *tags) addon.tags.push_back(element_text(element));
    }
    return addon;
}

AddonsState parse_state(std::string_view bytes) {
    AddonsState state;
    // parse_bytes repairs invalid UTF-8; a repeated member keeps its first
    // place and its last value.
    auto document = zm_json::parse_bytes(zm_paths::strip_utf8_bom(bytes));
    // Each mismatch from here on returns the empty state, so a caller cannot tell it from having
    // nothing installed; save_state makes its own check for damage.
    if (!document) return state;
    const Json& root = document->json();
    if (!root.is_object()) return state;
    const Json* installed = member(root, "installed");
    if (installed == nullptr) return state;
    if (installed->is_array()) {
        for (std::size_t i = 0; i < installed->size(); ++i) {
            // For an array the position serves as the key. A skipped element still uses up its
            // number: in [null, {}] the second entry has key "1".
            const std::string key = std::to_string(i);
            if (auto addon = parse_entry(key, (*installed)[i])) {
                state.entries.emplace_back(key, std::move(*addon));
            }
        }
        return state;
    }
    if (!installed->is_object()) return state;
    // The entries are copied out of the document, so the returned state does not depend on it.
    for (const auto& [key, value] : ordered_members(*installed)) {
        if (auto addon = parse_entry(key, *value))
            state.entries.emplace_back(key, std::move(*addon));
    }
    return state;
}

}  // namespace zm_addons::state

#pragma once

#include <compare>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zm_json {

// The canonical text of a JSON value: what ECMAScript's JSON.stringify writes
// with the keys of every object sorted by cmp_utf16. No whitespace, no final
// line feed. Signatures are computed over this text by both sides.
std::string canonical_json(const nlohmann::ordered_json& value);

// The canonical text of an object, the same as canonical_json gives for it.
std::string canonical_object(const nlohmann::ordered_json::object_t& object);

// Orders strings by their UTF-16 code units, the way ECMAScript compares
// strings: every character above U+FFFF sorts before U+E000..U+FFFF.
// Invalid UTF-8 bytes sort after every character, by byte value, so the
// order stays total.
std::strong_ordering cmp_utf16(std::string_view a, std::string_view b);

// Appends `text` as a JSON string: quotation marks around it, and only the
// quotation mark, the backslash and U+0000..U+001F escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace zm_json

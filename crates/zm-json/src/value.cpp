/*
 * Reads typed values out of a parsed JSON tree and words the errors for input that does not fit. A
 * Value pairs a node of the nlohmann tree with a Node of a parallel tree, which holds what the
 * first one lacks: the source position, the digits of oversized integers and a note of a duplicate
 * key. The scalar accessors check type and range, while record, map and array check the kind and
 * wrap the same Value in a view whose lookups give out child Values. Failures come back as
 * std::unexpected with a JsonError. Values and views refer to both trees by pointer, so the trees
 * must outlive them.
 */
#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "node.h"
#include "zm_json/canon.h"
#include "zm_json/es_number.h"
#include "zm_json/reader.h"

namespace zm_json {

namespace {

using Json = nlohmann::ordered_json;

// Texts quoted in error messages are cut to this many characters.
constexpr std::size_t kQuoteLimit = 64;

// Counts UTF-8 characters rather than bytes, so a cut does not split one: 70 times "é" is 140
// bytes, and the loop stops at byte 128, after 64 characters.
std::string quote(const std::string& text) {
    std::size_t end = 0;
    std::size_t chars = 0;
    while (end < text.size() && chars < kQuoteLimit) {
        // Steps over the lead byte, then over its continuation bytes, which have the bit form
        // 10xxxxxx.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++chars;
    }
    std::string out;
    append_json_string(out, std::string_view(text).substr(0, end));
    // Puts the dots before the closing quote that append_json_string wrote, so they show inside
    // the quoted text.
    if (end < text.size()) out.insert(out.size() - 1, "...");
    return out;
}

// A float as a message shows it: always with a point or an exponent.
std::string float_text(double value) {
    // Negative zero compares equal to 0, so the sign bit has to decide between the two spellings.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    std::string text = es_number_to_string(value);
    // 100.0 would otherwise read "100" and look like an integer in the message; 1e21 already has
    // its exponent and stays as it is. Infinities and NaN get no suffix.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// What was found, named the way the error messages name it.
std::string unexpected(const Json& json, const detail::Node& node) {
    switch (json.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", json.get_ref<const Json::boolean_t&>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", json.get_ref<const Json::number_unsigned_t&>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", json.get_ref<const Json::number_integer_t&>());
        case Json::value_t::number_float:
            // nlohmann stores an integer beyond 64 bits as a float. The node's digits let
            // 18446744073709551616 be reported as the integer that was written, not as a rounded
            // double.
            if (const std::string* digits = node.big_integer()) {
                return fmt::format("integer `{}`", *digits);
            }
            return fmt::format("floating point `{}`",
                               float_text(json.get_ref<const Json::number_float_t&>()));
        case Json::value_t::string:
            return "string " + quote(json.get_ref<const Json::string_t&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "value";
}

}  // namespace

std::string JsonError::display() const {
    return fmt::format("{} at line {} column {}", message_, position_.line, position_.column);
}

// --- Value -----------------------------------------------------------------

Position Value::position() const {
    return node_->position;
}

// The error carries this value's own position; record() builds its error directly because it has
// to point elsewhere.
JsonError Value::error(std::string message) const {
    return JsonError(JsonErrorKind::Data, std::move(message), position());
}

JsonError Value::invalid_type(std::string_view expected) const {
    return error(
        fmt::format("invalid type: {}, expected {}", unexpected(*json_, *node_), expected));
}

std::expected<std::string, JsonError> Value::string_value() const {
    if (!json_->is_string()) return std::unexpected(invalid_type("a string"));
    return json_->get_ref<const Json::string_t&>();
}

std::expected<bool, JsonError> Value::bool_value() const {
    if (!json_->is_boolean()) return std::unexpected(invalid_type("a boolean"));
    return json_->get_ref<const Json::boolean_t&>();
}

// Accepts integers as well as floats. Integers beyond 2^53 may round: 9007199254740993 becomes
// 9007199254740992.
std::expected<double, JsonError> Value::double_value() const {
    switch (json_->type()) {
        case Json::value_t::number_float:
            return json_->get_ref<const Json::number_float_t&>();
        case Json::value_t::number_unsigned:
            return static_cast<double>(json_->get_ref<const Json::number_unsigned_t&>());
        case Json::value_t::number_integer:
            return static_cast<double>(json_->get_ref<const Json::number_integer_t&>());
        default:
            return std::unexpected(invalid_type("f64"));
    }
}

// Separates two failures: a wrong kind, such as 1.5 or even 1.0, is an "invalid type", while an
// integer outside the range is an "invalid value". The limits must satisfy min <= 0 <= max, since
// the unsigned branch compares with max alone and casts it to an unsigned type. The name serves as
// the "expected" part of the message.
std::expected<std::int64_t, JsonError> Value::signed_value(std::int64_t min, std::int64_t max,
                                                           const char* name) const {
    bool in_range = false;
    std::int64_t result = 0;
    switch (json_->type()) {
        case Json::value_t::number_integer:
            result = json_->get_ref<const Json::number_integer_t&>();
            in_range = result >= min && result <= max;
            break;
        case Json::value_t::number_unsigned: {
            const auto v = json_->get_ref<const Json::number_unsigned_t&>();
            // Compared as unsigned before the converted result is used; a v above the int64 range
            // leaves in_range false, so its converted form is not returned.
            in_range = v <= static_cast<std::uint64_t>(max);
            result = static_cast<std::int64_t>(v);
            break;
        }
        case Json::value_t::number_float:
            // An oversized integer leaves the switch with in_range still false and so gets the
            // range error; a real float falls through to the type error.
            if (node_->big_integer()) break;
            [[fallthrough]];
        default:
            return std::unexpected(invalid_type(name));
    }
    if (!in_range) {
        return std::unexpected(
            error(fmt::format("invalid value: {}, expected {}", unexpected(*json_, *node_), name)));
    }
    return result;
}

std::expected<std::uint64_t, JsonError> Value::unsigned_value(std::uint64_t max,
                                                              const char* name) const {
    bool in_range = false;
    std::uint64_t result = 0;
    switch (json_->type()) {
        case Json::value_t::number_unsigned:
            result = json_->get_ref<const Json::number_unsigned_t&>();
            in_range = result <= max;
            break;
        case Json::value_t::number_integer: {
            const auto v = json_->get_ref<const Json::number_integer_t&>();
            // The sign test must come first: -1 cast to uint64 would be 18446744073709551615 and
            // pass when max is that large.
            in_range = v >= 0 && static_cast<std::uint64_t>(v) <= max;
            result = static_cast<std::uint64_t>(v);
            break;
        }
        case Json::value_t::number_float:
            if (node_->big_integer()) break;
            [[fallthrough]];
        default:
            return std::unexpected(invalid_type(name));
    }
    if (!in_range) {
        return std::unexpected(
            error(fmt::format("invalid value: {}, expected {}", unexpected(*json_, *node_), name)));
    }
    return result;
}

std::expected<Record, JsonError> Value::record() const {
    if (!json_->is_object()) return std::unexpected(invalid_type("a record"));
    // Repeated keys are refused here but not in map(), so the same object can be read as a Map and
    // fail as a Record. The error points at the place stored with the duplicate, not at the start
    // of the object.
    if (node_->extra && node_->extra->duplicate) {
        const auto& [key, where] = *node_->extra->duplicate;
        return std::unexpected(
            JsonError(JsonErrorKind::Data, fmt::format("duplicate field `{}`", key), where));
    }
    return Record(*this);
}

std::expected<Map, JsonError> Value::map() const {
    if (!json_->is_object()) return std::unexpected(invalid_type("a map"));
    return Map(*this);
}

std::expected<Array, JsonError> Value::array() const {
    if (!json_->is_array()) return std::unexpected(invalid_type("a sequence"));
    return Array(*this);
}

// --- Record ----------------------------------------------------------------

std::optional<Value> Record::member(std::string_view name) const {
    const auto& members = value_.json_->get_ref<const Json::object_t&>();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& [key, json] = *(members.begin() + static_cast<std::ptrdiff_t>(i));
        // The same index serves both trees, so children must keep the order and number of the
        // object's members. The search is linear.
        if (key == name) return Value(&json, &value_.node_->children[i]);
    }
    return std::nullopt;
}

// Treats an explicit null like an absent member. required() does not: it returns the null, and the
// accessor called on it then reports the type.
std::optional<Value> Record::optional(std::string_view name) const {
    auto value = member(name);
    if (value && value->is_null()) return std::nullopt;
    return value;
}

std::expected<Value, JsonError> Record::required(std::string_view name) const {
    if (auto value = member(name)) return *value;
    // An absent member has no position, so the error takes that of the enclosing record.
    return std::unexpected(value_.error(fmt::format("missing field `{}`", name)));
}

// Returns a copy of the held error and leaves it in place, so asking again gives the same answer.
std::expected<void, JsonError> Record::status() const {
    if (error_) return std::unexpected(*error_);
    return {};
}

// --- Map and Array ---------------------------------------------------------

std::size_t Map::size() const {
    return value_.json_->get_ref<const Json::object_t&>().size();
}

// The index must be below size(); it is used unchecked in both trees.
Map::Entry Map::at(std::size_t index) const {
    const auto& members = value_.json_->get_ref<const Json::object_t&>();
    const auto& [key, json] = *(members.begin() + static_cast<std::ptrdiff_t>(index));
    return Entry{key, Value(&json, &value_.node_->children[index])};
}

Map::Entry Map::Iterator::operator*() const {
    return map_->at(index_);
}

// Unlike Record::optional, a member holding null is returned as a Value, so an empty result means
// that the key is absent.
std::optional<Value> Map::find(std::string_view key) const {
    for (std::size_t i = 0; i < size(); ++i) {
        Entry entry = at(i);
        if (entry.key == key) return entry.value;
    }
    return std::nullopt;
}

std::size_t Array::size() const {
    return value_.json_->get_ref<const Json::array_t&>().size();
}

// As with Map::at, the caller must keep the index below size().
Value Array::operator[](std::size_t index) const {
    return Value(&value_.json_->get_ref<const Json::array_t&>()[index],
                 &value_.node_->children[index]);
}

}  // namespace zm_json

/*
 * Lets the feed decoders read a record by position, whether it came as an object or an array.
 * RecordFields::read builds one slot for each name, and the reader functions then turn a slot into
 * a value, a default or an error. An empty slot means absent, while a present null stays a value,
 * so each reader decides about null itself.
 */
#include "content/record_fields.h"

#include <utility>

namespace zm_core::content {

std::expected<RecordFields, zm_json::JsonError> RecordFields::read(
    zm_json::Value value, std::initializer_list<std::string_view> names) {
    std::vector<std::optional<zm_json::Value>> fields(names.size());
    if (value.json().is_array()) {
        auto array = value.array();
        if (!array) return std::unexpected(array.error());
        // A longer array is refused before the copy, which would otherwise write past the end of
        // fields.
        if (array->size() > names.size()) {
            return std::unexpected(value.error("invalid length " + std::to_string(array->size()) +
                                               ", expected fewer elements"));
        }
        // Two elements against five names fill slots 0 and 1 and leave 2 to 4 empty.
        for (std::size_t i = 0; i < array->size(); ++i) fields[i] = (*array)[i];
        return RecordFields(value, std::move(fields));
    }
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    std::size_t i = 0;
    for (const auto name : names) fields[i++] = record->member(name);
    return RecordFields(value, std::move(fields));
}

std::expected<std::string, zm_json::JsonError> text_or_empty(
    const std::optional<zm_json::Value>& member) {
    if (!member) return std::string();
    // Null gets no default here and goes to as_string, so it fails.
    return member->as_string();
}

std::expected<std::optional<std::string>, zm_json::JsonError> optional_text(
    const std::optional<zm_json::Value>& member) {
    if (!member || member->is_null()) return std::optional<std::string>();
    auto text = member->as_string();
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::expected<bool, zm_json::JsonError> flag_or_false(const std::optional<zm_json::Value>& member) {
    if (!member || member->is_null()) return false;
    return member->as_bool();
}

std::expected<std::int64_t, zm_json::JsonError> i64_or_zero(
    const std::optional<zm_json::Value>& member) {
    if (!member || member->is_null()) return std::int64_t{0};
    return member->as_i64();
}

std::expected<std::optional<std::int32_t>, zm_json::JsonError> optional_i32(
    const std::optional<zm_json::Value>& member) {
    if (!member || member->is_null()) return std::optional<std::int32_t>();
    // The 32-bit type is asked for directly, so a number outside its range fails and is not cut
    // down.
    auto number = member->as<std::int32_t>();
    if (!number) return std::unexpected(number.error());
    return std::optional<std::int32_t>(*number);
}

}  // namespace zm_core::content

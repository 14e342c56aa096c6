#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_json/reader.h"

namespace zm_core::content {

// The members of one server record, which may come as a JSON object or as a
// JSON array of its members in declaration order (missing trailing members
// read as absent). A member given twice in the object is an error, as is an
// array longer than the record.
class RecordFields {
  public:
    // `names[i]` is the member at array position i.
    static std::expected<RecordFields, zm_json::JsonError> read(
        zm_json::Value value, std::initializer_list<std::string_view> names);

    // The member at declaration position `index` when present (null included).
    std::optional<zm_json::Value> at(std::size_t index) const { return fields_[index]; }
    zm_json::Value whole() const { return value_; }

  private:
    RecordFields(zm_json::Value value, std::vector<std::optional<zm_json::Value>> fields)
        : value_(value), fields_(std::move(fields)) {}

    zm_json::Value value_;
    std::vector<std::optional<zm_json::Value>> fields_;
};

// Member readers for the rules of the feeds' records: each takes the member as
// present or not (null included) and gives its value or the reader's error.

// A text whose absence reads as "" and whose null is an error.
std::expected<std::string, zm_json::JsonError> text_or_empty(
    const std::optional<zm_json::Value>& member);
// A text that may be null or absent.
std::expected<std::optional<std::string>, zm_json::JsonError> optional_text(
    const std::optional<zm_json::Value>& member);
// A boolean that reads as false when null or absent.
std::expected<bool, zm_json::JsonError> flag_or_false(const std::optional<zm_json::Value>& member);
// An integer that reads as 0 when null or absent.
std::expected<std::int64_t, zm_json::JsonError> i64_or_zero(
    const std::optional<zm_json::Value>& member);
// An integer within signed 32 bits that may be null or absent.
std::expected<std::optional<std::int32_t>, zm_json::JsonError> optional_i32(
    const std::optional<zm_json::Value>& member);

}  // namespace zm_core::content

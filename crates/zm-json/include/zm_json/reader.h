#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Strict JSON reading for every typed document the launcher accepts from
// outside: server bodies, manifests, state files.
//
// parse_bytes()/parse_text() build an ordered_json tree (usable as is by
// generic code and canonical_json) in which a key repeated inside an object
// keeps its first position and its last value. The Document also remembers
// where every value starts and which objects repeated a key, so that typed
// reads through Value/Record/Map/Array can refuse a repeated member of a
// record, check integer ranges and report line and column.
namespace zm_json {

// 1-based line and column; the column counts characters (Unicode code
// points), not bytes. Only a line feed starts a new line.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;

    friend bool operator==(const Position&, const Position&) = default;
};

enum class JsonErrorKind {
    Syntax,  // not JSON, or nested deeper than the reader allows
    Eof,     // the text ends inside a value
    Data,    // valid JSON of the wrong shape: type, range, missing or repeated member
};

// The first problem found. Its position is where the offending value starts
// (Data), or where the reader stopped (Syntax, Eof).
class JsonError {
  public:
    JsonError(JsonErrorKind kind, std::string message, Position position)
        : kind_(kind), message_(std::move(message)), position_(position) {}

    JsonErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    Position position() const { return position_; }
    std::size_t line() const { return position_.line; }
    std::size_t column() const { return position_.column; }

    // "{message} at line {line} column {column}".
    std::string display() const;

  private:
    JsonErrorKind kind_;
    std::string message_;
    Position position_;
};

class Document;

namespace detail {
struct Node;
struct DocumentData;

// What one parse cost, for tests that prove the reader stays linear.
struct ParseStats {
    // Bytes the line and column bookkeeping stepped over.
    std::size_t position_bytes_walked = 0;
};

// parse_text, reporting its cost in `stats`.
std::expected<Document, JsonError> parse_text_counted(std::string_view text, ParseStats& stats);
}  // namespace detail

class Record;
class Map;
class Array;

// One value of a Document together with where it starts. A cursor: it is
// valid while its Document lives.
class Value {
  public:
    const nlohmann::ordered_json& json() const { return *json_; }
    Position position() const;

    bool is_null() const { return json_->is_null(); }
    std::expected<std::string, JsonError> as_string() const { return as<std::string>(); }
    std::expected<bool, JsonError> as_bool() const { return as<bool>(); }
    std::expected<std::int64_t, JsonError> as_i64() const { return as<std::int64_t>(); }
    std::expected<std::uint64_t, JsonError> as_u64() const { return as<std::uint64_t>(); }
    std::expected<std::uint32_t, JsonError> as_u32() const { return as<std::uint32_t>(); }
    // Any number; integers are converted to the nearest double.
    std::expected<double, JsonError> as_f64() const { return as<double>(); }

    // std::string, bool, double or an integer type; integers must be written
    // without fraction or exponent and fit the type.
    template <class T>
    std::expected<T, JsonError> as() const;

    // An object whose members are looked up by name; fails on a repeated member.
    std::expected<Record, JsonError> record() const;
    // An object read as a map: a repeated key is fine (first position, last value).
    std::expected<Map, JsonError> map() const;
    std::expected<Array, JsonError> array() const;

    // A Data error at this value, for a decoder's own checks.
    JsonError error(std::string message) const;

  private:
    friend class Document;
    friend class Record;
    friend class Map;
    friend class Array;

    Value(const nlohmann::ordered_json* json, const detail::Node* node)
        : json_(json), node_(node) {}

    std::expected<std::string, JsonError> string_value() const;
    std::expected<bool, JsonError> bool_value() const;
    std::expected<double, JsonError> double_value() const;
    // The value as an integer when it lies within [min, max]; `name` is the
    // type named in the error ("i64").
    std::expected<std::int64_t, JsonError> signed_value(std::int64_t min, std::int64_t max,
                                                        const char* name) const;
    std::expected<std::uint64_t, JsonError> unsigned_value(std::uint64_t max,
                                                           const char* name) const;
    JsonError invalid_type(std::string_view expected) const;

    const nlohmann::ordered_json* json_;
    const detail::Node* node_;
};

// An object read as a record: members by exact name, unknown members ignored.
//
// The read() family is for decoders: each call stores one member into a
// field, and the first failure is kept (later calls do nothing) until
// status() hands it back:
//
//     FileEntry e;
//     if (auto ok = record->read("url", e.url).read_or("size", e.size, {}).status(); !ok)
//         return std::unexpected(ok.error());
class Record {
  public:
    Position position() const { return value_.position(); }
    const nlohmann::ordered_json& json() const { return value_.json(); }

    // The member when present, null included.
    std::optional<Value> member(std::string_view name) const;
    // The member when present and not null.
    std::optional<Value> optional(std::string_view name) const;
    // The member when present (null included), else "missing field `name`".
    std::expected<Value, JsonError> required(std::string_view name) const;

    // Required member converted with Value::as<T>.
    template <class T>
    Record& read(std::string_view name, T& out);
    // Optional member: absent or null gives std::nullopt.
    template <class T>
    Record& read(std::string_view name, std::optional<T>& out);
    // Member that falls back to `fallback` when absent or null.
    template <class T>
    Record& read_or(std::string_view name, T& out, std::type_identity_t<T> fallback);
    // The first failure of the read() calls so far.
    std::expected<void, JsonError> status() const;

  private:
    friend class Value;
    explicit Record(Value value) : value_(value) {}

    template <class T>
    void store(const std::expected<T, JsonError>& result, T& out);

    Value value_;
    std::optional<JsonError> error_;
};

// An object read as a map, in document order.
class Map {
  public:
    struct Entry {
        const std::string& key;
        Value value;
    };

    class Iterator {
      public:
        Iterator(const Map* map, std::size_t index) : map_(map), index_(index) {}
        Entry operator*() const;
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

      private:
        const Map* map_;
        std::size_t index_;
    };

    Position position() const { return value_.position(); }
    const nlohmann::ordered_json& json() const { return value_.json(); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }
    Entry at(std::size_t index) const;
    // Scans the entries; a decoder that looks keys up often copies them into
    // a map of its own first.
    std::optional<Value> find(std::string_view key) const;

  private:
    friend class Value;
    explicit Map(Value value) : value_(value) {}

    Value value_;
};

class Array {
  public:
    class Iterator {
      public:
        Iterator(const Array* array, std::size_t index) : array_(array), index_(index) {}
        Value operator*() const { return (*array_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

      private:
        const Array* array_;
        std::size_t index_;
    };

    Position position() const { return value_.position(); }
    const nlohmann::ordered_json& json() const { return value_.json(); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    Value operator[](std::size_t index) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

  private:
    friend class Value;
    explicit Array(Value value) : value_(value) {}

    Value value_;
};

// A parsed JSON text. Moving it keeps every Value taken from it valid.
class Document {
  public:
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    Value root() const;
    const nlohmann::ordered_json& json() const;
    // Hands over the tree; the Document (and its Values) must not be used after.
    nlohmann::ordered_json take_json() &&;

  private:
    friend std::expected<Document, JsonError> detail::parse_text_counted(std::string_view,
                                                                         detail::ParseStats&);
    explicit Document(std::unique_ptr<detail::DocumentData> data);

    std::unique_ptr<detail::DocumentData> data_;
};

// Nesting deeper than this many arrays and objects is refused.
inline constexpr int kMaxDepth = 128;

// Reads text from outside: invalid UTF-8 is repaired first (U+FFFD for each
// maximal invalid subpart), then the text is parsed as parse_text does.
std::expected<Document, JsonError> parse_bytes(std::string_view bytes);

// Reads text that should already be valid UTF-8; invalid UTF-8 is a Syntax
// error. Exactly one JSON value, with optional whitespace around it.
std::expected<Document, JsonError> parse_text(std::string_view text);

// ---------------------------------------------------------------------------

template <class T>
std::expected<T, JsonError> Value::as() const {
    if constexpr (std::is_same_v<T, std::string>) {
        return string_value();
    } else if constexpr (std::is_same_v<T, bool>) {
        return bool_value();
    } else if constexpr (std::is_same_v<T, double>) {
        return double_value();
    } else if constexpr (std::integral<T> && std::is_signed_v<T>) {
        static_assert(sizeof(T) <= 8);
        constexpr const char* kNames[] = {"", "i8", "i16", "", "i32", "", "", "", "i64"};
        auto v = signed_value(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                              kNames[sizeof(T)]);
        if (!v) return std::unexpected(std::move(v.error()));
        return static_cast<T>(*v);
    } else if constexpr (std::integral<T>) {
        static_assert(sizeof(T) <= 8 && !std::is_same_v<T, char>);
        constexpr const char* kNames[] = {"", "u8", "u16", "", "u32", "", "", "", "u64"};
        auto v = unsigned_value(std::numeric_limits<T>::max(), kNames[sizeof(T)]);
        if (!v) return std::unexpected(std::move(v.error()));
        return static_cast<T>(*v);
    } else {
        static_assert(sizeof(T) == 0, "Value::as supports text, bool, double and integers");
    }
}

template <class T>
void Record::store(const std::expected<T, JsonError>& result, T& out) {
    if (result) {
        out = *result;
    } else {
        error_ = result.error();
    }
}

template <class T>
Record& Record::read(std::string_view name, T& out) {
    if (error_) return *this;
    auto value = required(name);
    if (!value) {
        error_ = value.error();
    } else {
        store(value->as<T>(), out);
    }
    return *this;
}

template <class T>
Record& Record::read(std::string_view name, std::optional<T>& out) {
    if (error_) return *this;
    out.reset();
    if (auto value = optional(name)) {
        if (auto result = value->as<T>()) {
            out = std::move(*result);
        } else {
            error_ = result.error();
        }
    }
    return *this;
}

template <class T>
Record& Record::read_or(std::string_view name, T& out, std::type_identity_t<T> fallback) {
    if (error_) return *this;
    if (auto value = optional(name)) {
        store(value->as<T>(), out);
    } else {
        out = std::move(fallback);
    }
    return *this;
}

}  // namespace zm_json

/*
 * Parses JSON text into two trees of the same shape: the ordered_json values, and Nodes holding
 * start positions, repeated keys and oversized integers. Text is first checked as UTF-8, and
 * parse_bytes repairs it beforehand if needed. Parser then descends recursively with one shared
 * cursor, pos_, and each step leaves it just past what it consumed. The first failure is stored in
 * error_ and passed up as false. Both trees end up in one heap block owned by the Document, which
 * Values point into.
 */
#include "zm_json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "node.h"
#include "zm_json/es_number.h"
#include "zm_paths/text.h"

namespace zm_json {

namespace {

using Json = nlohmann::ordered_json;
using detail::Node;

constexpr std::string_view kControlInString =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Objects with more members than this look keys up through a hash index
// instead of scanning, so large maps stay linear to read.
constexpr std::size_t kIndexThreshold = 16;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Position of a byte offset in text that is valid UTF-8.
class PositionTracker {
  public:
    explicit PositionTracker(std::string_view text) : text_(text) {}

    // Cheap when offsets grow; the parser asks only for offsets at or after the
    // last one, so one parse walks the text once.
    Position at(std::size_t offset) {
        if (offset < offset_) {
            offset_ = 0;
            position_ = {};
        }
        // An offset beyond the text gives the position of its end. Continuation bytes don't move
        // the column, so the two bytes of "é" count as one.
        for (; offset_ < offset && offset_ < text_.size(); ++offset_, ++walked_) {
            const auto c = static_cast<unsigned char>(text_[offset_]);
            if (c == '\n') {
                ++position_.line;
                position_.column = 1;
            } else if (!zm_paths::is_utf8_continuation(c)) {
                ++position_.column;
            }
        }
        return position_;
    }

    // Bytes stepped over so far, restarts included.
    std::size_t walked() const { return walked_; }

  private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t walked_ = 0;
    Position position_;
};

// Recursive descent over valid UTF-8 text. Each parse step returns false on
// failure with the error stored.
class Parser {
  public:
    // Keeps views only; the text must outlive the parser.
    explicit Parser(std::string_view text) : text_(text), tracker_(text) {}

    // On failure `out` and `node` may be partly filled, and the caller has to discard them.
    // Reading *error_ is valid because a step returns false only after fail() or fail_at() has set
    // it.
    std::expected<void, JsonError> run(Json& out, Node& node) {
        skip_whitespace();
        if (!value(out, node, 0)) return std::unexpected(*error_);
        skip_whitespace();
        if (!at_end()) {
            fail(JsonErrorKind::Syntax, "trailing characters");
            return std::unexpected(*error_);
        }
        return {};
    }

    std::size_t tracker_walked() const { return tracker_.walked(); }

  private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_whitespace() {
        while (!at_end()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // Reports at pos_, so the cursor must still be on the offending character when this is called.
    bool fail(JsonErrorKind kind, std::string_view message) { return fail_at(kind, message, pos_); }

    bool fail_at(JsonErrorKind kind, std::string_view message, std::size_t offset) {
        error_.emplace(kind, std::string(message), tracker_.at(offset));
        return false;
    }

    // `depth` is the number of arrays and objects already open around this value. The cursor must
    // be on the value's first character, since its position is recorded before anything is
    // consumed.
    bool value(Json& out, Node& node, int depth) {
        if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing a value");
        node.position = tracker_.at(pos_);
        switch (peek()) {
            case '{':
                return object(out, node, depth + 1);
            case '[':
                return array(out, node, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 'n':
                return literal("null", nullptr, out);
            case 't':
                return literal("true", true, out);
            case 'f':
                return literal("false", false, out);
            default:
                if (peek() == '-' || is_digit(peek())) return number(out, node);
                return fail(JsonErrorKind::Syntax, "expected value");
        }
    }

    // Checks the word alone and leaves what follows to the caller: "nullx" at the top level fails
    // in run() as trailing characters, at the x. A text ending early, such as "nul", is Eof and
    // not Syntax.
    bool literal(std::string_view word, Json result, Json& out) {
        for (const char expected : word) {
            if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing a value");
            if (peek() != expected) return fail(JsonErrorKind::Syntax, "expected ident");
            ++pos_;
        }
        out = std::move(result);
        return true;
    }

    // The outermost container has depth 1, so 128 levels pass and the 129th is refused, with the
    // error on its opening bracket. The limit also bounds the recursion, and with it the stack
    // that nested input can use.
    bool enter(int depth) {
        if (depth > kMaxDepth) return fail(JsonErrorKind::Syntax, "recursion limit exceeded");
        ++pos_;
        skip_whitespace();
        return true;
    }

    // After a member or element: true with `done` set at the closing bracket,
    // true with the next item's start reached after a comma.
    bool separator(char close, bool& done, std::string_view eof, std::string_view expected) {
        skip_whitespace();
        if (at_end()) return fail(JsonErrorKind::Eof, eof);
        if (peek() == close) {
            ++pos_;
            done = true;
            return true;
        }
        if (peek() != ',') return fail(JsonErrorKind::Syntax, expected);
        ++pos_;
        skip_whitespace();
        // Without this check "[1,]" would be reported as "expected value". At the end of the text
        // it lets the loop go round once more, and the caller's next step reports Eof.
        if (!at_end() && peek() == close) return fail(JsonErrorKind::Syntax, "trailing comma");
        return true;
    }

    bool array(Json& out, Node& node, int depth) {
        if (!enter(depth)) return false;
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        // A closing bracket is accepted here only for an empty array; after an element,
        // separator() handles it. A lone "[" falls through to value(), which reports Eof.
        if (!at_end() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (bool done = false; !done;) {
            // Element and node are appended together, so children[i] always describes elements[i].
            Json element;
            Node element_node;
            if (!value(element, element_node, depth)) return false;
            elements.push_back(std::move(element));
            node.children.push_back(std::move(element_node));
            if (!separator(']', done, "EOF while parsing a list", "expected `,` or `]`")) {
                return false;
            }
        }
        return true;
    }

    bool object(Json& out, Node& node, int depth) {
        if (!enter(depth)) return false;
        out = Json::object();
        // ordered_map's own insert scans for the key; the vector underneath
        // lets us keep our own index.
        Json::object_t::Container& members = out.get_ref<Json::object_t&>();
        // Maps a key to its place in `members`, and stays empty while the object is small. It owns
        // copies of the keys: growth of the vector moves its strings, and views of short ones
        // would dangle.
        std::unordered_map<std::string, std::size_t> index;
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        for (bool done = false; !done;) {
            if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing an object");
            if (peek() != '"') return fail(JsonErrorKind::Syntax, "key must be a string");
            // Taken now: asking for it once the value has been read would walk
            // the tracker back to the start of the text.
            const Position key_position = tracker_.at(pos_);
            std::string key;
            if (!string(key)) return false;
            skip_whitespace();
            if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing an object");
            if (peek() != ':') return fail(JsonErrorKind::Syntax, "expected `:`");
            ++pos_;
            skip_whitespace();

            Json member;
            Node member_node;
            if (!value(member, member_node, depth)) return false;

            std::optional<std::size_t> existing;
            // With 16 members stored, the next key is the first to take the other branch, which
            // builds the index once from those already there. From then on each new member is
            // added to it as well.
            if (members.size() < kIndexThreshold) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (members[i].first == key) existing = i;
                }
            } else {
                if (index.empty()) {
                    for (std::size_t i = 0; i < members.size(); ++i)
                        index.emplace(members[i].first, i);
                }
                if (auto it = index.find(key); it != index.end()) existing = it->second;
            }
            if (existing) {
                // A repeated key keeps its first place and takes the last value.
                members[*existing].second = std::move(member);
                // The node is replaced along with the value, so positions and repeats recorded
                // inside it belong to the value kept. {"a":1,"b":2,"a":3} ends as a = 3, b = 2, in
                // that order.
                node.children[*existing] = std::move(member_node);
                // Only the first repeat in an object is remembered; parsing goes on, since a
                // repeat is an error only for some readers.
                if (!node.extra || !node.extra->duplicate) {
                    node.set_duplicate(std::move(key), key_position);
                }
            } else {
                // Must run before the next line moves `key` away and while members.size() is still
                // the new member's index.
                if (!index.empty()) index.emplace(key, members.size());
                members.emplace_back(std::move(key), std::move(member));
                node.children.push_back(std::move(member_node));
            }
            if (!separator('}', done, "EOF while parsing an object", "expected `,` or `}`")) {
                return false;
            }
        }
        return true;
    }

    // Starts on the opening quote and ends just past the closing one. Plain text is copied in
    // runs: `run` marks where the uncopied part begins and is set again after each escape.
    bool string(std::string& out) {
        ++pos_;
        std::size_t run = pos_;
        while (true) {
            if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing a string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                out.append(text_, run, pos_ - run);
                ++pos_;
                return true;
            }
            if (c == '\\') {
                out.append(text_, run, pos_ - run);
                ++pos_;
                if (!escape(out)) return false;
                run = pos_;
                continue;
            }
            // `c` is unsigned, so the bytes of non-ASCII characters aren't mistaken for control
            // characters.
            if (c < 0x20) return fail(JsonErrorKind::Syntax, kControlInString);
            ++pos_;
        }
    }

    // Entered with the cursor just past the backslash.
    bool escape(std::string& out) {
        if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing a string");
        const char c = peek();
        ++pos_;
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                // Steps back so that the error points at the unknown letter.
                --pos_;
                return fail(JsonErrorKind::Syntax, "invalid escape");
        }
        // The cursor is past both the backslash and the u, so this is the offset of the backslash.
        // Surrogate errors are reported there and not after the hex digits.
        const std::size_t escape_offset = pos_ - 2;
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail_at(JsonErrorKind::Syntax, "lone trailing surrogate in hex escape",
                           escape_offset);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // substr can't throw here, as pos_ is at most the size of the text. Near the end it
            // gives a shorter view, which compares unequal, so a text ending after a leading
            // surrogate is a Syntax error and not Eof.
            if (text_.substr(pos_, 2) != "\\u") {
                return fail_at(JsonErrorKind::Syntax, "lone leading surrogate in hex escape",
                               escape_offset);
            }
            pos_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail_at(JsonErrorKind::Syntax, "lone leading surrogate in hex escape",
                               escape_offset);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        zm_paths::append_utf8(out, cp);
        return true;
    }

    // Adds four hex digits to `out`, which must be 0 on entry. On a bad digit the cursor stays on
    // it.
    bool hex4(std::uint32_t& out) {
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing a string");
            const int digit = zm_paths::hex_digit_value(peek());
            if (digit < 0) return fail(JsonErrorKind::Syntax, "invalid escape");
            out = out * 16 + static_cast<std::uint32_t>(digit);
            ++pos_;
        }
        return true;
    }

    // Requires at least one digit, so "1." and "1e" end in Eof and "1.x" is an invalid number.
    bool digits() {
        if (at_end()) return fail(JsonErrorKind::Eof, "EOF while parsing a value");
        if (!is_digit(peek())) return fail(JsonErrorKind::Syntax, "invalid number");
        while (!at_end() && is_digit(peek())) ++pos_;
        return true;
    }

    // Scans the literal first, then picks its type. Without fraction or exponent it becomes
    // unsigned when not negative and signed when negative, as far as 64 bits reach; the rest
    // becomes a double.
    bool number(Json& out, Node& node) {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        const std::size_t int_start = pos_;
        // A leading zero must stand alone: "0" and "0.5" pass, "01" doesn't.
        if (!at_end() && peek() == '0') {
            ++pos_;
            if (!at_end() && is_digit(peek())) return fail(JsonErrorKind::Syntax, "invalid number");
        } else if (!digits()) {
            return false;
        }
        const std::size_t int_end = pos_;
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            ++pos_;
            is_float = true;
            if (!digits()) return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            is_float = true;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digits()) return false;
        }
        const std::string_view literal = text_.substr(start, pos_ - start);

        if (!is_float) {
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (std::size_t i = int_start; i < int_end && fits; ++i) {
                const auto digit = static_cast<std::uint64_t>(text_[i] - '0');
                // Tests before multiplying whether the next digit still fits. At
                // 1844674407370955161 a following 5 gives exactly UINT64_MAX and passes, while a 6
                // lowers the limit to 1844674407370955160 and fails. The wrapped product is then
                // never used, as the loop stops.
                fits = magnitude <= (UINT64_MAX - digit) / 10;
                magnitude = magnitude * 10 + digit;
            }
            constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
            if (fits && !negative) {
                out = magnitude;
                return true;
            }
            // An integer can't hold negative zero, so "-0" is stored as a double to keep its sign.
            if (fits && negative && magnitude == 0) {
                out = -0.0;
                return true;
            }
            // The magnitude may be 2^63 here, one more than the largest int64, because -2^63 is
            // representable. Subtracting as unsigned avoids signed overflow on that value.
            if (fits && negative && magnitude <= kMinMagnitude) {
                out = static_cast<std::int64_t>(0 - magnitude);
                return true;
            }
            // Beyond 64 bits the value becomes a double, as in ECMAScript;
            // the digits are kept for error messages.
            node.set_big_integer(std::string(literal));
        }
        const double value = number_from_literal(literal);
        // "1e400" is read as infinity and refused; the error points at the literal's first
        // character, not at the cursor behind it.
        if (!std::isfinite(value)) {
            return fail_at(JsonErrorKind::Syntax, "number out of range", start);
        }
        out = value;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    PositionTracker tracker_;
    std::optional<JsonError> error_;
};

// For text already known to be invalid. Finds the spot by comparing with the repaired copy.
// std::mismatch gets no end for that copy, which must therefore not be shorter than the text: a
// maximal invalid subpart has at most three bytes, and the U+FFFD put in its place takes three.
std::expected<Document, JsonError> invalid_utf8(std::string_view text) {
    const std::string repaired = zm_paths::utf8_lossy(text);
    const auto offset = static_cast<std::size_t>(
        std::mismatch(text.begin(), text.end(), repaired.begin()).first - text.begin());
    return std::unexpected(JsonError(JsonErrorKind::Syntax, "invalid unicode code point",
                                     PositionTracker(text).at(offset)));
}

}  // namespace

// Constructor, moves and destructor are defined here because destroying the unique_ptr needs the
// complete DocumentData, which reader.h only declares.
Document::Document(std::unique_ptr<detail::DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// Points into the heap block and not into the Document object, so moving the Document leaves these
// pointers valid.
Value Document::root() const {
    return Value(&data_->json, &data_->root);
}
const nlohmann::ordered_json& Document::json() const {
    return data_->json;
}
nlohmann::ordered_json Document::take_json() && {
    return std::move(data_->json);
}

std::expected<Document, JsonError> parse_text(std::string_view text) {
    detail::ParseStats ignored;
    return detail::parse_text_counted(text, ignored);
}

namespace detail {

std::expected<Document, JsonError> parse_text_counted(std::string_view text, ParseStats& stats) {
    if (!zm_paths::is_valid_utf8(text)) return invalid_utf8(text);
    auto data = std::make_unique<DocumentData>();
    Parser parser(text);
    auto done = parser.run(data->json, data->root);
    // Set before the result is checked, so a failed parse reports its cost too. Text refused as
    // invalid UTF-8 returns earlier and leaves `stats` untouched.
    stats.position_bytes_walked = parser.tracker_walked();
    if (!done) return std::unexpected(std::move(done.error()));
    return Document(std::move(data));
}

}  // namespace detail

std::expected<Document, JsonError> parse_bytes(std::string_view bytes) {
    if (zm_paths::is_valid_utf8(bytes)) return parse_text(bytes);
    // The repaired string lives until parse_text returns, which is long enough: the Document holds
    // copies of its strings and no view of the text. Positions refer to the repaired text.
    return parse_text(zm_paths::utf8_lossy(bytes));
}

}  // namespace zm_json

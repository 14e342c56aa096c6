/*
 * Serialises an ordered_json tree to text, either compact or indented by two spaces. Both entry
 * points run the same recursive writer, which appends to a single string and differs between the
 * two forms just in line breaks and the space after a colon. Object members keep the order in
 * which the tree holds them.
 */
#include "zm_json/writer.h"

#include <cmath>

#include "zm_json/canon.h"
#include "zm_json/es_number.h"

namespace zm_json {

namespace {

void write_number(std::string& out, const nlohmann::ordered_json& value) {
    // Has to be tested first, because is_number_integer() is also true for unsigned values, and
    // 18446744073709551615 read as int64 would come out as -1.
    if (value.is_number_unsigned()) {
        out += std::to_string(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        out += std::to_string(value.get<std::int64_t>());
    } else {
        const double d = value.get<double>();
        // JSON has no spelling for infinity or NaN, so they are written as null.
        if (std::isfinite(d)) {
            append_es_number(out, d);
        } else {
            out += "null";
        }
    }
}

// An indent of 0 selects the compact form. The depth is that of the value itself, so its elements
// go to depth + 1 and its closing bracket returns to depth.
void write(std::string& out, const nlohmann::ordered_json& value, int indent, int depth) {
    const bool pretty = indent > 0;
    auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null:
            out += "null";
            break;
        case nlohmann::ordered_json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case nlohmann::ordered_json::value_t::string:
            append_json_string(out, value.get_ref<const std::string&>());
            break;
        case nlohmann::ordered_json::value_t::array: {
            // Without this case the pretty form would break the line between the brackets of an
            // empty array; objects do the same below.
            if (value.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                write(out, element, indent, depth + 1);
            }
            newline(depth);
            out += ']';
            break;
        }
        case nlohmann::ordered_json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                append_json_string(out, key);
                out += pretty ? ": " : ":";
                write(out, member, indent, depth + 1);
            }
            newline(depth);
            out += '}';
            break;
        }
        case nlohmann::ordered_json::value_t::discarded:
            out += "null";
            break;
        default:
            write_number(out, value);
            break;
    }
}

}  // namespace

std::string write_compact(const nlohmann::ordered_json& value) {
    std::string out;
    write(out, value, 0, 0);
    return out;
}

// {"a":[1]} puts "a" after two spaces, 1 after four and the closing ] after two; no newline
// follows the last brace.
std::string write_pretty(const nlohmann::ordered_json& value) {
    std::string out;
    write(out, value, 2, 0);
    return out;
}

}  // namespace zm_json

/*
 * Turns a launch template into separate arguments. Placeholders of the form ${name} are first
 * filled from a PlaceholderMap, and the resulting text is then split at spaces outside quotes. The
 * two steps share one quoting rule: substitution removes quotes from values and adds its own
 * around values with spaces, so that splitting keeps each value within one argument.
 */
#include "zm_game/template.h"

#include <array>

#include "zm_paths/text.h"

namespace zm_game::args {

// A name set again keeps its first position, so entries stay in the order in which they were first
// added.
void PlaceholderMap::set(std::string name, std::string value) {
    for (auto& entry : entries_) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(name), std::move(value));
}

// The pointer leads into `entries_`, so a later set() may change or invalidate it. Null means the
// name is absent, which differs from an empty value.
const std::string* PlaceholderMap::find(std::string_view name) const {
    for (const auto& entry : entries_) {
        if (entry.first == name) return &entry.second;
    }
    return nullptr;
}

void remove_first(std::string& text, std::string_view literal) {
    if (const auto at = text.find(literal); at != std::string::npos) text.erase(at, literal.size());
}

std::string strip_java_command(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kPrefixes = {"javaw.exe", "java.exe", "javaw",
                                                                  "java"};
    const std::string lower = zm_paths::ascii_lower(text);
    for (const auto prefix : kPrefixes) {
        if (!lower.starts_with(prefix)) continue;
        const auto rest = text.substr(prefix.size());
        // The trimmed view starts where the leading white space ends (at the end
        // when the rest is all white space).
        const auto skipped =
            static_cast<std::size_t>(zm_paths::trim_white_space(rest).data() - rest.data());
        // The prefix must be a whole word: "JAVA.EXE  -cp x" gives "-cp x", while "javafx -cp x"
        // matches "java" without white space after it and stays as it is.
        if (skipped == 0) continue;
        return std::string(rest.substr(skipped));
    }
    return std::string(text);
}

std::string clean_placeholder_value(std::string_view value) {
    std::string clean;
    clean.reserve(value.size());
    for (char c : value) {
        // The cast keeps UTF-8 bytes: as a signed char they would be negative and fall below 0x20.
        // A quote must go because it would end the quoted part in split_arguments.
        if (static_cast<unsigned char>(c) >= 0x20 && c != '"') clean.push_back(c);
    }
    return clean;
}

std::expected<std::string, GameError> substitute_placeholders(std::string_view text,
                                                              const PlaceholderMap& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t quotes_before = 0;  // quotes of the template itself before `pos`
    const auto copy = [&](std::string_view part) {
        for (char c : part) quotes_before += c == '"' ? 1 : 0;
        out.append(part);
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find("${", pos);
        if (open == std::string_view::npos) break;
        const auto close = text.find('}', open + 2);
        if (close == std::string_view::npos || close == open + 2) {
            // An unclosed "${" or an empty "${}" is ordinary text: its opening is copied and the
            // search goes on behind it.
            copy(text.substr(pos, open + 2 - pos));
            pos = open + 2;
            continue;
        }
        copy(text.substr(pos, open - pos));

        const auto name = text.substr(open + 2, close - open - 2);
        const std::string* value = values.find(name);
        if (value == nullptr) {
            return std::unexpected(GameError{GameError::MissingPlaceholder{std::string(name)}});
        }
        const std::string clean = clean_placeholder_value(*value);
        // An odd count means the template has already opened a quote here. With the value A B, `-u
        // ${n}` becomes `-u "A B"`, but `"${n}/x"` becomes `"A B/x"` without a second pair.
        if (clean.find(' ') != std::string::npos && quotes_before % 2 == 0) {
            out.push_back('"');
            out += clean;
            out.push_back('"');
        } else {
            out += clean;
        }
        pos = close + 1;
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

// Quotes switch splitting off and on and are themselves dropped, even inside a word: `-Da="b c" d`
// gives `-Da=b c` and `d`. Runs of spaces and an empty `""` give no token.
std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied explicitly before the
            // next token.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

}  // namespace zm_game::args

#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zm_game/error.h"

// The text of a start-command template: removing options, the leading Java
// command, placeholder substitution with quoting, and the split into tokens.
namespace zm_game::args {

// Placeholder names and their values in insertion order; names are unique.
class PlaceholderMap {
  public:
    // Adds the name, or replaces its value where it stands.
    void set(std::string name, std::string value);
    const std::string* find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Removes the first exact occurrence of `literal`; the text around it stays.
void remove_first(std::string& text, std::string_view literal);

// The template without a leading "javaw.exe", "java.exe", "javaw" or "java"
// (ASCII case ignored) and the white space after it; a prefix counts only when
// white space follows it.
std::string strip_java_command(std::string_view text);

// A value as substitution inserts it: without control characters (below
// U+0020) and double quotes.
std::string clean_placeholder_value(std::string_view value);

// Replaces each "${name}" by its value, without control characters and double
// quotes. A value with a space is quoted unless the template already opened a
// quote before it. "${}" and an unclosed "${" stay literal; values are never
// scanned again. An unknown name fails with MissingPlaceholder.
std::expected<std::string, GameError> substitute_placeholders(std::string_view text,
                                                              const PlaceholderMap& values);

// Splits at spaces outside double quotes; quotes are dropped, empty tokens too.
std::vector<std::string> split_arguments(std::string_view text);

}  // namespace zm_game::args

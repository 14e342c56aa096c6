#pragma once

#include <string>
#include <string_view>

// Path helpers with the semantics of the ECMAScript runtime's path module, which
// the state-file formats were defined against.
namespace zm_paths::node {

// Absolute, normalised path: `path` taken relative to `base` unless it starts with "/",
// "." and empty segments dropped, ".." popping a segment (never above the root).
std::string resolve(std::string_view path, std::string_view base);

// The last component after trailing "/" are dropped; "" for "" and for "/".
std::string basename(std::string_view path);

}  // namespace zm_paths::node

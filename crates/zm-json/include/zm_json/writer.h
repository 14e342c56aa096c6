#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zm_json {

// JSON text of a value in document member order: compact (no white space) or
// pretty (two-space indent, ": ", empty containers on one line, no final line
// feed). Numbers are written the ECMAScript way; never nlohmann's dump().
std::string write_compact(const nlohmann::ordered_json& value);
std::string write_pretty(const nlohmann::ordered_json& value);

}  // namespace zm_json

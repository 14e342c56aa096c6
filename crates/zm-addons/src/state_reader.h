#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zm_addons/state.h"

// The lenient reader of "addons-state.json": it accepts the current layout and
// both layouts of the 1.x launcher, and turns odd member values into text.
namespace zm_addons::state {

// A member value as text: null, false and zero give ""; true gives "true";
// other numbers their shortest round-trip text ("5.0", "1e30"); arrays and
// objects their compact JSON text. A missing member (nullptr) counts as null.
std::string value_to_text(const nlohmann::ordered_json* value);

// Compact JSON text with numbers written as value_to_text writes them.
std::string compact_text(const nlohmann::ordered_json& value);

// One entry from one member of "installed"; none for a scalar value.
std::optional<InstalledAddon> parse_entry(std::string_view key,
                                          const nlohmann::ordered_json& value);

}  // namespace zm_addons::state

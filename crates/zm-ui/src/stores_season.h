#pragma once

#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "zm_ui/state/background.h"

// The seasonal decoration the stores are created with: the winter decision and
// the background's dots and snowflakes.
namespace zm_ui::stores {

inline constexpr int kStaticDots = 30;
inline constexpr int kSnowflakes = 30;

// The winter look: `force` is the value of ZM_FORCE_WINTER (exactly "1" forces
// it); otherwise December, January and 1 to 28 February (month 1..12).
bool is_winter(std::optional<std::string_view> force, int month, int day);

// The decision for this process: the environment and the local date.
bool winter_mode();

// The background's decoration: 30 dots always, 30 snowflakes in winter.
std::vector<views::background::StaticDot> make_static_dots(std::mt19937_64& random);
std::vector<views::background::Snowflake> make_snowflakes(std::mt19937_64& random);

// Uniform in [0, 1); never 1.
float unit_random(std::mt19937_64& random);

}  // namespace zm_ui::stores

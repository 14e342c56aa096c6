/*
 * Decides whether the winter look applies and fills the background's dots and snowflakes with
 * random values. The decision comes from an environment variable or else the local date. The
 * values come from one generator through unit_random(), so the order of the draws matters for a
 * given seed.
 */
#include "stores_season.h"

#include <cstdlib>
#include <ctime>

namespace zm_ui::stores {

bool is_winter(std::optional<std::string_view> force, int month, int day) {
    // Other values, "0" included, do not turn winter off; the date still decides.
    if (force && *force == "1") return true;
    return month == 12 || month == 1 || (month == 2 && day <= 28);
}

bool winter_mode() {
    const char* force = std::getenv("ZM_FORCE_WINTER");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0, so December's 11 becomes 12.
    return is_winter(force ? std::optional<std::string_view>(force) : std::nullopt,
                     local.tm_mon + 1, local.tm_mday);
}

float unit_random(std::mt19937_64& random) {
    // The top 24 bits as a float in [0, 1): 1.0 cannot come out.
    return static_cast<float>(random() >> 40) * 0x1.0p-24f;
}

std::vector<views::background::StaticDot> make_static_dots(std::mt19937_64& random) {
    std::vector<views::background::StaticDot> dots(kStaticDots);
    for (auto& dot : dots) {
        dot.x = unit_random(random);
        dot.y = unit_random(random);
        dot.alpha = 0.1f + 0.5f * unit_random(random);
    }
    return dots;
}

std::vector<views::background::Snowflake> make_snowflakes(std::mt19937_64& random) {
    std::vector<views::background::Snowflake> flakes(kSnowflakes);
    for (auto& flake : flakes) {
        // An offset plus a scaled draw sets each range: sizes from 3 to 10, drift from -50 to 50.
        flake.size = 3.0f + 7.0f * unit_random(random);
        flake.opacity = 0.5f + 0.5f * unit_random(random);
        flake.x = unit_random(random);
        flake.period = 10.0f + 20.0f * unit_random(random);
        flake.delay = 30.0f * unit_random(random);
        flake.drift = -50.0f + 100.0f * unit_random(random);
    }
    return flakes;
}

}  // namespace zm_ui::stores

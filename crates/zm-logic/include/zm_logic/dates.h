#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zm_logic::dates {

// The genitive month names, January first: the one table of every Russian
// date text (here and the core's news dates).
inline constexpr std::array<std::string_view, 12> kGenitiveMonths = {
    "января", "февраля", "марта",    "апреля",  "мая",    "июня",
    "июля",   "августа", "сентября", "октября", "ноября", "декабря",
};

// "2024-03-05" (white space around it allowed) as "5 марта 2024"; any other
// text comes back unchanged (untrimmed). The day is not checked against the
// month.
std::string format_date_ru(std::string_view text);

}  // namespace zm_logic::dates

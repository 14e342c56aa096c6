#pragma once

#include <string>
#include <string_view>

namespace zm_logic::dates {

// "2024-03-05" (white space around it allowed) as "5 марта 2024"; any other
// text comes back unchanged (untrimmed). The day is not checked against the
// month.
std::string format_date_ru(std::string_view text);

}  // namespace zm_logic::dates

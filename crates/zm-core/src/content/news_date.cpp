#include <ctime>
#include <string>

#include "content/news.h"
#include "zm_logic/dates.h"

namespace zm_core::content {

namespace {

// The calendar's bound: localtime_r takes far larger times (it gives the year
// 292,278,994 for the largest millisecond count) that no date text should show.
constexpr std::int64_t kLastYear = 262143;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The proleptic Gregorian year of a day count since 1970-01-01.
std::int64_t year_of_day(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string news_date_text(std::int64_t milliseconds) {
    static_assert(sizeof(std::time_t) >= 8, "dates past 2038 need a 64-bit time_t");
    const std::int64_t seconds = floor_div(milliseconds, 1000);
    const std::int64_t year = year_of_day(floor_div(seconds, 86400));
    if (year < -kLastYear || year > kLastYear) return "Invalid Date";
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return "Invalid Date";
    std::string text = std::to_string(local.tm_mday);
    text += ' ';
    text += zm_logic::dates::kGenitiveMonths[static_cast<std::size_t>(local.tm_mon)];
    text += ' ';
    text += std::to_string(static_cast<std::int64_t>(local.tm_year) + 1900);
    text += " г.";
    return text;
}

}  // namespace zm_core::content

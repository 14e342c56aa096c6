/*
 * Computes the texts and numbers shown during a launch, the memory slider's presets and warning,
 * and console lines without time stamps, holding no state of its own. launch_status_view changes
 * the given view in place, so a field that a report does not touch keeps its earlier value. Its
 * steps run in a fixed order because the later ones overwrite the earlier: the title picks the
 * label and the check state, the number helpers format percentage, speed and time, then launching
 * and the end states have the last word. The prefix strippers chain small matchers that return the
 * remaining text or nothing.
 */
#include "zm_logic/launch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "zm_core/progress_titles.h"
#include "zm_logic/text.h"
#include "zm_paths/text.h"
#include "zm_ui/texts.h"

namespace zm_logic::launch {

namespace texts = zm_ui::texts;
namespace titles = zm_core::progress_titles;

namespace {

// Lower case for matching the progress titles: ASCII and the Cyrillic capitals
// are the only characters whose lower case can be a letter of our needles.
std::string lower_for_match(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 >= 'A' && b0 <= 'Z') {
            out += static_cast<char>(b0 + 32);
            ++i;
            continue;
        }
        // Cyrillic capitals: U+0400–U+042F are D0 80–D0 AF.
        if (b0 == 0xD0 && i + 1 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            std::uint32_t c = 0;
            // The two halves of the range lie at different distances from their small letters:
            // U+0401 becomes U+0451, but U+0420 (D0 A0) becomes U+0440 (D1 80). The lead byte can
            // change too, so the code point is encoded afresh instead of adjusting the second
            // byte.
            if (b1 >= 0x80 && b1 <= 0x8F) c = 0x400u + (b1 - 0x80u) + 0x50u;  // Ѐ..Џ
            if (b1 >= 0x90 && b1 <= 0xAF) c = 0x400u + (b1 - 0x80u) + 0x20u;  // А..Я
            if (c != 0) {
                zm_paths::append_utf8(out, c);
                i += 2;
                continue;
            }
        }
        // Everything else is copied byte by byte, including a D0 that ends the text, so malformed
        // input passes through unchanged.
        out += static_cast<char>(b0);
        ++i;
    }
    return out;
}

bool contains_word(std::string_view text, std::string_view lower_word) {
    // Only the text is folded; the word must already be lower case or it cannot match.
    return lower_for_match(text).find(lower_word) != std::string::npos;
}

// Math.round: halves go up.
double round_half_up(double value) {
    // Comparing the fraction avoids adding 0.5 first, which would round the largest double below
    // 0.5 up to 1. For -2.5 the floor is -3 and the fraction 0.5, giving -2.
    const double floor = std::floor(value);
    return value - floor >= 0.5 ? floor + 1 : floor;
}

std::string button_label_for(const std::string& title) {
    if (title == titles::kLaunchingGame) return texts::kLaunchingEllipsis;
    if (title == titles::kCancelled) return texts::kCancelledLabel;
    if (title == titles::kInstallingFabric) return texts::kInstallingFabricEllipsis;
    if (title == titles::kInitialising) return texts::kInitialisingEllipsis;
    if (title == titles::kCheckingMods || title == titles::kCheckingFiles)
        return texts::kCheckingFilesEllipsis;
    if (title == titles::kDownloadingMods) return texts::kDownloadingEllipsis;
    // Titles are compared exactly, so an unlisted or empty one ends up here.
    return texts::kLoading;
}

std::string remaining_text(double seconds) {
    const double rounded = round_half_up(seconds);
    // As a double this limit is 2^64, one above the largest integer, hence >= below: casting a
    // value that large would be undefined.
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    const std::uint64_t t = rounded >= kMax ? std::numeric_limits<std::uint64_t>::max()
                                            : static_cast<std::uint64_t>(rounded);
    if (t < 60) return fmt::format("{}{}", t, texts::kSecondsUnit);
    // Minutes are not split into hours: 3600 gives "60:00". Rounding comes before the split, so
    // 59.5 becomes 60 and prints as "1:00", and 75.5 prints as "1:16".
    return fmt::format("{}:{:02}", t / 60, t % 60);
}

}  // namespace

std::string js_round_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    const double r = round_half_up(value);
    // Also catches negative zero, which the format call would print as "-0".
    if (r == 0) return "0";
    return fmt::format("{:.0f}", r);
}

std::string js_to_fixed2(double value) {
    if (value >= 1e21 || std::isinf(value)) {
        if (std::isinf(value)) return "inf";
        // Every double this large is a whole number: its exact digits.
        return fmt::format("{:.0f}", value);
    }
    // The double's exact decimal expansion (at most 1074 fraction digits), then
    // rounded at the second digit with ties upward, as toFixed does.
    char exact[1200];
    const int length = std::snprintf(exact, sizeof exact, "%.1080f", std::fabs(value));
    std::string digits(exact, static_cast<std::size_t>(length));
    const std::size_t point = digits.find('.');
    // Since the expansion is exact, the third fraction digit alone decides. 0.125 gives "0.13",
    // while 1.005 is stored slightly below its written value, has a 4 there and gives "1.00".
    const bool up = digits[point + 3] >= '5';
    std::string kept = digits.substr(0, point) + digits.substr(point + 1, 2);
    if (up) {
        bool carry = true;
        // The digits are held without the point so a carry can run from the fraction into the
        // whole part: 9.996 keeps "999", which turns into "000", gains a leading 1 and comes out
        // as "10.00".
        for (std::size_t i = kept.size(); carry && i > 0; --i) {
            char& digit = kept[i - 1];
            carry = digit == '9';
            digit = carry ? '0' : static_cast<char>(digit + 1);
        }
        if (carry) kept.insert(kept.begin(), '1');
    }
    std::string out = kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    return value < 0 && !zero ? "-" + out : out;
}

LaunchStatusView default_launch_status() {
    // Fields not set here keep the struct's defaults, so the dialog is closed and the button idle.
    LaunchStatusView view;
    view.title = texts::kLoading;
    view.subtitle = texts::kPleaseWait;
    view.detail = texts::kLoading;
    view.percent_text = "0%";
    view.button_label = texts::kPlay;
    return view;
}

LaunchStatusFlags launch_status_view(LaunchStatusView& view,
                                     const zm_core::event::LaunchProgress& report) {
    const std::string& title = report.title;
    const double percent = report.percent_again;  // the second copy is the one read
    LaunchStatusFlags flags{report.transfer, false, false};

    // 1–2: busy, open, and the button's label.
    view.progress_open = true;
    view.button_busy = true;
    flags.launching = report.launching || title == titles::kLaunchingGame;
    view.button_label =
        report.launching ? std::string(texts::kLaunchingEllipsis) : button_label_for(title);
    view.button_progress_visible = true;

    // 3: a file check without a known percentage shows an indeterminate bar.
    const bool check_title = title == titles::kCheckingMods || title == titles::kCheckingFiles;
    // Outside the two exact titles, the word counts only while nothing is being transferred; a
    // download whose texts mention a check is still shown as a download.
    const bool checking =
        check_title || (!report.transfer && (contains_word(title, titles::kCheckWord) ||
                                             contains_word(report.detail, titles::kCheckWord)));

    // 4–5: the dialog's two lines.
    if (check_title ||
        (stage_code(report) == kCheckingStageCode && contains_word(title, titles::kCheckWord))) {
        // Both check titles share one heading, so moving from mods to files does not change the
        // dialog's title.
        view.title = titles::kCheckingFiles;
    } else {
        view.title = title.empty() ? std::string(texts::kLoading) : title;
    }
    view.subtitle = report.status.empty() ? std::string(texts::kPleaseWait) : report.status;

    // 6: the percentage.
    if (checking && percent <= 0) {
        // The bar values are left alone here; only the text goes.
        view.indeterminate = true;
        view.percent_text.clear();
    } else {
        view.indeterminate = false;
        // std::clamp would pass a NaN through, so the bars keep their previous position instead.
        // The text is rounded separately: at 99.5 the bar stands at 99.5 and the text says "100%".
        if (!std::isnan(percent)) {
            const auto clamped = static_cast<float>(std::clamp(percent, 0.0, 100.0));
            view.progress = clamped;
            view.button_progress = clamped;
        }
        view.percent_text = js_round_text(percent) + "%";
    }

    // 7–8: the detail line; older console output goes.
    if (!report.detail.empty()) {
        view.detail = report.detail;
    } else {
        view.detail = checking ? texts::kCheckingFilesEllipsis : texts::kLoading;
    }
    view.output_line.clear();

    // 9: speed and remaining time.
    const double speed = report.speed;
    // Written as a negation so that a NaN speed clears both texts as well.
    if (!(speed > 0)) {
        view.speed_text.clear();
        view.eta_text.clear();
    } else {
        view.speed_text = js_to_fixed2(speed) + texts::kSpeedUnit;
        // The finite and positive checks are what remaining_text relies on when it casts to an
        // unsigned integer.
        if (report.remaining && std::isfinite(*report.remaining) && *report.remaining > 0) {
            view.eta_text = texts::kRemainingPrefix + remaining_text(*report.remaining);
        } else {
            view.eta_text.clear();
        }
    }

    // 10: the game is starting.
    if (flags.launching) {
        // Has to follow the steps above, because it replaces the detail and clears the percentage,
        // speed and time they have just written. The title and subtitle stay.
        view.button_label = texts::kLaunchingEllipsis;
        view.indeterminate = true;
        view.detail = texts::kLaunchingGameEllipsis;
        view.output_line.clear();
        view.percent_text.clear();
        view.speed_text.clear();
        view.eta_text.clear();
        flags.downloading = false;
    }

    // 11: end states.
    if (title == titles::kGameFailed || title == titles::kDownloadFailed) {
        // Undoes the indeterminate bar that a launching report may have set above. progress_open
        // stays true, so the dialog can show the failure while the button returns to Play.
        view.indeterminate = false;
        view.failed = true;
        view.progress = 100;
        view.button_busy = false;
        view.button_label = texts::kPlay;
        view.button_progress_visible = false;
    } else {
        // Any report that is not a failure clears the mark left by an earlier one. Cancelling is
        // told through the flag; the button stays busy here.
        view.failed = false;
        flags.cancelled = title == titles::kCancelled;
        if (flags.cancelled) flags.downloading = false;
    }
    return flags;
}

RamPresets ram_presets() {
    return RamPresets{{"2 GB", "8 GB", "16 GB", "32 GB"}, 0, 2048, 32768, 1024};
}

std::optional<std::string> ram_warning(std::uint64_t system_mb, std::uint32_t chosen_mb) {
    // Zero stands for an unknown amount on either side, and then there is nothing to compare.
    if (chosen_mb == 0 || system_mb == 0) return std::nullopt;
    // With 16000 MB, half is 7.81 GiB, floored to 7, so 7168 MB is advised. Choosing 8192 warns,
    // and the text names the machine's memory as 16 GB because that figure is rounded to nearest.
    const double half_gib = std::floor(static_cast<double>(system_mb) * 0.5 / 1024.0);
    const auto gib = static_cast<std::uint32_t>(std::clamp(half_gib, 0.0, 4294967295.0));
    std::uint32_t recommended = gib * 1024u;  // wraps as 32-bit arithmetic does
    if (recommended < 2049) recommended = 2048;
    if (chosen_mb <= recommended) return std::nullopt;
    const auto system_gib = std::llround(static_cast<double>(system_mb) / 1024.0);
    return fmt::format(fmt::runtime(texts::kRamWarning), system_gib, recommended);
}

std::optional<std::string_view> strip_digits_prefix(std::string_view text, std::size_t n) {
    // Checked first so the loop cannot read past the end. Digits after the first n are left in the
    // rest: "123" with n = 2 leaves "3", which the separator expected next then rejects.
    if (text.size() < n) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    return text.substr(n);
}

namespace {

// `text` after `literal`, or none.
std::optional<std::string_view> strip_literal(std::string_view text, std::string_view literal) {
    if (!text.starts_with(literal)) return std::nullopt;
    return text.substr(literal.size());
}

// "hh:mm:ss" at the start: the rest after it.
std::optional<std::string_view> strip_clock(std::string_view text) {
    // An empty result skips the remaining steps. Only the shape is checked, so "99:99:99" passes
    // too.
    auto rest = strip_digits_prefix(text, 2);
    if (rest) rest = strip_literal(*rest, ":");
    if (rest) rest = strip_digits_prefix(*rest, 2);
    if (rest) rest = strip_literal(*rest, ":");
    if (rest) rest = strip_digits_prefix(*rest, 2);
    return rest;
}

// "[hh:mm:ss]" at the start.
std::optional<std::string_view> strip_bracketed_clock(std::string_view text) {
    auto rest = strip_literal(text, "[");
    if (rest) rest = strip_clock(*rest);
    if (rest) rest = strip_literal(*rest, "]");
    return rest;
}

// "[yyyy-mm-dd<white space>hh:mm:ss]" at the start.
std::optional<std::string_view> strip_bracketed_stamp(std::string_view text) {
    auto rest = strip_literal(text, "[");
    if (rest) rest = strip_digits_prefix(*rest, 4);
    if (rest) rest = strip_literal(*rest, "-");
    if (rest) rest = strip_digits_prefix(*rest, 2);
    if (rest) rest = strip_literal(*rest, "-");
    if (rest) rest = strip_digits_prefix(*rest, 2);
    if (!rest) return std::nullopt;
    const std::string_view after_blank = js_trim_start(*rest);
    // Trimming only shortens the view from the front, so an equal size means no blank stood
    // between date and time.
    if (after_blank.size() == rest->size()) return std::nullopt;  // at least one blank
    rest = strip_clock(after_blank);
    if (rest) rest = strip_literal(*rest, "]");
    return rest;
}

}  // namespace

std::string_view strip_log_prefix(std::string_view line) {
    // Each prefix is tried once, in this order, and a failed match leaves the line as it was.
    // "[12:34:56] [2024-03-05 12:34:56] text" becomes "text"; with the two swapped, only the dated
    // one goes. The result is a view into the caller's text and must not outlive it.
    if (auto rest = strip_bracketed_clock(line)) line = js_trim_start(*rest);
    if (auto rest = strip_bracketed_stamp(line)) line = js_trim_start(*rest);
    return line;
}

}  // namespace zm_logic::launch

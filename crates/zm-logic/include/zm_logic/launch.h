#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_core/events.h"

// The texts of the play button and the progress dialog, the memory slider's
// fixed presets and warning, and console line clean-up; no Qt.
namespace zm_logic::launch {

// What the play panel, the play button and the progress dialog draw.
struct LaunchStatusView {
    std::string title;
    std::string subtitle;
    std::string detail;
    std::string percent_text;  // "42%"; empty while no percentage is shown
    std::string speed_text;    // "5.22 МБ/с"; empty when unknown
    std::string eta_text;      // "осталось ~1:16"; empty when unknown
    std::string output_line;   // last line of the game's console
    std::string button_label;
    float progress = 0;         // 0..100, the dialog's bar
    float button_progress = 0;  // 0..100, the play button's fill
    bool progress_open = false;
    bool indeterminate = false;
    bool failed = false;
    std::uint8_t output_stream = 0;  // 1: the line came from the error output
    bool button_busy = false;
    bool button_progress_visible = false;  // drawn only while button_busy

    bool operator==(const LaunchStatusView&) const = default;
};

// What one progress report says beyond the texts.
struct LaunchStatusFlags {
    bool downloading = false;
    bool cancelled = false;
    bool launching = false;

    bool operator==(const LaunchStatusFlags&) const = default;
};

// The memory slider's model.
struct RamPresets {
    std::vector<std::string> labels;
    std::uint64_t system_mb = 0;  // 0: unknown
    std::uint32_t min_mb = 0;
    std::uint32_t max_mb = 0;
    std::uint32_t step_mb = 0;

    bool operator==(const RamPresets&) const = default;
};

// The display stage of the file check in a progress report.
inline constexpr std::uint8_t kCheckingStageCode = 5;

// The report's display stage, whatever type the event carries it in.
inline std::uint8_t stage_code(const zm_core::event::LaunchProgress& report) {
    return static_cast<std::uint8_t>(report.phase);
}

// The idle state: "Играть", nothing open, nothing busy.
LaunchStatusView default_launch_status();

// Applies one progress report to `view`.
LaunchStatusFlags launch_status_view(LaunchStatusView& view,
                                     const zm_core::event::LaunchProgress& report);

// The fixed presets used while the machine's memory is unknown.
RamPresets ram_presets();

// The warning under the memory slider when `chosen_mb` is more than half the
// machine's memory (rounded down to whole GiB, at least 2048 MB).
std::optional<std::string> ram_warning(std::uint64_t system_mb, std::uint32_t chosen_mb);

// The rest of `text` after its first `n` bytes when those are all ASCII digits.
std::optional<std::string_view> strip_digits_prefix(std::string_view text, std::size_t n);

// A console line without a leading "[hh:mm:ss]" and then a leading
// "[yyyy-mm-dd hh:mm:ss]", each with the white space after it.
std::string_view strip_log_prefix(std::string_view line);

// Number texts as ECMAScript writes them: Math.round's halves-up integer, and
// toFixed(2).
std::string js_round_text(double value);
std::string js_to_fixed2(double value);

}  // namespace zm_logic::launch

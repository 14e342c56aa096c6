#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zm_sync {

// What kind of work a progress report belongs to; the consumer picks its default
// title by it. The sync sends 0 to 4, the launch 5; nothing sends 6.
enum class ProgressStage : std::uint8_t {
    Checking = 0,
    DownloadingMods = 1,
    LoadingResources = 2,
    InstallingMods = 3,
    InstallingJava = 4,
    Launching = 5,
    Failed = 6,
};

// One progress report, moved into the sink.
struct SyncProgress {
    std::optional<double> percent;  // 0..100; when absent the consumer uses done / total
    std::optional<double> speed;    // MiB per second
    std::optional<double> eta;      // seconds left
    std::string title;
    std::optional<std::string> detail;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: unknown
    ProgressStage stage = ProgressStage::Checking;

    // A stage-start report: nothing done yet, no per cent, speed or detail.
    static SyncProgress make(std::string_view title, ProgressStage stage, std::uint64_t total);

    // The report with `detail` as its second line (replacing any earlier one).
    SyncProgress with_detail(std::string_view detail) &&;

    bool operator==(const SyncProgress&) const = default;
};

// Receives every report of a run; callable from any thread, also from blocking work.
using ProgressSink = std::function<void(SyncProgress)>;

// The title the consumer shows when a report has no detail.
std::string_view default_title(ProgressStage stage);

// The per cent the consumer shows: `percent` when present, else done × 100 / total
// rounded half away from zero, 0 when the total is unknown.
double shown_percent(const SyncProgress& progress);

}  // namespace zm_sync

/*
 * Builds progress reports and works out the title and percentage to show for them.
 */
#include "zm_sync/progress.h"

#include <cmath>
#include <cstddef>

#include "zm_progress_titles/titles.h"

namespace zm_sync {

namespace titles = zm_progress_titles;

SyncProgress SyncProgress::make(std::string_view title, ProgressStage stage, std::uint64_t total) {
    SyncProgress progress;
    progress.title = std::string(title);
    progress.total = total;
    progress.stage = stage;
    return progress;
}

SyncProgress SyncProgress::with_detail(std::string_view text) && {
    detail = std::string(text);
    return std::move(*this);
}

// Failed must stay the last stage, and each stage needs a title in the table, or this stops the
// build.
static_assert(titles::kStageDefaults.size() == static_cast<std::size_t>(ProgressStage::Failed) + 1);

std::string_view default_title(ProgressStage stage) {
    // A value outside the table gets the download-failed title instead of reading past the end.
    const auto code = static_cast<std::size_t>(stage);
    return code < titles::kStageDefaults.size() ? titles::kStageDefaults[code]
                                                : titles::kDownloadFailed;
}

// An explicit percent wins and is returned unrounded. Otherwise 1 of 8 gives 12.5, shown as 13,
// and a zero total gives 0. The result is not clamped: 3 of 2 gives 150.
double shown_percent(const SyncProgress& progress) {
    if (progress.percent) return *progress.percent;
    if (progress.total == 0) return 0.0;
    // std::round rounds halves away from zero.
    return std::round(static_cast<double>(progress.done) * 100.0 /
                      static_cast<double>(progress.total));
}

}  // namespace zm_sync

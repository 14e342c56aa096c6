#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zm_addons/service.h"
#include "zm_net/download.h"

// The progress of add-on downloads: speed meters and the relays that turn the
// download engine's byte counts into throttled reports.
namespace zm_addons::service {

// A speed meter shared by the relays of one install; the engine calls them
// from its own threads.
struct SharedMeter {
    std::mutex mutex;
    zm_net::download::SpeedMeter meter;
};

// 500 ms between samples, the last 5 kept, starting now.
std::shared_ptr<SharedMeter> make_meter(const SteadyClock& now);

double speed_of(SharedMeter& meter);

// done × 100 / total rounded half away from zero, clamped to 0..255; 100 for a
// total of 0.
std::uint8_t install_percent(std::uint64_t done, std::uint64_t total);

// The install's relay for one file: a report at most every 200 ms, and always
// when the engine is past 99 %.
zm_hash::ProgressCallback relay_file_progress(SteadyClock now, std::shared_ptr<SharedMeter> meter,
                                              InstallProgress progress, std::uint64_t done_before,
                                              std::uint64_t total);

// The reconcile's relay for one file, with its own meter: a report at most
// every 500 ms, and always when the engine is past 99 %.
zm_hash::ProgressCallback relay_reconcile_progress(SteadyClock now, std::string title,
                                                   ReconcileCallback progress);

}  // namespace zm_addons::service

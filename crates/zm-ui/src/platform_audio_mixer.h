#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "zm_ui/platform_audio.h"

namespace zm_ui::platform {

// Mixes the sounds that are playing into the device's interleaved float frames.
// `add` runs on the interface thread and `mix` on the audio thread; a voice
// holds its own reference to its samples and is dropped once it has played out.
// Sounds at another rate are resampled linearly; mono sounds feed every output
// channel, and stereo sounds fold down for a mono output.
class Mixer {
  public:
    Mixer(std::uint32_t sample_rate, std::uint16_t channels);

    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint16_t channels() const { return channels_; }

    void add(std::shared_ptr<const PcmSound> sound, float volume);

    // Overwrites `out` (a whole number of frames) with the sum of the playing
    // voices, clipped to -1..1, and advances them.
    void mix(std::span<float> out);

    std::size_t playing() const;

  private:
    struct Voice {
        std::shared_ptr<const PcmSound> sound;
        std::uint64_t played = 0;  // output frames so far
        float volume = 1;
    };

    // The source position of a voice is played × source rate / output rate,
    // kept in integers so a sound lasts exactly as long at any rate.
    bool done(const Voice& voice) const;
    float sample_at(const Voice& voice, std::size_t channel) const;

    std::uint32_t sample_rate_;
    std::uint16_t channels_;
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
};

}  // namespace zm_ui::platform

/*
 * Sums the playing sounds into the device's buffer, one output frame at a time. Adding a sound
 * appends a voice; each mix then reads every voice at its own position, advances it and drops the
 * finished ones. One mutex guards the voice list, so it cannot change in the middle of a buffer.
 */
#include "platform_audio_mixer.h"

#include <algorithm>

namespace zm_ui::platform {

Mixer::Mixer(std::uint32_t sample_rate, std::uint16_t channels)
    : sample_rate_(sample_rate == 0 ? 1 : sample_rate), channels_(channels == 0 ? 1 : channels) {
    // Room for bursts of overlapping clicks without reallocating.
    voices_.reserve(16);
}

void Mixer::add(std::shared_ptr<const PcmSound> sound, float volume) {
    // With a source rate of zero, done() would stay false and the voice would never leave the
    // list.
    if (!sound || sound->frames() == 0 || sound->sample_rate == 0) return;
    std::lock_guard lock(mutex_);
    voices_.push_back(Voice{std::move(sound), 0, volume});
}

std::size_t Mixer::playing() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

bool Mixer::done(const Voice& voice) const {
    // Cross-multiplied, so nothing is rounded: 100 frames at 24000 Hz on a 48000 Hz device end at
    // played = 200.
    return voice.played * voice.sound->sample_rate >=
           static_cast<std::uint64_t>(voice.sound->frames()) * sample_rate_;
}

float Mixer::sample_at(const Voice& voice, std::size_t channel) const {
    const auto& pcm = *voice.sound;
    const std::size_t last = pcm.frames() - 1;
    const std::uint64_t scaled = voice.played * pcm.sample_rate;
    const auto first = static_cast<std::size_t>(scaled / sample_rate_);
    // For 24000 Hz into 48000 Hz, played = 3 gives scaled = 72000, so first = 1 and frac = 0.5.
    const float frac = static_cast<float>(scaled % sample_rate_) / static_cast<float>(sample_rate_);

    auto frame_value = [&](std::size_t frame) -> float {
        // The clamp makes interpolation past the end repeat the last frame instead of reading
        // beyond the samples.
        const float* at = pcm.samples.data() + std::min(frame, last) * pcm.channels;
        if (channels_ == 1 && pcm.channels > 1) {
            float sum = 0;
            for (std::size_t c = 0; c < pcm.channels; ++c) sum += at[c];
            return sum / static_cast<float>(pcm.channels);
        }
        return at[std::min<std::size_t>(channel, pcm.channels - 1)];
    };

    const float a = frame_value(first);
    if (frac == 0.0f) return a;
    return a + (frame_value(first + 1) - a) * frac;
}

void Mixer::mix(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t frames = out.size() / channels_;
    std::lock_guard lock(mutex_);
    for (auto& voice : voices_) {
        for (std::size_t f = 0; f < frames && !done(voice); ++f) {
            for (std::size_t c = 0; c < channels_; ++c) {
                out[f * channels_ + c] += voice.volume * sample_at(voice, c);
            }
            ++voice.played;
        }
    }
    std::erase_if(voices_, [this](const Voice& voice) { return done(voice); });
    for (auto& sample : out) sample = std::clamp(sample, -1.0f, 1.0f);
}

}  // namespace zm_ui::platform

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zm_ui::platform {

// A decoded sound held in memory: interleaved float samples in -1..1.
struct PcmSound {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Why no audio output could be opened.
struct AudioError {
    enum class Kind : std::uint8_t {
        DriverUnavailable,  // the audio system itself did not start
        NoDevice,           // it started, but no output device opened
    };
    Kind kind;
    std::string detail;  // the audio system's own text

    std::string display() const;
};

// An open output device with its mixer; sound plays on the audio system's own
// thread. Close it by destroying it.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;

    // Starts one sound at a linear volume and returns at once; it plays to its
    // end alongside anything already playing. The output keeps its own
    // reference to the samples while they play.
    virtual void play(std::shared_ptr<const PcmSound> sound, float volume) = 0;
};

struct AudioOutputOptions {
    // The audio driver to use instead of the system's choice (SDL's driver name,
    // for example "dummy" in tests); ignored where there is only one.
    std::optional<std::string> driver;
};

// Opens the default output device, falling back to the first other device that
// opens.
std::expected<std::unique_ptr<AudioOutput>, AudioError> open_audio_output(
    const AudioOutputOptions& options = {});

}  // namespace zm_ui::platform

#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "zm_rt/unique_function.h"
#include "zm_ui/assets.h"
#include "zm_ui/platform_audio.h"

namespace zm_ui::sound {

// The interface sounds. Tick reuses the click sound, louder.
enum class SoundKind : std::uint8_t { Click = 0, Redirect = 1, Start = 2, Tick = 3 };

// A decoded sound, shared by every play of it; null when there is none.
using DecodedSound = std::shared_ptr<const platform::PcmSound>;

// The interface's sound set: made once at start-up by open_output and owned by
// the shell for the rest of the run.
struct Sounds {
    // Null when no output device could be opened; the slots are then empty too.
    std::unique_ptr<platform::AudioOutput> output;
    DecodedSound click;     // "sounds/click.mp3"
    DecodedSound redirect;  // "sounds/redirect.mp3"
    DecodedSound start;     // "sounds/start.mp3"
    // The soundsEnabled setting; takes effect with the next play.
    bool enabled = true;

    // Takes the output and the decoded sounds of a finished open; keeps `enabled`,
    // which the settings may have changed while the device was opening.
    void adopt(Sounds&& opened);
};

using assets::FileLookup;
using OutputOpener =
    std::function<std::expected<std::unique_ptr<platform::AudioOutput>, platform::AudioError>()>;

// Opens the audio output and, when that worked, decodes the three sounds. With
// no output one WARN line is logged and every play stays silent for the run.
Sounds open_output();
// The same with the output and the files supplied by the caller.
Sounds open_output(const OutputOpener& open, const FileLookup& lookup);

// The system's default output device (with its fallbacks).
OutputOpener system_output();

// Opens the audio output, and decodes the sounds, on a thread of its own
// ("zm-audio-open"): probing a machine without a sound device takes a good part
// of a second, which the first frame must not wait for. `ready` gets the sound
// set on that thread. The destructor waits for the open to finish.
class OutputOpening {
  public:
    using Ready = zm_rt::UniqueFunction<void(Sounds)>;

    OutputOpening(OutputOpener open, FileLookup lookup, Ready ready);
    ~OutputOpening();
    OutputOpening(const OutputOpening&) = delete;
    OutputOpening& operator=(const OutputOpening&) = delete;

  private:
    std::thread thread_;
};

// Decodes one sound file of the asset table. Null when the file is missing
// (quietly) or does not decode (with a WARN line).
DecodedSound decode_sound(std::string_view path, const FileLookup& lookup = assets::get);

// Starts the sound of `kind` and returns at once. Does nothing without a sound
// set, with sounds switched off, without an output or when that sound is
// missing. Interface thread only.
void play(const Sounds* sounds, SoundKind kind);

}  // namespace zm_ui::sound

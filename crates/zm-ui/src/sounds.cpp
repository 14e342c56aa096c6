/*
 * Opens the audio output, decodes three MP3 clips and plays them on request. OutputOpening runs
 * open_output on a thread of its own and gives the result to a callback; adopt moves such a result
 * into an existing Sounds, from which play then reads. A missing device or clip leaves a null
 * member, and play skips those, so a failure costs the sound and nothing else.
 */
#include "zm_ui/sounds.h"

#include <exception>
#include <utility>

#include "sounds_mp3.h"
#include "zm_log/logger.h"
#include "zm_platform/thread_name.h"

namespace zm_ui::sound {

namespace {

constexpr std::string_view kClickPath = "sounds/click.mp3";
constexpr std::string_view kRedirectPath = "sounds/redirect.mp3";
constexpr std::string_view kStartPath = "sounds/start.mp3";

struct Slot {
    DecodedSound Sounds::*sound;
    float volume;
};

Slot slot_of(SoundKind kind) {
    switch (kind) {
        case SoundKind::Click:
            return {&Sounds::click, 0.15f};
        case SoundKind::Redirect:
            return {&Sounds::redirect, 0.15f};
        case SoundKind::Start:
            return {&Sounds::start, 0.15f};
        // Tick has no clip of its own: it is the click, played at 0.2 instead of 0.15.
        case SoundKind::Tick:
            return {&Sounds::click, 0.2f};
    }
    // Only a value outside the enumerators gets here; play returns on the null member pointer.
    return {nullptr, 0.0f};
}

}  // namespace

// Takes over the output and the clips but not `enabled`, which keeps the value already set here.
void Sounds::adopt(Sounds&& opened) {
    output = std::move(opened.output);
    click = std::move(opened.click);
    redirect = std::move(opened.redirect);
    start = std::move(opened.start);
}

OutputOpener system_output() {
    return [] { return platform::open_audio_output(); };
}

Sounds open_output() {
    return open_output(system_output(), assets::get);
}

OutputOpening::OutputOpening(OutputOpener open, FileLookup lookup, Ready ready)
    : thread_(
          [open = std::move(open), lookup = std::move(lookup), ready = std::move(ready)]() mutable {
              zm_platform::set_current_thread_name("zm-audio-open");
              // `ready` runs on the opening thread, not on the one that constructed this object.
              ready(open_output(open, lookup));
          }) {}

// Blocks until both the opening and `ready` have ended, so `ready` must not wait for the
// destroying thread.
OutputOpening::~OutputOpening() {
    if (thread_.joinable()) thread_.join();
}

Sounds open_output(const OutputOpener& open, const FileLookup& lookup) {
    Sounds sounds;
    auto output = open();
    // Without a device the clips are not decoded at all: play would never reach them.
    if (!output) {
        zm_log::warn("[UI] No audio output device: {}", output.error().display());
        return sounds;
    }
    sounds.output = std::move(*output);
    sounds.click = decode_sound(kClickPath, lookup);
    sounds.redirect = decode_sound(kRedirectPath, lookup);
    sounds.start = decode_sound(kStartPath, lookup);
    return sounds;
}

DecodedSound decode_sound(std::string_view path, const FileLookup& lookup) {
    const auto file = lookup(path);
    if (!file) return nullptr;
    auto pcm = decode_mp3(file->data);
    if (!pcm) {
        zm_log::warn("[UI] Failed to decode sound {}: {}", path, pcm.error().display());
        return nullptr;
    }
    return std::make_shared<const platform::PcmSound>(std::move(*pcm));
}

void play(const Sounds* sounds, SoundKind kind) {
    if (sounds == nullptr || !sounds->enabled) return;
    const auto slot = slot_of(kind);
    if (slot.sound == nullptr) return;
    const auto& sound = sounds->*slot.sound;
    if (!sound || !sounds->output) return;
    try {
        sounds->output->play(sound, slot.volume);
    } catch (const std::exception&) {
        // A sound is decoration: a failed play must not reach the button that asked.
    }
}

}  // namespace zm_ui::sound

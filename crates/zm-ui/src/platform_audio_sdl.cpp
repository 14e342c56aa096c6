// The audio output on Linux and other non-Apple systems: one SDL audio device
// whose callback pulls from our mixer.
#include <SDL.h>
#include <fmt/format.h>

#include <memory>
#include <span>
#include <string>

#include "platform_audio_mixer.h"
#include "zm_log/logger.h"
#include "zm_ui/platform_audio.h"

#if ZM_UI_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#if ZM_UI_HAVE_ALSA
extern "C" {
// ALSA reports a machine without sound cards on stderr line by line while SDL
// probes it; SDL's own error text says the same in one line, which we log.
static void zm_ui_ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}
}
#endif

namespace zm_ui::platform {

namespace {

constexpr int kRequestedRate = 48000;
constexpr Uint16 kBufferFrames = 512;

// What the device callback reads; the mixer is set once the device's real rate
// is known and before the device starts.
struct CallbackState {
    std::unique_ptr<Mixer> mixer;
};

void fill(void* user, Uint8* stream, int length) {
    auto* state = static_cast<CallbackState*>(user);
    std::span<float> out(reinterpret_cast<float*>(stream),
                         static_cast<std::size_t>(length) / sizeof(float));
    state->mixer->mix(out);
}

class SdlAudioOutput final : public AudioOutput {
  public:
    SdlAudioOutput(std::unique_ptr<CallbackState> state, SDL_AudioDeviceID device)
        : state_(std::move(state)), device_(device) {}

    ~SdlAudioOutput() override {
        // Closing waits for a running callback, so the mixer is free to go after.
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    void play(std::shared_ptr<const PcmSound> sound, float volume) override {
        state_->mixer->add(std::move(sound), volume);
    }

  private:
    std::unique_ptr<CallbackState> state_;
    SDL_AudioDeviceID device_;
};

std::string sdl_error() {
    const char* text = SDL_GetError();
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown error");
}

bool init_audio(const AudioOutputOptions& options) {
    // The launcher handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#if ZM_UI_HAVE_ALSA
    snd_lib_error_set_handler(&zm_ui_ignore_alsa_error);
#endif
    if (options.driver) {
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, options.driver->c_str(), SDL_HINT_OVERRIDE);
    }
    const bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (options.driver) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return ok;
}

std::expected<std::unique_ptr<AudioOutput>, AudioError> open_on_this_thread(
    const AudioOutputOptions& options) {
    if (!init_audio(options)) {
        return std::unexpected(AudioError{AudioError::Kind::DriverUnavailable, sdl_error()});
    }

    auto state = std::make_unique<CallbackState>();
    SDL_AudioSpec want{};
    want.freq = kRequestedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = &fill;
    want.userdata = state.get();
    SDL_AudioSpec have{};

    // SDL converts format and channels for us; a different rate is cheaper to
    // follow in the mixer than to convert twice.
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
    std::string default_error;
    if (device == 0) {
        default_error = sdl_error();
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count && device == 0; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name != nullptr) device = SDL_OpenAudioDevice(name, 0, &want, &have, changes);
        }
    }
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return std::unexpected(AudioError{AudioError::Kind::NoDevice, default_error});
    }

    state->mixer = std::make_unique<Mixer>(static_cast<std::uint32_t>(have.freq),
                                           static_cast<std::uint16_t>(have.channels));
    const char* driver = SDL_GetCurrentAudioDriver();
    zm_log::debug("[UI] Audio output: {} at {} Hz", driver != nullptr ? driver : "?", have.freq);
    SDL_PauseAudioDevice(device, 0);
    return std::make_unique<SdlAudioOutput>(std::move(state), device);
}

}  // namespace

std::expected<std::unique_ptr<AudioOutput>, AudioError> open_audio_output(
    const AudioOutputOptions& options) {
    auto opened = open_on_this_thread(options);
    // The device is opened on a short-lived thread: SDL's per-thread state (its
    // error text) would otherwise go with the thread unfreed.
    SDL_TLSCleanup();
    return opened;
}

}  // namespace zm_ui::platform

#pragma once

#include <memory>
#include <vector>

#include "zm_ui/platform_audio.h"
#include "zm_ui/sounds.h"

namespace zm_test {

struct PlayedSound {
    std::shared_ptr<const zm_ui::platform::PcmSound> sound;
    float volume = 0;
};

// An audio output that only records what it was asked to play. The record is
// shared, so it stays readable after the output has moved into a sound set.
class RecordingAudioOutput final : public zm_ui::platform::AudioOutput {
  public:
    using Record = std::shared_ptr<std::vector<PlayedSound>>;

    explicit RecordingAudioOutput(Record record) : record_(std::move(record)) {}

    void play(std::shared_ptr<const zm_ui::platform::PcmSound> sound, float volume) override {
        record_->push_back({std::move(sound), volume});
    }

    // An opener for zm_ui::sound::open_output that hands out a recorder.
    static zm_ui::sound::OutputOpener opener(Record record) {
        return [record]() -> std::expected<std::unique_ptr<zm_ui::platform::AudioOutput>,
                                           zm_ui::platform::AudioError> {
            return std::make_unique<RecordingAudioOutput>(record);
        };
    }

  private:
    Record record_;
};

}  // namespace zm_test

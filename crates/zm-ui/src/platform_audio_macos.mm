// The audio output on macOS: an Audio Queue on the default output device whose
// buffers are refilled from our mixer on the queue's own thread.
#import <AudioToolbox/AudioToolbox.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <span>

#include "platform_audio_mixer.h"
#include "zm_ui/platform_audio.h"

namespace zm_ui::platform {

namespace {

constexpr UInt32 kRate = 48000;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kBufferFrames = 512;
constexpr UInt32 kBufferBytes = kBufferFrames * kChannels * sizeof(float);
constexpr std::size_t kBufferCount = 3;

class QueueAudioOutput final : public AudioOutput {
  public:
    static std::expected<std::unique_ptr<AudioOutput>, AudioError> open() {
        auto output = std::unique_ptr<QueueAudioOutput>(new QueueAudioOutput());

        AudioStreamBasicDescription format{};
        format.mSampleRate = kRate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        format.mFramesPerPacket = 1;
        format.mChannelsPerFrame = kChannels;
        format.mBitsPerChannel = 32;
        format.mBytesPerFrame = kChannels * sizeof(float);
        format.mBytesPerPacket = format.mBytesPerFrame;

        // No run loop: the queue calls back on a thread of its own.
        OSStatus status = AudioQueueNewOutput(&format, &QueueAudioOutput::refill, output.get(),
                                              nullptr, nullptr, 0, &output->queue_);
        if (status != noErr) {
            return std::unexpected(AudioError{AudioError::Kind::DriverUnavailable,
                                              fmt::format("AudioQueueNewOutput: {}", status)});
        }
        for (auto& buffer : output->buffers_) {
            status = AudioQueueAllocateBuffer(output->queue_, kBufferBytes, &buffer);
            if (status != noErr) {
                return std::unexpected(
                    AudioError{AudioError::Kind::DriverUnavailable,
                               fmt::format("AudioQueueAllocateBuffer: {}", status)});
            }
            refill(output.get(), output->queue_, buffer);
        }
        status = AudioQueueStart(output->queue_, nullptr);
        if (status != noErr) {
            return std::unexpected(
                AudioError{AudioError::Kind::NoDevice, fmt::format("AudioQueueStart: {}", status)});
        }
        return output;
    }

    ~QueueAudioOutput() override {
        if (queue_ != nullptr) {
            // Immediate and synchronous: no callback runs once this returns.
            AudioQueueStop(queue_, true);
            AudioQueueDispose(queue_, true);
        }
    }

    QueueAudioOutput(const QueueAudioOutput&) = delete;
    QueueAudioOutput& operator=(const QueueAudioOutput&) = delete;

    void play(std::shared_ptr<const PcmSound> sound, float volume) override {
        mixer_.add(std::move(sound), volume);
    }

  private:
    QueueAudioOutput() = default;

    static void refill(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer) {
        auto* self = static_cast<QueueAudioOutput*>(user);
        self->mixer_.mix(std::span(static_cast<float*>(buffer->mAudioData),
                                   std::size_t{kBufferFrames} * kChannels));
        buffer->mAudioDataByteSize = kBufferBytes;
        AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
    }

    Mixer mixer_{kRate, static_cast<std::uint16_t>(kChannels)};
    AudioQueueRef queue_ = nullptr;
    std::array<AudioQueueBufferRef, kBufferCount> buffers_{};
};

}  // namespace

std::expected<std::unique_ptr<AudioOutput>, AudioError> open_audio_output(
    const AudioOutputOptions&) {
    return QueueAudioOutput::open();
}

}  // namespace zm_ui::platform

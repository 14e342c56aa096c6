/*
 * Follows a sound from its embedded MP3 bytes to mixed samples. decode_mp3() is held to known
 * rates and frame counts, play() is checked through a recording output whose record the test
 * shares, and the mixer gets small hand-made PCM buffers. Only two tests open a platform output,
 * one with an unknown driver name and one with the dummy driver. Tests that count log lines clear
 * the shared LogCapture first and then wait for a marker, because lines may arrive after the call
 * that logged them.
 */
#include "zm_ui/sounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "platform_audio_mixer.h"
#include "recording_audio_output.h"
#include "sounds_mp3.h"
#include "zm_log/logger.h"
#include "zm_test/log_capture.h"
#include "zm_ui/assets.h"
#include "zm_ui/platform_audio.h"

namespace zm_ui::sound {
namespace {

using namespace std::chrono_literals;
using platform::AudioError;
using platform::Mixer;
using platform::PcmSound;
using zm_test::RecordingAudioOutput;

// Logs a marker and waits for it, so every line logged before it has arrived.
std::vector<std::string> lines_until_marker() {
    // The counter outlives the call, so a wait cannot be satisfied by a marker that an earlier
    // test left in the capture.
    static int counter = 0;
    const auto marker = "[Test] sounds marker " + std::to_string(++counter);
    zm_log::warn("{}", marker);
    zm_test::LogCapture::instance().wait_for(marker, 1, 5s);
    return zm_test::LogCapture::instance().lines();
}

std::size_t count_containing(const std::vector<std::string>& lines, std::string_view needle) {
    std::size_t n = 0;
    // Adds 0 or 1 per line, so a line that holds the text twice still counts once.
    for (const auto& line : lines) n += line.find(needle) != std::string::npos;
    return n;
}

// An unknown path gives an empty span, which decode_mp3() reports as NoAudio. A missing asset
// therefore shows up as a failed decode with its path in the message.
std::span<const std::byte> bytes_of(std::string_view path) {
    const auto file = assets::get(path);
    return file ? file->data : std::span<const std::byte>();
}

// The order matters: tests that play the whole array compare record positions with it, for example
// Redirect before Start.
constexpr SoundKind kAllKinds[] = {SoundKind::Click, SoundKind::Redirect, SoundKind::Start,
                                   SoundKind::Tick};

TEST(Mp3DecodeTest, EmbeddedSoundsDecodeToTheirFullLength) {
    // The lengths the generator synthesised; the encoder's delay and padding are gone.
    const struct {
        std::string_view path;
        std::uint32_t rate;
        // Frames per channel, not samples: 3600 frames at 48000 Hz are 75 ms, 17199 at 44100 Hz
        // are 390 ms and 36000 at 48000 Hz are 750 ms.
        std::size_t frames;
    } cases[] = {
        {"sounds/click.mp3", 48000, 3600},
        {"sounds/redirect.mp3", 44100, 17199},
        {"sounds/start.mp3", 48000, 36000},
    };
    for (const auto& c : cases) {
        const auto pcm = decode_mp3(bytes_of(c.path));
        ASSERT_TRUE(pcm) << c.path << ": " << pcm.error().display();
        EXPECT_EQ(pcm->sample_rate, c.rate) << c.path;
        EXPECT_EQ(pcm->channels, 2) << c.path;
        EXPECT_EQ(pcm->frames(), c.frames) << c.path;
        // The lower bound fails on a decode of the right length that holds only silence, the upper
        // one on samples outside the float range of -1 to 1.
        float peak = 0;
        for (const float s : pcm->samples) peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.3f) << c.path;
        EXPECT_LE(peak, 1.0f) << c.path;
    }
}

TEST(Mp3DecodeTest, DataWithoutMp3FramesIsAnErrorAndACutStreamDecodesItsHead) {
    const std::string text = "definitely not an mp3 file, just text that goes on for a while";
    EXPECT_EQ(decode_mp3(std::as_bytes(std::span(text))).error().kind, DecodeError::Kind::NoAudio);
    EXPECT_EQ(decode_mp3({}).error().kind, DecodeError::Kind::NoAudio);

    const auto whole = bytes_of("sounds/start.mp3");
    // Half of the bytes need not end on a frame border, so the last frame may be incomplete. The
    // exact count depends on the encoding, hence only the open range between 0 and 36000.
    const auto head = decode_mp3(whole.first(whole.size() / 2));
    ASSERT_TRUE(head);
    EXPECT_GT(head->frames(), 0u);
    EXPECT_LT(head->frames(), 36000u);
}

TEST(SoundsTest, EachKindPlaysItsSoundAtItsVolume) {
    // The test and the output share this vector, so plays can be read here while `sounds` owns the
    // output.
    const auto record = std::make_shared<std::vector<zm_test::PlayedSound>>();
    const Sounds sounds = open_output(RecordingAudioOutput::opener(record), assets::get);
    ASSERT_TRUE(sounds.output && sounds.click && sounds.redirect && sounds.start);
    EXPECT_TRUE(sounds.enabled);

    const struct {
        SoundKind kind;
        // Refers to a field of `sounds`, so the comparison below is one of pointers. Tick has no
        // sound of its own: it plays the click at 0.2 where Click uses 0.15.
        const DecodedSound& sound;
        float volume;
    } cases[] = {
        {SoundKind::Click, sounds.click, 0.15f},
        {SoundKind::Redirect, sounds.redirect, 0.15f},
        {SoundKind::Start, sounds.start, 0.15f},
        {SoundKind::Tick, sounds.click, 0.2f},
    };
    for (const auto& c : cases) {
        record->clear();
        play(&sounds, c.kind);
        ASSERT_EQ(record->size(), 1u) << static_cast<int>(c.kind);
        // The decoded samples are shared, never decoded again for a play.
        EXPECT_EQ(record->front().sound, c.sound);
        EXPECT_FLOAT_EQ(record->front().volume, c.volume);
    }
    // Two different files must give two different pointers, or the identity checks above would
    // prove little.
    EXPECT_NE(sounds.click, sounds.start);
}

TEST(SoundsTest, SwitchedOffPlaysNothingAndSwitchingOnActsOnTheNextPlay) {
    const auto record = std::make_shared<std::vector<zm_test::PlayedSound>>();
    Sounds sounds = open_output(RecordingAudioOutput::opener(record), assets::get);
    // play() looks at the flag on each call, so it can be changed without opening the output
    // again.
    sounds.enabled = false;
    for (const auto kind : kAllKinds) play(&sounds, kind);
    EXPECT_TRUE(record->empty());

    sounds.enabled = true;
    play(&sounds, SoundKind::Start);
    play(&sounds, SoundKind::Start);
    ASSERT_EQ(record->size(), 2u);  // a second play does not replace the first
    EXPECT_EQ((*record)[0].sound, (*record)[1].sound);

    play(nullptr, SoundKind::Click);  // no sound set at all: nothing happens
}

TEST(SoundsTest, AnUnusableClickFileSilencesClickAndTickOnly) {
    // Bytes that are present but hold no MP3 frame. The lookup hands out a view of this string, so
    // it has to outlive every decode.
    const std::string junk(4096, 'x');
    const struct {
        const char* name;
        bool present;
        // A file that is absent is skipped silently; one that is there but cannot be decoded logs
        // one warning.
        std::size_t warnings;
    } cases[] = {{"missing", false, 0}, {"undecodable", true, 1}};
    for (const auto& c : cases) {
        zm_test::LogCapture::instance().clear();
        const auto record = std::make_shared<std::vector<zm_test::PlayedSound>>();
        const assets::FileLookup lookup =
            [&](std::string_view path) -> std::optional<assets::EmbeddedFile> {
            auto file = assets::get(path);
            if (path != "sounds/click.mp3") return file;
            if (!c.present) return std::nullopt;
            file->data = std::as_bytes(std::span(junk));
            return file;
        };
        const Sounds sounds = open_output(RecordingAudioOutput::opener(record), lookup);
        EXPECT_FALSE(sounds.click) << c.name;

        for (const auto kind : kAllKinds) play(&sounds, kind);
        // Four plays leave two records: Click and Tick both need the missing click sound, which
        // leaves Redirect and then Start.
        ASSERT_EQ(record->size(), 2u) << c.name;
        EXPECT_EQ((*record)[0].sound, sounds.redirect);
        EXPECT_EQ((*record)[1].sound, sounds.start);

        const auto lines = lines_until_marker();
        EXPECT_EQ(count_containing(lines, "[WARN] [UI] Failed to decode sound sounds/click.mp3: "),
                  c.warnings)
            << c.name;
        // The wider search counts every UI line, so it also fails if a play of the missing sound
        // logs something.
        EXPECT_EQ(count_containing(lines, "[UI] "), c.warnings) << c.name;
    }
}

TEST(SoundsTest, WithoutAnOutputOneWarningIsLoggedAndNothingIsDecodedOrPlayed) {
    zm_test::LogCapture::instance().clear();
    // Stays 0 because the output is opened before any file is looked up, and a failed opening ends
    // the work there.
    int lookups = 0;
    const assets::FileLookup counting = [&](std::string_view path) {
        ++lookups;
        return assets::get(path);
    };
    const OutputOpener no_device =
        []() -> std::expected<std::unique_ptr<platform::AudioOutput>, AudioError> {
        return std::unexpected(AudioError{AudioError::Kind::NoDevice, "no sound card here"});
    };
    const Sounds sounds = open_output(no_device, counting);
    EXPECT_FALSE(sounds.output || sounds.click || sounds.redirect || sounds.start);
    EXPECT_EQ(lookups, 0);
    // Twelve plays in all, yet one warning below: it belongs to the opening and is not repeated
    // per play.
    for (int i = 0; i < 3; ++i) {
        for (const auto kind : kAllKinds) play(&sounds, kind);
    }
    const auto lines = lines_until_marker();
    EXPECT_EQ(count_containing(lines, "[WARN] [UI] No audio output device: no sound card here"),
              1u);
    EXPECT_EQ(count_containing(lines, "[UI] "), 1u);
}

TEST(PlatformAudioTest, AnUnavailableAudioSystemIsAnErrorWithTheSystemsText) {
    // No driver has this name, so opening must fail on any machine, and the error text has to name
    // the driver asked for.
    const auto output = platform::open_audio_output({.driver = "zm-no-such-driver"});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, AudioError::Kind::DriverUnavailable);
    EXPECT_NE(output.error().display().find("zm-no-such-driver"), std::string::npos)
        << output.error().display();
}

TEST(PlatformAudioTest, TheNullDeviceOpensPlaysAndCloses) {
    auto output = platform::open_audio_output({.driver = "dummy"});
    ASSERT_TRUE(output) << output.error().display();
    const auto click = decode_sound("sounds/click.mp3");
    ASSERT_TRUE(click);
    // A click lasts 75 ms, so eight started in a row overlap and can still be running when the
    // output is closed.
    for (int i = 0; i < 8; ++i) (*output)->play(click, 0.15f);
    output->reset();  // closing with sounds still playing
}

// Samples are interleaved by channel, so the vector holds frames times channels values.
std::shared_ptr<const PcmSound> pcm(std::uint32_t rate, std::uint16_t channels,
                                    std::vector<float> samples) {
    return std::make_shared<const PcmSound>(PcmSound{rate, channels, std::move(samples)});
}

TEST(MixerTest, OverlappingSoundsAddUpWithTheirVolumesAndClip) {
    Mixer mixer(48000, 2);
    // In frame 0 the left side is 0.25 + 0.2 + 2.0 = 2.45 and the right -0.25 + 0.2 + 2.0 = 1.95,
    // both clipped to 1. Frame 1 has lost the third sound and gives 0.45 and -0.05, frame 2 has
    // only the first left, and frame 3 is silent.
    mixer.add(pcm(48000, 2, {0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f}), 0.5f);
    mixer.add(pcm(48000, 1, {0.2f, 0.2f}), 1.0f);
    mixer.add(pcm(48000, 1, {1.0f}), 2.0f);
    EXPECT_EQ(mixer.playing(), 3u);

    // Filled with 9 so that the test fails if mix() adds to the old contents or leaves the tail
    // after the last sound untouched.
    std::vector<float> out(8, 9.0f);
    mixer.mix(out);
    const std::vector<float> expected = {1.0f, 1.0f, 0.45f, -0.05f, 0.25f, -0.25f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6) << i;
    EXPECT_EQ(mixer.playing(), 0u);

    mixer.mix(out);
    for (const float s : out) EXPECT_EQ(s, 0.0f);
}

TEST(MixerTest, SoundsAtOtherRatesAndChannelCountsKeepTheirDuration) {
    const struct {
        std::uint32_t source_rate;
        std::uint16_t source_channels;
        std::uint16_t out_channels;
        std::size_t source_frames;
        // Every row lasts 10 ms: 441 frames at 44100 Hz take as long as 480 at the mixer's 48000
        // Hz.
        std::size_t out_frames;  // frames until the voice is done
    } cases[] = {
        {48000, 2, 2, 480, 480},
        {44100, 2, 2, 441, 480},
        {24000, 1, 2, 240, 480},
        {96000, 2, 1, 960, 480},
    };
    for (const auto& c : cases) {
        Mixer mixer(48000, c.out_channels);
        mixer.add(pcm(c.source_rate, c.source_channels,
                      std::vector<float>(c.source_frames * c.source_channels, 0.25f)),
                  1.0f);
        // Stops one output frame short of the end, so the voice must still be playing; the single
        // frame mixed afterwards has to finish it. Together they pin the length to the exact
        // frame.
        std::vector<float> out((c.out_frames - 1) * c.out_channels);
        mixer.mix(out);
        EXPECT_EQ(mixer.playing(), 1u) << c.source_rate;
        // A constant input must stay constant through rate and channel conversion, up to the last
        // frames, where reading past the end would pull the value down.
        for (const float s : out) ASSERT_NEAR(s, 0.25f, 1e-6) << c.source_rate;
        std::vector<float> last(c.out_channels);
        mixer.mix(last);
        EXPECT_EQ(mixer.playing(), 0u) << c.source_rate;
    }
}

}  // namespace
}  // namespace zm_ui::sound

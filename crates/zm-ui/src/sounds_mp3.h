#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "zm_ui/platform_audio.h"

namespace zm_ui::sound {

// Why an MP3 did not decode.
struct DecodeError {
    enum class Kind : std::uint8_t {
        Decoder,    // the decoder could not be set up
        Malformed,  // the stream broke off with an error
        NoAudio,    // no MPEG audio frame in the data
    };
    Kind kind;
    std::string detail;

    std::string display() const;
};

// Decodes a whole MP3 held in memory to float PCM at the stream's own rate and
// channel count (mono or stereo). Encoder delay and padding are removed when
// the stream says how much there is.
std::expected<platform::PcmSound, DecodeError> decode_mp3(std::span<const std::byte> bytes);

}  // namespace zm_ui::sound

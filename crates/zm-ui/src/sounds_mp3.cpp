/*
 * Turns a complete MP3 in memory into float samples through mpg123's feed mode. decode_mp3 limits
 * the decoder to float output, hands it all the bytes at once and then drains it chunk by chunk
 * into one PcmSound. Failures come back as a DecodeError with a kind and a detail text, and the
 * owning handle is released on each return.
 */
#include "sounds_mp3.h"

#include <mpg123.h>

#include <array>
#include <memory>

namespace zm_ui::sound {

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

std::unexpected<DecodeError> fail(DecodeError::Kind kind, std::string detail) {
    return std::unexpected(DecodeError{kind, std::move(detail)});
}

}  // namespace

std::string DecodeError::display() const {
    switch (kind) {
        case Kind::Decoder:
            return std::string("MP3 decoder unavailable: ").append(detail);
        case Kind::Malformed:
            return std::string("broken MP3 stream: ").append(detail);
        case Kind::NoAudio:
            return "no MP3 audio found";
    }
    return detail;
}

std::expected<platform::PcmSound, DecodeError> decode_mp3(std::span<const std::byte> bytes) {
    // A no-op since mpg123 1.27; older versions need it once per process.
    mpg123_init();
    int error = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &error));
    // There is no handle to ask for its last error here, so the code from mpg123_new is turned
    // into text directly.
    if (!handle) return fail(DecodeError::Kind::Decoder, mpg123_plain_strerror(error));
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);

    // Always float samples, mono or stereo, at whatever rate the stream has.
    mpg123_format_none(handle.get());
    // The rate table belongs to mpg123 and is not freed here.
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) {
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }

    if (mpg123_open_feed(handle.get()) != MPG123_OK ||
        mpg123_feed(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size()) != MPG123_OK) {
        return fail(DecodeError::Kind::Decoder, mpg123_strerror(handle.get()));
    }

    platform::PcmSound pcm;
    // 4608 floats are 18432 bytes, or 2304 frames of stereo.
    std::array<float, 4608> chunk{};
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(handle.get(), reinterpret_cast<unsigned char*>(chunk.data()),
                                       sizeof(chunk), &done);
        // A new format is news, not an error: the rate and channel count are noted and the loop
        // reads on.
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle.get(), &rate, &channels, &encoding);
            pcm.sample_rate = static_cast<std::uint32_t>(rate);
            pcm.channels = static_cast<std::uint16_t>(channels);
        }
        // Samples are appended before the result is judged, because the last read can deliver data
        // along with its end code. `done` counts bytes: 18432 of them are 4608 floats.
        pcm.samples.insert(pcm.samples.end(), chunk.begin(), chunk.begin() + done / sizeof(float));
        // The whole input was fed beforehand, so a call for more data means the end of the stream.
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            return fail(DecodeError::Kind::Malformed, mpg123_strerror(handle.get()));
        }
    }
    // Running out of input is no error to the loop, so a stream that never yielded sound is caught
    // here.
    if (pcm.channels == 0 || pcm.frames() == 0) return fail(DecodeError::Kind::NoAudio, {});
    pcm.samples.resize(pcm.frames() * pcm.channels);
    return pcm;
}

}  // namespace zm_ui::sound

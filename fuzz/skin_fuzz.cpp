// A player's skin: the PNG decoder around libpng, the head cut from the skin,
// and the Base64 reader of the session profile's textures. Any bytes decode
// without a crash to a picture whose pixels fill exactly width × height × 4
// bytes and that respects the size limit; the head is the face with the hat
// laid over it (an opaque hat pixel shows as it is, a clear one shows the
// face); Base64 written from bytes reads back to them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "skin/base64.h"
#include "skin/head.h"
#include "skin/png_rgba.h"

namespace {

namespace skin = zm_core::skin;

// Pictures past this are refused here: they only cost memory and time.
constexpr std::uint64_t kLimit = std::uint64_t{4} << 20;

// --- The library calls ---------------------------------------------------------

std::optional<skin::RgbaImage> decode(std::string_view bytes, std::uint64_t max_bytes) {
    return skin::decode_png_rgba(bytes, max_bytes);
}
std::optional<std::vector<std::uint8_t>> head_of(const skin::RgbaImage& image) {
    return skin::compose_head(image);
}
std::optional<std::string> from_base64(std::string_view text) {
    return skin::decode_base64(text);
}

// -------------------------------------------------------------------------------

std::string to_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

const std::uint8_t* pixel(const skin::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    return image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
}

void check_head(const skin::RgbaImage& image) {
    const auto head = head_of(image);
    const bool big_enough =
        image.width >= skin::kMinSkinWidth && image.height >= skin::kMinSkinHeight;
    ZM_FUZZ_CHECK(head.has_value() == big_enough, "a head from a picture of the wrong size");
    if (!head) return;
    ZM_FUZZ_CHECK(head->size() == 256, "a head is not 8 × 8 RGBA");
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::uint8_t* face = pixel(image, 8 + x, 8 + y);
            const std::uint8_t* hat = pixel(image, 40 + x, 8 + y);
            const std::uint8_t* out = head->data() + (y * 8 + x) * 4;
            if (hat[3] == 255) {
                ZM_FUZZ_CHECK(std::equal(hat, hat + 4, out), "an opaque hat pixel does not show");
            } else if (hat[3] == 0 && face[3] == 0) {
                ZM_FUZZ_CHECK(out[0] == 0 && out[1] == 0 && out[2] == 0 && out[3] == 0,
                              "a clear pixel is not cleared");
            } else if (hat[3] == 0) {
                ZM_FUZZ_CHECK(std::equal(face, face + 4, out), "a face pixel under no hat changed");
            } else {
                ZM_FUZZ_CHECK(out[3] >= hat[3] && out[3] >= face[3],
                              "a laid-over pixel grew clearer");
            }
        }
    }
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = zm_fuzz::as_text(data, size);

    if (const auto image = decode(bytes, kLimit)) {
        const std::uint64_t pixels = std::uint64_t{image->width} * image->height * 4;
        ZM_FUZZ_CHECK(image->width > 0 && image->height > 0 && pixels <= kLimit,
                      "a picture over the limit or empty");
        ZM_FUZZ_CHECK(image->pixels.size() == pixels, "the pixels do not fill the picture");
        ZM_FUZZ_CHECK(!decode(bytes, pixels - 1), "a picture just over its limit decoded");
        const auto again = decode(bytes, pixels);
        ZM_FUZZ_CHECK(again && again->pixels == image->pixels, "a second decoding differs");
        check_head(*image);
    }

    const auto decoded = from_base64(bytes);
    if (decoded) ZM_FUZZ_CHECK(decoded->size() <= bytes.size() * 3 / 4, "Base64 grew the text");
    const auto round = from_base64(to_base64(bytes));
    ZM_FUZZ_CHECK(round && *round == bytes, "Base64 does not read back");
    return 0;
}

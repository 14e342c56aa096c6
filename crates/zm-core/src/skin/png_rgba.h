#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zm_core::skin {

// A decoded picture: 8-bit RGBA rows from the top-left, straight alpha.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4
};

// The most pixel bytes a picture may decode to.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{512} << 20;

// A PNG file expanded to 8-bit RGBA without any gamma transform. The header is
// read first: a picture above `max_bytes` is refused before any pixel buffer
// exists. Nothing for any fault.
std::optional<RgbaImage> decode_png_rgba(std::string_view bytes,
                                         std::uint64_t max_bytes = kMaxDecodedBytes);

}  // namespace zm_core::skin

#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zm_test {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A PNG file (8-bit RGBA, filter 0) built by hand, so that a test controls
// every chunk: `gamma_one` adds a gAMA chunk of 1.0, which a reader that
// applied gamma would let change the pixels.
inline std::string make_png(std::uint32_t width, std::uint32_t height,
                            const std::function<Rgba(std::uint32_t, std::uint32_t)>& pixel,
                            bool gamma_one = false) {
    const auto be32 = [](std::string& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&](const char* type, const std::string& data) {
        be32(png, static_cast<std::uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        png += body;
        be32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    chunk("IHDR", header);
    if (gamma_one) {
        std::string gamma;
        be32(gamma, 100000);
        chunk("gAMA", gamma);
    }
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            raw += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b),
                    static_cast<char>(p.a)};
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", "");
    return png;
}

// A PNG whose header declares `width` × `height` but whose data is one tiny
// compressed row: a reader that sized its buffer from the header first would
// allocate the whole picture.
inline std::string make_png_header_only(std::uint32_t width, std::uint32_t height) {
    std::string png = make_png(1, 1, [](auto, auto) { return Rgba{0, 0, 0, 255}; });
    // The IHDR data starts after the signature, length and type (16 bytes).
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

inline std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int pending = 0;
    for (const unsigned char c : bytes) {
        bits = (bits << 8) | c;
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            out.push_back(kAlphabet[(bits >> pending) & 63]);
        }
    }
    if (pending > 0) out.push_back(kAlphabet[(bits << (6 - pending)) & 63]);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

}  // namespace zm_test

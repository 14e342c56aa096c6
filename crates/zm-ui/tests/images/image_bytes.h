/*
 * Builds image files in memory, so that image tests need no files on disk. A pixel image comes
 * from a list of coloured bands and is encoded by Qt, while the GIF and the header-only PNG are
 * put together byte by byte. Every literal with zero bytes is given an explicit length, because a
 * plain C string would stop at the first zero.
 */
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace zm_ui::images::testing {

// An image of vertical bands: each (end column, colour) up to its end.
inline QImage bands(int w, int h, const std::vector<std::pair<int, QColor>>& cols) {
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int x = 0; x < w; ++x) {
        // Columns past the final end keep the last colour, so `cols` must not be empty. The first
        // entry whose end exceeds x wins, so the ends must ascend: with ends 10 and 20, x = 10
        // takes the second colour.
        QColor c = cols.back().second;
        for (const auto& [end, colour] : cols)
            if (x < end) {
                c = colour;
                break;
            }
        for (int y = 0; y < h; ++y) img.setPixelColor(x, y, c);
    }
    return img;
}

inline std::string png_bytes(const QImage& image) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return out.toStdString();
}

// A GIF of 1 × 1 frames with the given delays in hundredths of a second.
inline std::string gif_bytes(const std::vector<int>& delays_cs) {
    std::string g = "GIF89a";
    g += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);                  // 1 × 1, 2-colour table
    g += std::string("\x00\x00\x00\xff\xff\xff", 6);                      // black, white
    g += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop
    for (int d : delays_cs) {
        g += std::string("\x21\xf9\x04\x00", 4);
        // The delay is stored low byte first: 300 becomes 0x2c, 0x01. Only 16 bits are kept.
        g += static_cast<char>(d & 0xff);
        g += static_cast<char>((d >> 8) & 0xff);
        g += std::string("\x00\x00", 2);
        g += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        g += std::string("\x02\x02\x44\x01\x00", 5);
    }
    g += ';';
    return g;
}

inline std::uint32_t crc32(const std::string& data) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : data) {
        c ^= b;
        // The bracketed mask is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header declares w × h but that carries almost no data.
inline std::string png_declaring(std::uint32_t w, std::uint32_t h) {
    auto be = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& body) {
        // The length counts the body alone, but the checksum covers type and body.
        return be(static_cast<std::uint32_t>(body.size())) + type + body + be(crc32(type + body));
    };
    std::string ihdr = be(w) + be(h) + std::string("\x08\x06\x00\x00\x00", 5);
    std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

}  // namespace zm_ui::images::testing

#include "skin/png_rgba.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace zm_core::skin {

namespace {

struct Cursor {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* cursor = static_cast<Cursor*>(png_get_io_ptr(png));
    if (length > cursor->size - cursor->at) png_error(png, "truncated");
    std::memcpy(out, cursor->data + cursor->at, length);
    cursor->at += length;
}

// libpng reports a fault by jumping back to the setjmp below: the default
// handler would print to stderr first.
[[noreturn]] void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Owns libpng's two structures.
class PngReader {
  public:
    PngReader() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The two steps that may jump hold only trivially destructible locals, so the
// jump skips no destructor.

bool read_header(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    // Palette, low bit depths and transparency chunks to RGB(A); 16-bit to 8;
    // grey to RGB; an opaque alpha where there is none. No gamma handling is
    // asked for, so the file's gAMA and sRGB chunks change no pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return png_get_rowbytes(png, info) == static_cast<png_size_t>(width) * 4;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace

std::optional<RgbaImage> decode_png_rgba(std::string_view bytes, std::uint64_t max_bytes) {
    PngReader reader;
    if (!reader.ok()) return std::nullopt;
    Cursor cursor{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    png_set_read_fn(reader.png(), &cursor, read_from_memory);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!read_header(reader.png(), reader.info(), width, height)) return std::nullopt;
    const std::uint64_t size = std::uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || size > max_bytes) return std::nullopt;

    RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(size))};
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) rows[y] = image.pixels.data() + y * width * 4;
    if (!read_rows(reader.png(), reader.info(), rows.data())) return std::nullopt;
    return image;
}

}  // namespace zm_core::skin

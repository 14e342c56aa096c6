#pragma once

#include <expected>
#include <string>
#include <vector>

#include "zm_test/demo/build.h"

namespace zm_test::demo {

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool deflate = false;  // random contents are stored: deflating them gains nothing
};

// A ZIP archive with the entries in this order and one fixed DOS time, so the
// same entries always give the same bytes.
std::expected<std::string, DemoError> zip_image(const std::vector<ZipEntry>& entries);

struct TarEntry {
    std::string name;  // a directory's name ends with "/"
    std::string bytes;
    int mode = 0644;
};

// A gzip-compressed ustar archive with one fixed time and no gzip time stamp.
std::expected<std::string, DemoError> tar_gz_image(const std::vector<TarEntry>& entries);

}  // namespace zm_test::demo

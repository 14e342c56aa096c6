#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zm_ui::assets::detail {

// One compiled-in file as the generated table holds it.
struct RawAsset {
    std::string_view path;
    std::uint64_t modified;
    std::uint64_t created;
    std::array<std::uint8_t, 32> sha256;
    std::string_view bytes;
};

// The generated table, sorted by path in ascending byte order.
std::span<const RawAsset> raw_assets();

// The same paths as a plain list, in the same order.
std::span<const std::string_view> raw_paths();

}  // namespace zm_ui::assets::detail

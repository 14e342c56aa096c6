#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "skin/png_rgba.h"

namespace zm_core::skin {

// The smallest skin a head is cut from.
inline constexpr std::uint32_t kMinSkinWidth = 48;
inline constexpr std::uint32_t kMinSkinHeight = 16;

// The 8 × 8 face at (8, 8) with the hat layer at (40, 8) laid over it, as 256
// RGBA bytes; nothing for a picture smaller than 48 × 16.
std::optional<std::vector<std::uint8_t>> compose_head(const RgbaImage& skin);

}  // namespace zm_core::skin

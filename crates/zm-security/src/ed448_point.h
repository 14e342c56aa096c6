#pragma once

#include <cstdint>
#include <span>

namespace zm_security::detail {

// RFC 8032 5.2.3 decoding of a 57-byte Ed448 point, answering only whether it
// succeeds: y below p, the seven unused bits zero, (y² − 1)/(d·y² − 1) a square,
// and no negative zero for x.
bool decodes_as_ed448_point(std::span<const std::uint8_t, 57> encoding);

}  // namespace zm_security::detail

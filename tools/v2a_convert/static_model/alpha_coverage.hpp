// Whether an embedded albedo image (KTX2 as the texture conversion writes it, or PNG) carries cut-out
// coverage in its alpha channel: more than 1% of its pixels have an alpha under 128.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "error.hpp"

namespace v2a_convert::static_model {

// The KTX2 decoder's or the PNG decoder's message when the bytes cannot be decoded; images without an
// alpha channel answer false.
std::expected<bool, Error> alpha_coverage(std::span<const std::uint8_t> bytes);

}  // namespace v2a_convert::static_model

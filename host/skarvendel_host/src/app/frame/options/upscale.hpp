#pragma once
// The upscaler and render scale of the host's command line: reading "--upscale", the check of both once
// all options are read, and the start-up line that names the mode in force. This build has no
// upscaler of its own, so only native output at a render scale from 0.1 to 1.0 passes.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/frame/error.hpp"

namespace skarvendel_host {

enum class Upscaler : std::uint8_t { Native = 0, Bilinear = 1, Metalfx = 2 };

// "native", "bilinear" or "metalfx", compared whole and case-sensitively.
std::expected<Upscaler, Error> parse_upscaler(std::string_view text);
// The render-scale fault first, then a non-native upscaler; none when both are acceptable.
std::optional<Error> check_upscale_options(Upscaler upscaler, float render_scale);
// "native", "bilinear" or "metalfx-spatial".
std::string_view upscaler_log_name(Upscaler upscaler);
// "upscale mode=native scale=1 adaptive=false interpolation=false".
std::string upscale_mode_line(Upscaler upscaler, float render_scale);

}  // namespace skarvendel_host

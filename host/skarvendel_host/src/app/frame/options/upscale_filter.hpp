#pragma once
// The filter names of the reduced-resolution 3D view's upscale: "fsr", "easu" or "sharp" name the
// sharpening upscaler, "linear" or "bilinear" plain bilinear filtering; surrounding white space is
// trimmed and the names are compared exactly.
//   parse_upscale_filter(" bilinear ") -> UpscaleFilter::Bilinear
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace skarvendel_host {

enum class UpscaleFilter : std::uint8_t { Fsr, Bilinear };

// "unknown upscale filter 'FSR'; use fsr or bilinear" for any other name.
std::expected<UpscaleFilter, std::string> parse_upscale_filter(std::string_view text);

}  // namespace skarvendel_host

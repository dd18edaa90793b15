/*
 * Reads the upscaler and filter words, checks the chosen upscaler together with the render scale,
 * and words the log line for both. Reading and checking are separate steps, so a known but
 * unavailable upscaler gets a fuller message than an unknown word.
 */
#include "app/frame/options/upscale.hpp"
#include "app/frame/options/upscale_filter.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/frame/log.hpp"
#include "app/frame/plain_number.hpp"

namespace skarvendel_host {

std::expected<Upscaler, Error> parse_upscaler(std::string_view text) {
  if (text == "native") return Upscaler::Native;
  if (text == "bilinear") return Upscaler::Bilinear;
  if (text == "metalfx") return Upscaler::Metalfx;
  return std::unexpected(Error{fmt::format("unknown upscaler '{}'; use native, bilinear or metalfx", text)});
}

// The error quotes the trimmed text, so " FSR " is reported as 'FSR'.
std::expected<UpscaleFilter, std::string> parse_upscale_filter(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text == "fsr" || text == "easu" || text == "sharp") return UpscaleFilter::Fsr;
  if (text == "linear" || text == "bilinear") return UpscaleFilter::Bilinear;
  return std::unexpected(fmt::format("unknown upscale filter '{}'; use fsr or bilinear", text));
}

std::optional<Error> check_upscale_options(Upscaler upscaler, float render_scale) {
  // NaN compares false with both bounds, so it needs the isfinite test. The bounds are floats like
  // the value, so "0.1" read as a float equals the lower one and passes.
  if (!std::isfinite(render_scale) || render_scale < 0.1f || render_scale > 1.0f) {
    return Error{"--render-scale must be finite and between 0.1 and 1.0"};
  }
  if (upscaler != Upscaler::Native) {
    return Error{fmt::format(
        "--upscale {}: this build has no platform upscaler; leave out --upscale (or give --upscale native) and "
        "use --render-scale with --upscale-filter fsr|bilinear, which scales the 3D view up itself",
        upscaler == Upscaler::Bilinear ? "bilinear" : "metalfx")};
  }
  return std::nullopt;
}

std::string_view upscaler_log_name(Upscaler upscaler) {
  switch (upscaler) {
    case Upscaler::Native: return "native";
    case Upscaler::Bilinear: return "bilinear";
    case Upscaler::Metalfx: return "metalfx-spatial";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "native";
}

std::string upscale_mode_line(Upscaler upscaler, float render_scale) {
  // plain_float keeps the scale short and free of exponents: 1.0 prints as "1", 0.5 as "0.5".
  return fmt::format("upscale mode={} scale={} adaptive=false interpolation=false", upscaler_log_name(upscaler),
                     plain_float(render_scale));
}

}  // namespace skarvendel_host

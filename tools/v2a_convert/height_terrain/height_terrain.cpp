/*
 * Checks a height request field by field, then turns the albedo's alpha into a one-channel map,
 * fits it to the edge limit and encodes it. build_height_terrain stops at the first bad field or
 * size, before it allocates the map. The contract it returns carries the accepted request values,
 * and to_value turns that contract into a value object.
 */
#include "height_terrain/height_terrain.hpp"

#include <algorithm>
#include <cmath>

#include "texture/png.hpp"
#include "texture/resample.hpp"

namespace v2a_convert::height_terrain {
namespace {

std::unexpected<Error> fail(const char* text) { return std::unexpected(Error(text)); }

}  // namespace

value::Value to_value(const EnvHeightContract& contract) {
  value::Value out = value::Value::object();
  // The keys are set in ascending order, so a new field belongs at its sorted place.
  out.set("depth_scale_m", contract.depth_scale_m);
  out.set("layered_policy", contract.layered_policy);
  out.set("polarity", contract.polarity);
  out.set("primary_policy", contract.primary_policy);
  out.set("rt_policy", contract.rt_policy);
  out.set("source", contract.source);
  out.set("source_polarity", contract.source_polarity);
  out.set("validated", contract.validated);
  return out;
}

Result<HeightMap> build_height_terrain(const texture::Image& albedo, const value::Value& request, std::uint32_t limit) {
  const std::string* source = request["source"].as_string();
  if (source == nullptr || *source != "albedo_alpha") return fail("height requires albedo_alpha source");
  const std::string* polarity = request["source_polarity"].as_string();
  if (polarity == nullptr) return fail("height requires explicit source polarity");
  const bool raised = *polarity == "white_raised";
  if (!raised && *polarity != "white_recessed")
    return fail("height source polarity must be white_raised or white_recessed");
  const auto depth = request["depth_scale_m"].as_f64();
  if (!depth || !std::isfinite(*depth) || !(*depth > 0) || *depth > MAX_DEPTH_SCALE_M)
    return fail("height depth_scale_m must be in (0, 0.04] metres");
  if (limit == 0) return fail("height max edge must be positive");
  const std::uint64_t texels = std::uint64_t{albedo.width} * albedo.height;
  // Below 2^62 texels the product with 4 in the next test cannot wrap, so a wrapped size can never
  // match the buffer by accident.
  if (texels >= (std::uint64_t{1} << 62)) return fail("height dimensions overflow");
  // An exact match keeps the index 4 * i + 3 within the buffer for every texel.
  if (albedo.rgba.size() != texels * 4) return fail("invalid height source image");

  std::vector<std::uint8_t> heights(static_cast<std::size_t>(texels));
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const std::uint8_t alpha = albedo.rgba[4 * i + 3];
    // The map is white recessed, so a white_raised source is inverted: alpha 200 becomes 55. A
    // white_recessed source keeps its 200.
    heights[i] = raised ? static_cast<std::uint8_t>(255 - alpha) : alpha;
  }
  std::uint32_t width = albedo.width, height = albedo.height;
  const auto [fitted_width, fitted_height] = texture::fitted_size(width, height, std::min(limit, HEIGHT_EDGE));
  if (fitted_width != width || fitted_height != height) {
    heights = texture::resample(heights, width, height, 1, fitted_width, fitted_height);
    width = fitted_width;
    height = fitted_height;
  }
  auto png = texture::encode_png_grey(width, height, heights);
  if (!png) return std::unexpected(png.error());

  EnvHeightContract contract;
  // This records the source's polarity; the map's own polarity stays at the struct's default,
  // which the inversion above makes true.
  contract.source_polarity = *polarity;
  contract.depth_scale_m = *depth;
  contract.validated = request["validated"].as_bool().value_or(false);
  return HeightMap{std::move(*png), std::move(contract)};
}

}  // namespace v2a_convert::height_terrain

/*
 * Sets up ray-traced lighting in two phases and builds a gradient sky for it. At build the two
 * resources go in between the lighting plugins and the proxy plugins; at finish the device's
 * feature report becomes a set of missing features, and that set alone decides the log line, the
 * final RtSupport and the fallback to forward rendering. The sky part stands apart:
 * gradient_sky_cubemap turns each texel into a direction, blends its colour by sky_weight and
 * packs it through to_half.
 */
#include "nerith_rt/lib.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/render/render.hpp"
#include "nerith_rt/denoise.hpp"
#include "nerith_rt/light_proxies.hpp"
#include "nerith_rt/log.hpp"
#include "nerith_rt/skinning.hpp"
#include "nerith_rt/static_meshes.hpp"
#include "varnel/plugins.hpp"

namespace nerith_rt {

// Each call builds a new logger on the default logger's sinks and copies its level, so a later
// level change does not reach a logger already made.
spdlog::logger module_log() {
  const auto& base = spdlog::default_logger();
  spdlog::logger log(std::string(kLogTarget), base->sinks().begin(), base->sinks().end());
  log.set_level(base->level());
  return log;
}

void NerithRtPlugin::build(engine::App& app) { build_nerith_rt(app); }
void NerithRtPlugin::finish(engine::App& app) { probe_raytracing_support(app); }

void build_nerith_rt(engine::App& app) {
  app.add_plugins(varnel::VarnelPlugins::group());
  auto& world = app.world();
  // Inserted only when absent, so settings the host put in earlier survive.
  if (!world.contains_resource<RtSettings>()) world.insert_resource(RtSettings{});
  if (!world.contains_resource<RtSupport>()) world.insert_resource(RtSupport{});
  app.add_plugins(SkinningPlugin{});
  app.add_plugins(StaticMeshPlugin{});
  app.add_plugins(LightProxyPlugin{});
  app.add_plugins(DenoisePlugin{});
}

gpu::RayFeatureSet missing_rt_features(engine::App& app) {
  engine::SubApp* render = app.render_app();
  if (!render) return kRequiredRtFeatures;
  const auto& device = render->world().resource<engine::RenderDevice>();
  // A device without a renderer counts as having no ray tracing and takes the same fallback path.
  const auto report = device.renderer ? device.renderer->ray_tracing_report() : gpu::no_ray_tracing();
  return report.missing(kRequiredRtFeatures);
}

void probe_raytracing_support(engine::App& app) { apply_raytracing_support(app, missing_rt_features(app)); }

std::string unsupported_message(gpu::RayFeatureSet missing) {
  return std::string(kUnsupportedPrefix) + gpu::to_string(missing) + std::string(kUnsupportedSuffix);
}

void apply_raytracing_support(engine::App& app, gpu::RayFeatureSet missing) {
  auto log = module_log();
  if (missing == gpu::RayFeatureSet{}) {
    log.info(kSupportedMessage);
    // Replaces the RtSupport{false} that the build step put in.
    app.world().insert_resource(RtSupport{true});
    return;
  }
  log.warn(unsupported_message(missing));
  app.world().insert_resource(engine::DefaultOpaqueRendererMethod{engine::OpaqueRendererMethod::Forward});
  app.world().insert_resource(RtSupport{false});
}

std::uint16_t to_half(float value) {
  const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
  const std::uint16_t sign = static_cast<std::uint16_t>((f >> 16) & 0x8000u);
  const std::uint32_t exponent = (f >> 23) & 0xFFu, mantissa = f & 0x7FFFFFu;
  if (exponent == 0xFF) return sign | 0x7C00u | (mantissa ? 0x200u : 0u);  // infinity, NaN
  // Moves the exponent from bias 127 to bias 15: 1.0f has exponent 127, so e = 15 and the result
  // is 0x3C00.
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) return sign | 0x7C00u;  // too large: infinity
  if (e <= 0) {
    // The cut is at -10 because values just above 2^-25 still round up to the smallest subnormal,
    // 2^-24; it also keeps the shift below at 24 or less.
    if (e < -10) return sign;  // below the smallest subnormal
    // Subnormal: the mantissa with its leading one, shifted into place, rounded to nearest even.
    const std::uint32_t m = mantissa | 0x800000u;
    // For 2^-24, e is -9 and the shift 23, which leaves half = 1.
    const int shift = 14 - e;
    std::uint32_t half = m >> shift;
    const std::uint32_t rest = m & ((1u << shift) - 1), midpoint = 1u << (shift - 1);
    if (rest > midpoint || (rest == midpoint && (half & 1u))) ++half;
    return sign | static_cast<std::uint16_t>(half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFu;
  // 65520 gives 0x7BFF with rest exactly 0x1000; the odd half rounds up to 0x7C00, infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // a carry may reach infinity, as it should
  return sign | static_cast<std::uint16_t>(half);
}

// Both branches give 0 at h = 0, so the colours meet at the horizon without a seam; h = -0.1 gives
// 0.4.
float sky_weight(float h) {
  if (h >= 0) return std::min(std::max(std::pow(h, 0.6f), 0.0f), 1.0f);
  return std::min(-4.0f * h, 1.0f);
}

engine::Image gradient_sky_cubemap(engine::Color zenith, engine::Color horizon, engine::Color ground,
                                   std::uint32_t size) {
  const std::uint32_t n = std::max(size, 4u);
  std::vector<std::uint8_t> texels(std::size_t{6} * n * n * 8);
  std::uint8_t* out = texels.data();
  const std::uint16_t one = to_half(1.0f);
  for (int face = 0; face < 6; ++face) {
    for (std::uint32_t r = 0; r < n; ++r) {
      for (std::uint32_t c = 0; c < n; ++c) {
        // Samples texel centres: with n = 4, u runs over -0.75, -0.25, 0.25 and 0.75.
        const float u = 2.0f * (static_cast<float>(c) + 0.5f) / static_cast<float>(n) - 1.0f;
        const float v = 2.0f * (static_cast<float>(r) + 0.5f) / static_cast<float>(n) - 1.0f;
        engine::Vec3 d;
        // One component is always 1 or -1, so the length divided by below is never zero.
        switch (face) {
          case 0: d = {1, -v, -u}; break;
          case 1: d = {-1, -v, u}; break;
          case 2: d = {u, 1, v}; break;
          case 3: d = {u, -1, -v}; break;
          case 4: d = {u, -v, 1}; break;
          default: d = {-u, -v, -1}; break;
        }
        const float h = d.y / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const engine::Color& target = h >= 0 ? zenith : ground;
        const float w = sky_weight(h);
        const std::uint16_t rgba[4] = {to_half(horizon.r + (target.r - horizon.r) * w),
                                       to_half(horizon.g + (target.g - horizon.g) * w),
                                       to_half(horizon.b + (target.b - horizon.b) * w), one};
        // Writes the low byte first, whatever the host's byte order.
        for (std::uint16_t channel : rgba) {
          *out++ = static_cast<std::uint8_t>(channel & 0xFFu);
          *out++ = static_cast<std::uint8_t>(channel >> 8);
        }
      }
    }
  }
  engine::Image image;
  image.data = std::move(texels);
  image.size = {n, n, 6};
  image.dimension = engine::TextureDimension::D2;
  image.cube = true;
  image.mip_level_count = 1;
  image.format = engine::TextureFormat::Rgba16Float;
  image.asset_usage = engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD};
  return image;
}

}  // namespace nerith_rt

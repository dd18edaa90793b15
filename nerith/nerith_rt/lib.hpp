#pragma once
// nerith_rt: what a host adds to get ray-traced lighting. NerithRtPlugin adds the ray-traced lighting
// (varnel::VarnelPlugins) and the proxy plugins, creates RtSettings and RtSupport where the world holds
// none, and at finish probes the render device once: with every required feature (in hardware or
// through the software path) it logs "ray tracing: supported (Varnel)" and sets RtSupport; otherwise it
// warns naming the missing features and puts opaque rendering back to forward, so the host renders
// raster PBR. Nothing here reads a file, an option or the environment: the host writes RtSettings.
//   app.add_plugins(nerith_rt::NerithRtPlugin{});   // after the engine's render and PBR plugins
//   if (world.resource<nerith_rt::RtSupport>().supported) ...

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/app/app.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"
#include "gpu/ray_features.hpp"

namespace nerith_rt {

// The per-frame budget and switches of the proxy work. Created with these defaults unless the host
// inserted one before the plugin; only the host writes it afterwards.
struct RtSettings {
  bool enabled = true;                      // master switch: no proxy takes part in the ray-traced scene while false
  bool skinned_proxies = true;              // skinned-mesh proxies (with `enabled`)
  bool auto_light_proxies = true;           // point lights without a proxy of their own get one
  std::uint64_t max_skinned_proxies = 128;  // nearest to `focus` first
  std::uint64_t max_light_proxies = 48;     // nearest to `focus` first
  engine::Vec3 focus{0, 0, 0};              // world point proxy candidates are ranked from
  float skinned_radius = 40.0f;             // skinned meshes farther from `focus` get no proxy
  float light_proxy_strength = 1.0f;        // multiplier of the light proxies' emissive strength
  friend bool operator==(const RtSettings&, const RtSettings&) = default;
};

// Whether the render device can ray-trace; fixed at finish, before the first frame.
struct RtSupport {
  bool supported = false;
  friend bool operator==(const RtSupport&, const RtSupport&) = default;
};

// Keeps an entity out of the ray-traced scene: no static mirror, no skin proxy, no automatic light proxy.
struct NoRaytracing {
  friend bool operator==(const NoRaytracing&, const NoRaytracing&) = default;
};

// The device features ray tracing needs, all of them.
inline constexpr gpu::RayFeatureSet kRequiredRtFeatures = gpu::kRaytracingRequiredFeatures;

inline constexpr std::string_view kLogTarget = "nerith_rt";
inline constexpr std::string_view kSupportedMessage = "ray tracing: supported (Varnel)";
inline constexpr std::string_view kUnsupportedPrefix = "ray tracing: not supported by this GPU (missing ";
inline constexpr std::string_view kUnsupportedSuffix = "); using raster PBR";

struct NerithRtPlugin : engine::NamedPlugin<NerithRtPlugin> {
  static constexpr std::string_view kName = "nerith_rt::NerithRtPlugin";
  void build(engine::App& app) override;
  void finish(engine::App& app) override;
};

// Build step: the ray-traced lighting, then the two resources (each only when absent), then the proxy
// plugins.
void build_nerith_rt(engine::App& app);
// Finish step: the required features the render device lacks (all of them without a render
// sub-application; a render world without a device is the missing-resource error), recorded by
// apply_raytracing_support.
void probe_raytracing_support(engine::App& app);
gpu::RayFeatureSet missing_rt_features(engine::App& app);
// Logs the outcome (target nerith_rt), inserts RtSupport, and with anything missing makes forward the
// default opaque rendering method.
void apply_raytracing_support(engine::App& app, gpu::RayFeatureSet missing);
// The warning for these missing features.
std::string unsupported_message(gpu::RayFeatureSet missing);

// A sky cube for the ray-traced environment light: six faces (+X, -X, +Y, -Y, +Z, -Z) of n x n texels,
// n = max(size, 4), rows from the top, in RGBA 16-bit float, alpha 1. Above the horizon the colour runs
// from `horizon` to `zenith` with the height h^0.6, below it to `ground`, reached at h = -0.25. A cube
// image (six layers, uploaded as a cube texture) whose texels live in the render world only (released
// once uploaded); the alpha of the colours is ignored.
engine::Image gradient_sky_cubemap(engine::Color zenith, engine::Color horizon, engine::Color ground,
                                   std::uint32_t size);
// The weight toward `zenith` (h >= 0) or `ground` (h < 0) at height h (d.y / |d|) of a direction.
float sky_weight(float h);
// IEEE half-precision bits of a float, rounded to nearest even.
std::uint16_t to_half(float value);

}  // namespace nerith_rt

#pragma once
// Post-processing of 3D cameras: HDR main targets, tone mapping with a colour-grading lookup table,
// bloom, FXAA, SMAA, contrast-adaptive sharpening, temporal anti-aliasing, and fullscreen materials that host modules place in the chain.
//   commands.spawn(Camera3d{}, Hdr{}, Tonemapping::AgX, Bloom{}, Fxaa{});
//   app.add_plugins(FullscreenMaterialPlugin<Vignette>{});   // drawn for cameras carrying a Vignette
// A camera with any of these components draws its main pass into a view texture of its own (16-bit
// float with Hdr, 8-bit sRGB otherwise) and then runs the chain, whose order is fixed (the view render
// graph's labels, engine/render/render_graph.hpp):
//   main pass -> "taa" -> "bloom" -> "tonemapping" (then ColorGrading's lookup) -> fullscreen materials
//   placed after a label -> "fxaa" -> "smaa" -> "contrast_adaptive_sharpening" -> "upscale" (into the
//   camera's target, with the interface on top). Where the chain's last pass is a built-in one that writes
//   the picture opaque (or tone mapping with a pointwise material in it, then with alpha 1) and the camera
//   clears its target, that pass writes the target itself and the interface is drawn in it: the "upscale"
//   copy is left out.
// A camera with none of them draws straight into its target, as before. Tonemapping absent is none
// (values clamped). Temporal anti-aliasing needs the depth and motion-vector prepasses (its required
// components add them) and jitters the projection by TemporalJitter each frame (a Halton 2, 3 sequence
// of eight sub-pixel offsets; the engine writes the offset); its reset flag starts the history over.
// ColorGrading's lookup table is an image of N x N x N texels in N slices of N x N side by side
// (width N * N, height N; blue picks the slice), indexed by and returning sRGB-encoded colour.
// SMAA: three passes. Edges where the luma (as FXAA's) differs from the left or upper neighbour by the
// preset's threshold and by at least half of the largest difference around; then, for each edge, its
// run along the row or column (up to the preset's search steps each way) and the edges crossing its two
// ends give a separating line (half a pixel to the side of a crossing, none at an end crossed on both or
// neither side), whose area over each pixel by the edge is that pixel's weight; last, each pixel is mixed
// with its neighbours by those weights along one axis. Presets: thresholds 0.15, 0.1, 0.1, 0.05 and search
// steps 4, 8, 16, 32 (Low to Ultra). A preset outside that range is refused with an error naming
// SmaaSettings::preset, and the camera keeps the SMAA settings it had (none when it had none). There are
// no diagonal patterns and no precomputed area or search textures: the areas are computed exactly.
// Contrast-adaptive sharpening: each channel of a pixel is pushed away from its four edge neighbours by
// a weight w = -sqrt(clamp(min(mn, 1 - mx) / mx, 0, 1)) / mix(8, 5, sharpening_strength), mn and mx the
// channel's least and greatest value over the pixel and those neighbours: (c + w (n + s + e + west)) /
// (1 + 4 w), clamped to 0..1; flat and already contrasty areas are left nearly as they are.
// Bloom: the view's soft-thresholded colour halved into a chain of mips (the largest at most
// max_mip_dimension on its longer side, each next half of it, down to 2 texels), the finest
// ceil(high_pass_frequency x count) of them summed back up with weights 1 + low_frequency_boost x
// (1 - (1 - t)^(1 + 4 x low_frequency_boost_curvature)), t from 0 (finest) to 1 (coarsest), and the
// weighted average composited by intensity: energy-conserving (mixed in) or additive.
// Vignette: a fullscreen material after tone mapping. With q = (uv - centre) and its x scaled by
// mix(1, width / height, roundness) (1: round in pixels, 0: the frame's shape), d = |q| / mix(0.5, |q| at
// the corner of a centred frame, edge_compensation) (so with compensation 1 the corners are at 1), each
// pixel is mixed towards color.rgb by color.a x clamp(intensity x clamp(d / radius, 0, 1)^smoothness, 0, 1).
// Fullscreen material M: static fragment_shader() (a registry path; it includes
// "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl" and declares its uniform block
// at set 0, binding 4), static after() (the label its pass follows; it runs before the next built-in
// label), static inputs() (the depth, normals and motion vectors it reads; normals and motion vectors
// need the camera's prepasses, plain white is bound without them), and uniform() (the block's bytes).
// A material without inputs may also declare static pointwise_shader(): a registry path of a file that
// declares the uniform block at set 0, binding 4 and `vec4 pointwise_material(vec4 color, vec2 uv)`, the
// colour its pass writes for a texel of colour `color` at `uv` (its fragment shader is that function over
// scene_color at v_uv; gl_FragCoord may be read too). Where its pass would come right after the camera's
// tone mapping pass (no pass between them this frame, the alpha not kept), the tone mapping pass
// evaluates the function itself and the material adds no pass of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/type_info.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"

namespace engine::inline core_pipeline {

struct Hdr {
  friend bool operator==(const Hdr&, const Hdr&) = default;
};

enum class Tonemapping : std::uint8_t {
  None,
  Reinhard,
  ReinhardLuminance,
  AcesFitted,
  AgX,
  TonyMcMapface,
  BlenderFilmic,
  KhronosPbrNeutral,
};

struct ColorGrading {
  Handle<Image> lut;
  friend bool operator==(const ColorGrading&, const ColorGrading&) = default;
};

enum class BloomCompositeMode : std::uint8_t { EnergyConserving, Additive };
struct BloomPrefilter {
  float threshold = 0.0f;
  float threshold_softness = 0.0f;
  friend bool operator==(const BloomPrefilter&, const BloomPrefilter&) = default;
};
struct Bloom {
  float intensity = 0.15f;
  float low_frequency_boost = 0.7f;
  float low_frequency_boost_curvature = 0.95f;
  float high_pass_frequency = 1.0f;
  BloomPrefilter prefilter{};
  BloomCompositeMode composite_mode = BloomCompositeMode::EnergyConserving;
  std::uint32_t max_mip_dimension = 512;
  Vec2 scale{1, 1};  // kept; the mips are square-scaled
  friend bool operator==(const Bloom&, const Bloom&) = default;
};
// Where the device runs compute and writes 16-bit float storage images, bloom's smallest mips (those that
// fit one workgroup's shared memory together) are filtered down and summed up again by one dispatch in
// place of a render pass each, with the passes' arithmetic. This main-world resource with `compute` off
// draws every mip as a render pass of its own; absent, the dispatch is used where it can be.
struct BloomLevels {
  bool compute = true;
};

enum class Sensitivity : std::uint8_t { Low, Medium, High, Ultra, Extreme };
// FXAA's thresholds: relative to the brightest neighbour, and the absolute floor.
float fxaa_edge_threshold(Sensitivity s);
float fxaa_edge_threshold_min(Sensitivity s);
struct Fxaa {
  bool enabled = true;
  Sensitivity edge_threshold = Sensitivity::High;
  Sensitivity edge_threshold_min = Sensitivity::High;
  friend bool operator==(const Fxaa&, const Fxaa&) = default;
};

enum class SmaaPreset : std::uint8_t { Low, Medium, High, Ultra };
struct SmaaSettings {
  SmaaPreset preset = SmaaPreset::High;
  friend bool operator==(const SmaaSettings&, const SmaaSettings&) = default;
};
// A preset's edge threshold and search steps; false for a value outside the presets.
bool smaa_preset_parameters(SmaaPreset preset, float& threshold, std::uint32_t& search_steps);

struct ContrastAdaptiveSharpening {
  bool enabled = true;
  float sharpening_strength = 0.6f;  // 0 to 1
  friend bool operator==(const ContrastAdaptiveSharpening&, const ContrastAdaptiveSharpening&) = default;
};

// This frame's projection offset in pixels (from -0.5 to 0.5), written by the engine.
struct TemporalJitter {
  Vec2 offset{};
  friend bool operator==(const TemporalJitter&, const TemporalJitter&) = default;
};
struct TemporalAntiAliasing {
  using Required = std::tuple<TemporalJitter, DepthPrepass, MotionVectorPrepass>;
  bool reset = true;  // the next frame starts the history over (cleared by the engine after it)
  friend bool operator==(const TemporalAntiAliasing&, const TemporalAntiAliasing&) = default;
};
// The sub-pixel offset of the n-th frame of the sequence.
Vec2 temporal_jitter(std::uint64_t frame);

namespace post_labels {
inline constexpr std::string_view kTaa = "taa";
inline constexpr std::string_view kBloom = "bloom";
inline constexpr std::string_view kTonemapping = "tonemapping";
inline constexpr std::string_view kFxaa = "fxaa";
inline constexpr std::string_view kSmaa = "smaa";
inline constexpr std::string_view kContrastAdaptiveSharpening = "contrast_adaptive_sharpening";
inline constexpr std::string_view kUpscale = "upscale";
}  // namespace post_labels

// Render world: a post-processed camera's textures. The colour so far is `color`; a pass reads it and
// writes `next()`, then calls `advance()`.
struct ViewTarget {
  std::uint32_t width = 0, height = 0;
  gpu::Format format = gpu::Format::Rgba8Srgb;
  gpu::TextureId main = 0, post[2] = {0, 0}, depth = 0, normals = 0, motion_vectors = 0;
  gpu::TextureId color = 0;
  gpu::TextureId next() const { return color == post[0] ? post[1] : post[0]; }
  void advance() { color = next(); }
};
struct ViewTargets {
  std::unordered_map<std::uint64_t, ViewTarget> views;  // by main-world camera
  ViewTarget* get(ecs::Entity camera) {
    auto it = views.find(camera.bits);
    return it == views.end() ? nullptr : &it->second;
  }
};

struct FullscreenInputs {
  bool depth = false, normals = false, motion_vectors = false;
};

template <class M>
concept FullscreenMaterial = requires(const M& m) {
  { M::fragment_shader() } -> std::convertible_to<std::string_view>;
  { M::after() } -> std::convertible_to<std::string_view>;
  { M::inputs() } -> std::convertible_to<FullscreenInputs>;
  { m.uniform() } -> std::convertible_to<std::vector<std::uint8_t>>;
};
template <class M>
concept PointwiseFullscreenMaterial = FullscreenMaterial<M> && requires {
  { M::pointwise_shader() } -> std::convertible_to<std::string_view>;
};

namespace detail {

// One fullscreen pass of a post-processed camera: reads its colour (and the inputs asked for), writes
// the next texture; the material's uniform bytes go to binding 4, and `textures` (sampled images, one
// binding each from 5 on, the same bindings every frame for a shader) follow it.
void fullscreen_material_pass(RenderNodeContext& ctx, const std::string& label, std::string_view fragment_shader,
                              FullscreenInputs inputs, std::vector<std::uint8_t> uniform,
                              std::vector<gpu::BindGroupEntry> textures = {});
// Registers the tone mapping shader that applies the pointwise material function of `pointwise_shader`
// and returns its registry path.
std::string register_tonemapping_with(std::string_view pointwise_shader);
// Evaluates a pointwise material in the camera's tone mapping pass when that pass is this frame's last
// one so far and does not keep the alpha: `tonemapping_with` is register_tonemapping_with()'s path.
// False (nothing changed) otherwise.
bool fold_into_tonemapping(RenderNodeContext& ctx, const std::string& label, const std::string& tonemapping_with,
                           const std::vector<std::uint8_t>& uniform);
// A scene material: a registry path of a file that declares `vec4 scene_material(vec4 color, vec2 uv)`, a
// pointwise function of the view's linear colour that may read the view's depth, with its depth at
// binding SCENE_DEPTH_BINDING and its uniform block at SCENE_UNIFORM_BINDING (1 and 4 where those are not
// defined, a fullscreen pass's). Registered, it gives the shaders that evaluate it in other passes.
struct SceneMaterialShaders {
  std::string tonemapping;  // the tone mapping pass that applies it first
  std::string bloom_first;  // bloom's first downsample that applies it to the texels it filters
  std::string bloom_down;   // the dispatch of bloom's three finest levels that does so too
  std::string scene;        // the scene material's own shader
};
SceneMaterialShaders register_scene_material(std::string_view scene_shader);
// Applies a scene material to the camera's colour. The next pass of the chain that reads the colour
// evaluates it where it can (bloom's first downsample, which leaves it waiting, then tone mapping);
// before any other, it is drawn as the fullscreen material pass `fragment_shader` that reads the depth.
void scene_material_pass(RenderNodeContext& ctx, const std::string& label, std::string_view fragment_shader,
                         const SceneMaterialShaders& shaders, std::vector<std::uint8_t> uniform);
// The built-in label that follows `after` in the chain (none after the last).
std::string next_post_label(std::string_view after);
// Camera settings checked as they are extracted: a refused value is reported once for each camera and
// value, and the camera goes on with the settings last accepted for it (none before any). A camera
// without the settings, or forgotten, starts over.
template <class T, class Key>
class CheckedCameraSettings {
 public:
  // The settings `camera` goes on with, given its `value` (null: it has none), whether that is `valid`,
  // and the `key` a refusal is reported under; `report` runs for a refusal not reported before.
  template <class Report>
  std::optional<T> check(std::uint64_t camera, const T* value, bool valid, const Key& key, Report&& report) {
    if (!value) {
      accepted_.erase(camera);
      return std::nullopt;
    }
    if (valid)
      accepted_[camera] = *value;
    else if (refused_.insert({camera, key}).second)
      report();
    const auto kept = accepted_.find(camera);
    return kept != accepted_.end() ? std::optional<T>(kept->second) : std::nullopt;
  }
  // Forgets the accepted settings of the cameras `keep` turns down.
  template <class Keep>
  void forget_unless(Keep&& keep) {
    std::erase_if(accepted_, [&](const auto& kv) { return !keep(kv.first); });
  }

 private:
  std::unordered_map<std::uint64_t, T> accepted_;
  std::set<std::pair<std::uint64_t, Key>> refused_;
};
// A component that makes a camera post-processed: `inputs` tells whether the camera has it (and what its
// pass reads).
void add_post_trigger(App& app,
                      std::function<std::optional<FullscreenInputs>(ecs::World& render, ecs::Entity camera)> inputs);
std::string fullscreen_plugin_name(std::string_view type);

}  // namespace detail

template <FullscreenMaterial M>
struct FullscreenMaterialPlugin : Plugin {
  static inline const std::string kNameText = detail::fullscreen_plugin_name(ecs::detail::type_name<M>());
  static inline const std::string_view kName = kNameText;
  std::string_view name() const override { return kName; }
  void build(App& app) override {
    if (!app.is_plugin_added<ExtractComponent<M>>()) app.add_plugins(ExtractComponent<M>{});
    if (!app.render_app()) return;
    const std::string label(ecs::detail::type_name<M>());
    // A camera with M is post-processed.
    detail::add_post_trigger(app, [](ecs::World& render, ecs::Entity camera) -> std::optional<FullscreenInputs> {
      if (!render.resource<ExtractedComponents<M>>().get(camera)) return std::nullopt;
      return M::inputs();
    });
    RenderNode node;
    node.label = label;
    node.after = {std::string(M::after())};
    if (auto before = detail::next_post_label(M::after()); !before.empty()) node.before = {before};
    std::string folded;
    if constexpr (PointwiseFullscreenMaterial<M>) {
      const FullscreenInputs in = M::inputs();
      if (!in.depth && !in.normals && !in.motion_vectors)
        folded = detail::register_tonemapping_with(M::pointwise_shader());
    }
    node.run = [label, folded](RenderNodeContext& ctx) {
      const M* m = ctx.render.resource<ExtractedComponents<M>>().get(ctx.view->camera);
      if (!m) return;
      std::vector<std::uint8_t> uniform = m->uniform();
      if (!folded.empty() && detail::fold_into_tonemapping(ctx, label, folded, uniform)) return;
      detail::fullscreen_material_pass(ctx, label, M::fragment_shader(), M::inputs(), std::move(uniform));
    };
    view_graph_of(app).add(std::move(node));
  }
};

// A camera's vignette (see above): colour linear; roundness, centre (in UV) and edge compensation.
struct Vignette {
  Color color = Color::black();
  float intensity = 1.0f;
  float radius = 1.0f;
  float smoothness = 2.0f;
  float roundness = 1.0f;
  Vec2 center{0.5f, 0.5f};
  float edge_compensation = 1.0f;
  static std::string_view fragment_shader() { return "embedded://engine/core_pipeline/shaders/vignette.frag"; }
  static std::string_view after() { return post_labels::kTonemapping; }
  static FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const;
  friend bool operator==(const Vignette&, const Vignette&) = default;
};

// The post-processing chain's passes, with the vignette as a fullscreen material.
struct PostProcessPlugin : NamedPlugin<PostProcessPlugin> {
  static constexpr std::string_view kName = "engine::core_pipeline::PostProcessPlugin";
  void build(App& app) override;
};

}  // namespace engine::inline core_pipeline

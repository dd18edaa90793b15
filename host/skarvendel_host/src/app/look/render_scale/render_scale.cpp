/*
 * Draws the 3D view into a smaller image and upscales it to the real output through a second
 * camera and a full-size interface node. The options become settings once, at plugin build; after
 * that update_render_scale turns the settings and the output size into a factor on each run and
 * compares the result with RenderScaleState. That state holds the image, material, camera and node
 * between runs, so they are rebuilt only when a size or the filter changes and are taken down when
 * scaling stops. The main camera's own target changes along the way, so the true output is read
 * from MainViewTarget.
 */
#include "app/look/render_scale/render_scale.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "app/world/camera/camera.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "engine/window/window.hpp"
#include "gpu/shader.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::render_scale {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::render_scale";
// Above this many output pixels the automatic choice scales down: 2560x1440 (3,686,400) stays
// native, 3840x2160 (8,294,400) does not.
constexpr double kAutoAbovePixels = 5'000'000.0;
// The automatic choice aims at this many internal pixels, 2,359,296, whatever the aspect ratio of
// the output.
constexpr double kAutoAimPixels = 2048.0 * 1152.0;
// Factors from here up count as native, so a fixed 0.9995 does not pay for an extra image and
// pass.
constexpr float kActiveBelow = 0.999f;

// The reconstruction merges the two middle Catmull-Rom weights of each axis into one bilinear tap
// placed at w2 / w12, and leaves out the four corner taps; dividing by the sum of the five kept
// weights restores full brightness. The clamp to lo and hi removes the overshoot that the negative
// weights cause at hard edges. The sharpening lobe lies between -0.1875 and 0, so with a sharpness
// of at most 1 the divisor 4 * lobe + 1 stays at 0.25 or more.
constexpr std::string_view kShader = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://gpu/shaders/quad_common.glsl"
// The reduced 3D view upscaled to the node: bilinear, or a Catmull-Rom reconstruction from five bilinear
// taps clamped to the four texels around the sample, then sharpened against its four output neighbours.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D u_view;

vec3 tap(vec2 uv) { return textureLod(u_view, uv, 0.0).rgb; }

vec3 reconstruct(vec2 uv) {
  vec2 size = vec2(textureSize(u_view, 0));
  vec2 p = uv * size;
  vec2 c = floor(p - 0.5) + 0.5;
  vec2 f = p - c;
  vec2 f2 = f * f, f3 = f2 * f;
  vec2 w0 = -0.5 * f3 + f2 - 0.5 * f;
  vec2 w1 = 1.5 * f3 - 2.5 * f2 + 1.0;
  vec2 w2 = -1.5 * f3 + 2.0 * f2 + 0.5 * f;
  vec2 w3 = 0.5 * f3 - 0.5 * f2;
  vec2 w12 = w1 + w2;
  vec2 t0 = (c - 1.0) / size, t12 = (c + w2 / w12) / size, t3 = (c + 2.0) / size;
  float a = w12.x * w0.y, b = w0.x * w12.y, m = w12.x * w12.y, r = w3.x * w12.y, d = w12.x * w3.y;
  vec3 sum = tap(vec2(t12.x, t0.y)) * a + tap(vec2(t0.x, t12.y)) * b + tap(t12) * m + tap(vec2(t3.x, t12.y)) * r +
             tap(vec2(t12.x, t3.y)) * d;
  vec3 e = sum / (a + b + m + r + d);
  ivec2 base = ivec2(floor(c - 0.5));
  ivec2 last = textureSize(u_view, 0) - 1;
  vec3 lo = vec3(1e9), hi = vec3(-1e9);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      vec3 t = texelFetch(u_view, clamp(base + ivec2(x, y), ivec2(0), last), 0).rgb;
      lo = min(lo, t);
      hi = max(hi, t);
    }
  return clamp(e, lo, hi);
}

void main() {
  vec4 settings = quad.params[0];
  if (settings.x < 0.5) {
    out_color = vec4(tap(v_uv), 1.0);
    return;
  }
  vec3 e = reconstruct(v_uv);
  vec2 px = 1.0 / max(quad.size.xy, vec2(1.0));
  vec3 up = tap(v_uv - vec2(0.0, px.y)), left = tap(v_uv - vec2(px.x, 0.0));
  vec3 right = tap(v_uv + vec2(px.x, 0.0)), down = tap(v_uv + vec2(0.0, px.y));
  vec3 mn = min(min(up, left), min(right, down));
  vec3 mx = max(max(up, left), max(right, down));
  vec3 hit_min = min(mn, e) / (4.0 * mx + 0.00001);
  vec3 hit_max = (1.0 - max(mx, e)) / (4.0 * min(mn, e) - 4.0 - 0.00001);
  vec3 lobe3 = max(-hit_min, hit_max);
  float lobe = clamp(max(lobe3.r, max(lobe3.g, lobe3.b)), -0.1875, 0.0) * settings.y;
  vec3 colour = (lobe * (up + left + right + down) + e) / (4.0 * lobe + 1.0);
  out_color = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
)";

// The bilinear mode on its own: the software renderer would otherwise pay for the reconstruction too.
constexpr std::string_view kBilinearShader = R"(#version 450
#extension GL_GOOGLE_include_directive : require
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D u_view;
void main() { out_color = vec4(textureLod(u_view, v_uv, 0.0).rgb, 1.0); }
)";

std::string_view filter_name(UpscaleFilter filter) { return filter == UpscaleFilter::Bilinear ? "bilinear" : "fsr"; }

// The first slot is the mode, which the shader and UpscaleMaterial::data both compare with 0.5;
// the second is the sharpness, whose upper bound of 1 keeps the shader's sharpening divisor above
// zero.
UpscaleParams params_for(const RenderScaleSettings& settings) {
  return {{settings.filter == UpscaleFilter::Bilinear ? 0.0f : 1.0f, std::clamp(settings.sharpness, 0.0f, 1.0f), 0, 0}};
}

template <class... Items, class F>
void each(ecs::World& w, F&& fn) {
  engine::render::detail::for_each<Items...>(w, std::forward<F>(fn));
}

// Takes the first match in iteration order. Leaving out the composite camera keeps the upscaling
// pass from being redirected into its own source image.
std::optional<ecs::Entity> first_main_camera(ecs::World& w) {
  std::optional<ecs::Entity> found;
  each<ecs::Entity, ecs::With<camera::MainCamera>, ecs::With<engine::Camera>, ecs::Without<RenderScaleComposite>>(
      w, [&](auto item) {
        if (!found) found = item;
      });
  return found;
}

// The remembered entity counts only while it is alive and still carries the tag; otherwise any
// tagged camera is adopted. An empty result tells the caller to spawn one.
std::optional<ecs::Entity> existing_composite(ecs::World& w, std::optional<ecs::Entity> remembered) {
  if (remembered && w.is_alive(*remembered) && w.has<RenderScaleComposite>(*remembered)) return remembered;
  std::optional<ecs::Entity> found;
  each<ecs::Entity, ecs::With<RenderScaleComposite>, ecs::With<engine::Camera>, ecs::Without<camera::MainCamera>>(
      w, [&](auto item) {
        if (!found) found = item;
      });
  return found;
}

// Compares through the read-only pointer first, so that mutable access is taken only for a real
// change. An entity without a camera is left alone.
void set_target(ecs::World& w, ecs::Entity e, const engine::RenderTarget& target) {
  const auto* cam = w.get<engine::Camera>(e);
  if (cam && !(cam->target == target)) w.get_mut<engine::Camera>(e)->target = target;
}

void log_change(const RenderScaleState& state, const RenderScaleSettings& settings) {
  module_logger(kModule)->info(render_scale_line(state, settings.choice));
}

}  // namespace

std::string RenderScaleChoice::debug_text() const {
  return kind == Kind::Auto ? std::string("Auto") : fmt::format("Fixed({})", scale);
}

std::string_view UpscaleMaterial::fragment_shader() { return kShaderPath; }

// The settings land at the front of the node's parameters, where the shader reads them as
// quad.params[0]. Bilinear mode also swaps in the short shader.
engine::UiMaterialData UpscaleMaterial::data() const {
  engine::UiMaterialData d;
  std::copy(params.settings.begin(), params.settings.end(), d.params.begin());
  d.image = image;
  if (params.settings[0] < 0.5f) d.fragment_shader = kBilinearShaderPath;
  return d;
}

std::string_view upscale_shader_source() { return kShader; }

// XR, disabled settings and an output with a zero side all give factor 1 and inactive, which makes
// the caller take down an existing setup. A fixed scale is passed on as it is, without a clamp.
ScaleChoice choose_render_scale(const RenderScaleSettings& settings, std::uint32_t width, std::uint32_t height,
                                bool xr_active) {
  if (xr_active || !settings.enabled || std::min(width, height) == 0) return {1.0f, false};
  float factor = 1.0f;
  if (settings.choice.kind == RenderScaleChoice::Kind::Fixed) {
    factor = settings.choice.scale;
  } else {
    // Multiplied as doubles, because the product of two 32-bit sizes may not fit in 32 bits.
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (pixels <= kAutoAbovePixels) return {1.0f, false};
    // The square root turns a ratio of areas into a factor per side. 3840x2160 gives sqrt(2359296
    // / 8294400) = 0.533, so 2048x1152 inside; 7680x4320 would give 0.267 and is held at 0.5. Just
    // above the threshold the factor is about 0.69, so the automatic choice jumps there from 1
    // rather than sliding.
    factor = std::min(1.0f, std::max(0.5f, static_cast<float>(std::sqrt(kAutoAimPixels / pixels))));
  }
  return {factor, factor < kActiveBelow};
}

RenderScaleChoice step_render_scale(const RenderScaleChoice& choice, int direction) {
  static constexpr std::array<float, 5> kFixed{1.0f, 0.85f, 0.75f, 0.67f, 0.5f};
  constexpr int kPresets = static_cast<int>(kFixed.size()) + 1;
  int current = 0;
  if (choice.kind == RenderScaleChoice::Kind::Fixed) {
    current = 1;
    // A scale that is not a preset counts as the nearest one, the larger on a tie. For example 0.7
    // is nearest to 0.67, index 4, so a step of +1 leads to 0.5.
    for (std::size_t i = 1; i < kFixed.size(); ++i)
      if (std::abs(choice.scale - kFixed[i]) < std::abs(choice.scale - kFixed[static_cast<std::size_t>(current - 1)]))
        current = static_cast<int>(i) + 1;
  }
  // The remainder of a negative number is negative in C++, hence the added kPresets: a step of -1
  // from automatic gives -1, then 5, which is the 0.5 preset.
  const int next = ((current + direction) % kPresets + kPresets) % kPresets;
  return next == 0 ? RenderScaleChoice::automatic()
                   : RenderScaleChoice::fixed(kFixed[static_cast<std::size_t>(next - 1)]);
}

std::string render_scale_label(const RenderScaleChoice& choice, std::uint32_t width, std::uint32_t height) {
  if (choice.kind == RenderScaleChoice::Kind::Fixed)
    return choice.scale >= 1.0f ? std::string("Native") : fmt::format("{:.0f}%", choice.scale * 100);
  // The percentage comes from default settings with XR off, so it depends on the size alone and
  // not on the settings in use.
  const ScaleChoice automatic = choose_render_scale(RenderScaleSettings{}, width, height, false);
  return fmt::format("Auto \u00b7 {:.0f}%", automatic.factor * 100);
}

// Gives no text when the scale has no effect here, that is without settings or with them disabled.
// Without a state the size passed on is 0 x 0, for which an automatic choice reads 100%. The
// internal size is appended only once update_render_scale has filled it in.
std::optional<std::string> render_scale_value_text(const RenderScaleSettings* settings, const RenderScaleState* state) {
  if (!settings || !settings->enabled) return std::nullopt;
  std::string label =
      render_scale_label(settings->choice, state ? state->output_width : 0, state ? state->output_height : 0);
  if (state && state->applied && state->internal_width > 0 && state->internal_height > 0)
    return fmt::format("{} \u00b7 {}\u00d7{}", label, state->internal_width, state->internal_height);
  return label;
}

// Rounds to the nearest pixel and never returns 0, so a render target has at least one pixel per
// side: 1080 at 0.67 is 723.6 and becomes 724, while 1 at 0.4 becomes 1.
std::uint32_t scaled_size(std::uint32_t size, float factor) {
  const float product = static_cast<float>(size) * factor;
  const float rounded = std::round(product);
  std::uint32_t out = 0;
  // Written as a negated comparison so that NaN lands here too, along with zero and negative
  // products.
  if (!(rounded > 0.0f)) {
    out = 0;
  } else if (rounded >= 4294967040.0f) {
    // 4294967040 is the largest float below 2^32; saturating from there keeps the cast below
    // within range.
    out = std::numeric_limits<std::uint32_t>::max();
  } else {
    out = static_cast<std::uint32_t>(rounded);
  }
  return std::max<std::uint32_t>(out, 1);
}

RenderScaleSettings settings_from_options(const HostOptions* options) {
  RenderScaleSettings s;
  if (!options) return s;
  s.choice =
      options->render_scale_auto ? RenderScaleChoice::automatic() : RenderScaleChoice::fixed(options->render_scale);
  s.sharpness = options->upscale_sharpness;
  s.filter = options->upscale_filter;
  // Scaling here is only for the Native upscaler outside VR; with any other combination
  // choose_render_scale reports inactive.
  s.enabled = !options->vr && options->upscale == Upscaler::Native;
  return s;
}

std::string render_scale_line(const RenderScaleState& state, const RenderScaleChoice& choice) {
  // The factor is rounded from its shortest text, so that a fixed 0.9995 reads 1.000.
  const double scale = std::strtod(fmt::format("{}", state.scale).c_str(), nullptr);
  return fmt::format("render-scale active={} scale={:.3f} internal={}x{} output={}x{} filter={} choice={}",
                     state.active, scale, state.internal_width, state.internal_height, state.output_width,
                     state.output_height, filter_name(state.filter), choice.debug_text());
}

// Each run ends in one of three ways: scaling is on (rebuilt if something changed), it has just
// been switched off, or it stays off. Without the view, state, settings or a main camera nothing
// is touched, and an existing setup stays as it is.
void update_render_scale(ecs::World& w) {
  const auto* view = w.get_resource<camera::MainViewTarget>();
  auto* state = w.get_resource_mut<RenderScaleState>();
  const auto* settings = w.get_resource<RenderScaleSettings>();
  if (!view || !state || !settings) return;
  const std::optional<ecs::Entity> main = first_main_camera(w);
  if (!main) return;
  // While scaling is on, the main camera's own target is the reduced image, so the output has to
  // come from the view resource.
  const engine::RenderTarget target = view->target;

  // The output: the options' window size for an image target, the primary window's physical size for a
  // window (0 x 0 without one).
  const auto* options = w.get_resource<HostOptions>();
  std::uint32_t out_w = options ? options->window_width : 1280, out_h = options ? options->window_height : 720;
  if (target.kind != engine::RenderTarget::Kind::Image) {
    out_w = out_h = 0;
    each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(w, [&](auto item) {
      const engine::Window& window = item;
      out_w = window.resolution.physical_width;
      out_h = window.resolution.physical_height;
    });
  }
  const auto* xr = w.get_resource<xr::XrInput>();
  const ScaleChoice choice = choose_render_scale(*settings, out_w, out_h, xr && xr->running);
  // The stores are taken for writing only on a rebuild or a deactivation, so that a steady frame marks
  // neither as changed.
  const auto stores = [&w]() -> std::pair<engine::Assets<engine::Image>&, engine::Assets<UpscaleMaterial>&> {
    return {w.resource_mut<engine::Assets<engine::Image>>(), w.resource_mut<engine::Assets<UpscaleMaterial>>()};
  };

  if (choice.active) {
    const std::uint32_t in_w = scaled_size(out_w, choice.factor), in_h = scaled_size(out_h, choice.factor);
    // Everything the image and composite were built for is compared, so an unchanged frame skips
    // the allocation and goes straight to the camera upkeep at the end.
    const bool same = state->active && state->internal_width == in_w && state->internal_height == in_h &&
                      state->output_width == out_w && state->output_height == out_h &&
                      state->filter == settings->filter;
    if (!same) {
      auto [images, materials] = stores();
      engine::Image image = engine::Image::new_render_target(in_w, in_h, engine::TextureFormat::Rgba8UnormSrgb);
      image.sampler = engine::ImageSampler::linear();
      engine::Handle<engine::Image> handle = images.add(std::move(image));
      // The old image goes only after its replacement exists; the material and the main camera
      // both receive the new handle further down in this same run.
      if (state->image) images.remove(state->image->id());
      state->image = handle;

      UpscaleMaterial material{params_for(*settings), handle};
      // Overwriting the held material keeps its handle valid for the node. If the asset is gone a
      // new one is added, and the node is given that handle below.
      UpscaleMaterial* held = state->material ? materials.get_mut(*state->material) : nullptr;
      if (held)
        *held = std::move(material);
      else
        state->material = materials.add(std::move(material));

      // Reusing a tagged camera avoids two of them drawing to the same output.
      state->composite_camera = existing_composite(w, state->composite_camera);
      if (state->composite_camera) {
        set_target(w, *state->composite_camera, target);
      } else {
        engine::Camera cam;
        cam.order = 30;
        cam.target = target;
        cam.clear_color = engine::ClearColorConfig::custom(engine::Color::black());
        state->composite_camera = w.spawn(engine::Camera2d{}, std::move(cam), engine::IsDefaultUiCamera{},
                                          RenderScaleComposite{}, engine::Name("Render scale composite camera"));
      }
      if (!state->quad || !w.is_alive(*state->quad)) {
        // The second lowest z index keeps the 3D view behind interface nodes with a higher one,
        // and ignoring picks lets the pointer reach what it covers.
        state->quad =
            w.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                 .left = engine::Val::px(0),
                                 .top = engine::Val::px(0),
                                 .width = engine::Val::percent(100),
                                 .height = engine::Val::percent(100)},
                    engine::GlobalZIndex{std::numeric_limits<std::int32_t>::min() + 1},
                    engine::Pickable{engine::Pickable::IGNORE}, engine::UiTargetCamera{*state->composite_camera},
                    engine::MaterialNode<UpscaleMaterial>{*state->material}, RenderScaleQuad{},
                    engine::Name("Render scale upscaled 3D view"));
      } else {
        // The node may have outlived its camera or material, so both references are written again
        // on every rebuild.
        w.insert(*state->quad, engine::UiTargetCamera{*state->composite_camera},
                 engine::MaterialNode<UpscaleMaterial>{*state->material});
      }
      set_target(w, *main, engine::RenderTarget::image(handle, 1.0f));
      state->output_width = out_w, state->output_height = out_h;
      state->internal_width = in_w, state->internal_height = in_h;
      state->scale = choice.factor;
      state->active = true;
      state->filter = settings->filter;
      state->applied = true;
      log_change(*state, *settings);
    }
  } else if (state->active) {
    auto [images, materials] = stores();
    // The main camera gets the real output back before the image it was drawing into is removed.
    set_target(w, *main, target);
    if (state->composite_camera && w.is_alive(*state->composite_camera)) w.despawn(*state->composite_camera);
    if (state->quad && w.is_alive(*state->quad)) w.despawn(*state->quad);
    // The emptied fields make the next activation start afresh instead of using entities and
    // handles that are gone.
    state->composite_camera.reset();
    state->quad.reset();
    if (state->image) images.remove(state->image->id());
    if (state->material) materials.remove(state->material->id());
    state->image.reset();
    state->material.reset();
    // Without scaling the internal size equals the output size, so readers of the state need no
    // special case.
    state->output_width = state->internal_width = out_w;
    state->output_height = state->internal_height = out_h;
    state->scale = choice.factor;
    state->active = false;
    log_change(*state, *settings);
    if (w.has<engine::IsDefaultUiCamera>(*main)) w.remove<engine::IsDefaultUiCamera>(*main);
    return;
  } else {
    // Native and inactive: the size is kept for the readers of the state; the first frame logs it.
    state->output_width = state->internal_width = out_w;
    state->output_height = state->internal_height = out_h;
    state->scale = choice.factor;
    state->filter = settings->filter;
    if (!state->applied) log_change(*state, *settings);
    state->applied = true;
    return;
  }

  // Only the composite camera draws the interface nodes without a camera of their own, and it follows
  // the main camera's active flag.
  if (w.has<engine::IsDefaultUiCamera>(*main)) w.remove<engine::IsDefaultUiCamera>(*main);
  if (state->composite_camera) {
    // first_main_camera only returns entities with a camera, so this pointer is not null. The flag
    // is copied on unchanged frames too, because the main camera can be switched on or off without
    // a rebuild.
    const bool main_active = w.get<engine::Camera>(*main)->is_active;
    const auto* composite = w.get<engine::Camera>(*state->composite_camera);
    if (composite && composite->is_active != main_active)
      w.get_mut<engine::Camera>(*state->composite_camera)->is_active = main_active;
  }
}

// The shaders are registered under the paths that UpscaleMaterial hands out.
void RenderScalePlugin::build(engine::App& app) {
  gpu::ShaderRegistry::global().insert(std::string(kShaderPath), std::string(kShader));
  gpu::ShaderRegistry::global().insert(std::string(kBilinearShaderPath), std::string(kBilinearShader));
  // The options are read only here, so HostOptions must be in the world before this plugin is
  // built; without it the default settings apply.
  app.insert_resource(settings_from_options(app.world().get_resource<HostOptions>()));
  app.init_resource<RenderScaleState>();
  app.add_plugins(engine::UiMaterialPlugin<UpscaleMaterial>{});
  // Running before the camera update and the interface preparation lets both work with this
  // frame's targets, camera and node.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&update_render_scale, "skarvendel_host::app::render_scale::update_render_scale")
                      .before<engine::CameraUpdate>()
                      .before<engine::UiPrepare>());
}

}  // namespace skarvendel_host::app::render_scale

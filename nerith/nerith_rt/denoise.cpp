/*
 * Denoises the lit image of camera views with compute passes in the render world. Each frame,
 * extraction copies the settings, the prepare system compares the view with its record of the last
 * frame and fills the uniform and textures, and the graph node records temporal, variance, a-trous
 * and finalize dispatches after the lighting pass. DenoiseHistoryState keeps the view records,
 * DenoiseFrameObjects the textures and the GPU objects freed a frame later. History holds only if
 * the record, the textures' last written frame and the settings agree; otherwise the uniform
 * carries a reset.
 */
#include "nerith_rt/denoise.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <unordered_set>

#include "ecs/system.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_graph.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/settings.hpp"

namespace nerith_rt {

void register_denoise_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/

namespace {

using WorldSystem = void (*)(ecs::World&);
using varnel::realtime::VarnelLighting;

Params::Mat columns(const engine::Mat4& m) { return m.to_cols_array(); }

// The inverse by Gauss-Jordan elimination with partial pivoting, in double precision; zero when singular.
engine::Mat4 inverse(const engine::Mat4& matrix) {
  // The array is column-major, so row r of column k sits at k * 4 + r: a translation's x, c[12],
  // lands in a[0][3]. The right half starts as the identity and ends as the inverse.
  const auto c = matrix.to_cols_array();
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      a[r][k] = c[k * 4 + r];
      a[r][k + 4] = r == k ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    // Written as a negated comparison so that a NaN pivot, for which it is false, also gives the
    // zero matrix.
    if (!(std::abs(a[pivot][col]) > 0.0)) return engine::Mat4::from_cols_array(std::array<float, 16>{}.data());
    if (pivot != col)
      for (int k = 0; k < 8; ++k) std::swap(a[col][k], a[pivot][k]);
    // Kept in a local because the loop sets a[col][col] to 1 on its way; dividing by the element
    // itself would leave the later columns unscaled. The factor f below is held for the same
    // reason.
    const double d = a[col][col];
    for (int k = 0; k < 8; ++k) a[col][k] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
    }
  }
  std::array<float, 16> out{};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) out[k * 4 + r] = static_cast<float>(a[r][k + 4]);
  return engine::Mat4::from_cols_array(out.data());
}

bool finite(const engine::Mat4& m) {
  for (float v : m.to_cols_array())
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// ---- the pure parts

bool history_continues(const DenoiseViewHistory& previous, const DenoiseViewHistory& now) {
  // The addition wraps, so frame 4294967295 is followed by 0. A skipped or repeated frame breaks
  // the history, and so does the smallest change of exposure, as the comparison is exact; a NaN
  // exposure never continues.
  return previous.width == now.width && previous.height == now.height &&
         static_cast<std::uint32_t>(previous.frame + 1u) == now.frame && previous.exposure == now.exposure;
}

bool ground_motion(const engine::Mat4& p, const engine::Mat4& w) {
  // A perspective projection has 0 in this element and an orthographic one has 1, so orthographic
  // views are refused here, as are matrices with infinite or NaN elements.
  if (p.w_axis.w != 0.0f || !finite(p) || !finite(w)) return false;
  const engine::Vec3 b{w.z_axis.x, w.z_axis.y, w.z_axis.z};
  const float r = 1.0f / std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  // A zero axis makes r infinite, and squares that overflow make it 0; both end here.
  if (!(r > 0.0f) || !std::isfinite(r)) return false;
  // True when the camera's z axis rises at least 30 degrees above the horizontal, where the
  // normalised y is sin 30 = 0.5. The bound lies slightly lower so that rounding does not reject a
  // camera at exactly 30 degrees.
  return b.y * r >= 0.49999f;
}

DenoiseViewHistory view_history(const engine::Mat4& p, const engine::Mat4& w, engine::Vec2 jitter, std::uint32_t width,
                                std::uint32_t height, std::uint32_t frame, float exposure) {
  // The view transform is the inverse of the camera's world transform. A singular one gives the
  // zero matrix, and with it zero clip matrices in the record.
  const engine::Mat4 v = inverse(w);
  DenoiseViewHistory h;
  // Two versions are kept, without and with the sub-pixel jitter, because denoise_params passes
  // both for this frame and the last.
  h.clip_from_world = p * v;
  h.raster_clip_from_world = engine::jittered_clip(p, jitter) * v;
  h.width = width, h.height = height, h.frame = frame, h.exposure = exposure;
  h.camera_position = {w.w_axis.x, w.w_axis.y, w.w_axis.z};
  h.ground_motion = ground_motion(p, w);
  return h;
}

Params denoise_params(const DenoiseViewHistory& now, const DenoiseViewHistory* previous, const engine::Mat4& p,
                      const engine::Mat4& w, engine::Vec2 jitter, const VarnelDenoiser& s, bool extra_reset) {
  const bool continues = previous && history_continues(*previous, now);
  // Without a usable record the view stands in as its own predecessor, so the previous matrices
  // and camera equal the current ones instead of being stale or undefined. A reset asked for by
  // the settings or the caller keeps the real previous matrices and only raises the flag in
  // `temporal`.
  const DenoiseViewHistory& last = continues ? *previous : now;
  const bool reset = !continues || s.reset || extra_reset;
  Params out;
  // Uses the jittered projection, since the depth being unprojected was rasterised with it:
  // jittered clip space goes back to view space, then through the camera transform to world space.
  out.world_from_clip = columns(w * inverse(engine::jittered_clip(p, jitter)));
  out.current_clip_from_world = columns(now.clip_from_world);
  out.previous_clip_from_world = columns(last.clip_from_world);
  out.camera = {now.camera_position.x, now.camera_position.y, now.camera_position.z, now.exposure};
  // The fourth element is a flag, 1 only if the ground test holds for both frames; one steep and
  // one shallow frame give 0.
  out.previous_camera = {last.camera_position.x, last.camera_position.y, last.camera_position.z,
                         now.ground_motion && last.ground_motion ? 1.0f : 0.0f};
  // Divides by the size, so neither side may be 0; prepare_denoise_textures skips such views
  // beforehand.
  out.size = {float(now.width), float(now.height), 1.0f / float(now.width), 1.0f / float(now.height)};
  // NaN needs its own test: std::max(NaN, 1.0f) compares false and returns its first argument, the
  // NaN. Lengths below 1 become 1.
  const float history = std::isnan(s.max_history_length) ? 1.0f : std::max(s.max_history_length, 1.0f);
  out.temporal = {s.min_blend_alpha, s.moments_alpha, history, reset ? 1.0f : 0.0f};
  out.filt = {s.luminance_phi, s.normal_power, s.depth_phi, s.stabilization_alpha};
  // The second element is filled in afterwards by prepare_denoise_textures, which knows the
  // lighting's state.
  out.debug = {float(s.debug_view), 0, 0, 0};
  out.current_raster_clip_from_world = columns(now.raster_clip_from_world);
  out.previous_raster_clip_from_world = columns(last.raster_clip_from_world);
  return out;
}

std::uint32_t effective_atrous_iterations(std::uint32_t requested) {
  // The result stays within 1..6: 0 gives 1 and 9 gives 6. The upper bound equals the number of
  // step buffers made in init_denoise_pipelines, which denoise_pass indexes by iteration, so the
  // two must change together.
  return requested == 0 ? 1u : std::min(requested, 6u);
}

TexturePair pair_for_frame(gpu::TextureId a, gpu::TextureId b, std::uint32_t frame) {
  // The two textures swap roles with the frame's parity: frame 6 gives {a, b} and frame 7 {b, a},
  // so what frame 6 wrote as current is previous in frame 7. The alternation survives the
  // counter's wrap, from an odd number to 0.
  return frame % 2 == 0 ? TexturePair{a, b} : TexturePair{b, a};
}

AtrousOutput atrous_output(std::uint32_t, std::uint32_t iteration) {
  // The first iteration's result is kept as the illumination history that the next frame's
  // temporal pass reads. Later ones alternate, so that none writes the texture it reads: four
  // iterations write IllumCurrent, Ping, Pong, Ping.
  if (iteration == 0) return AtrousOutput::IllumCurrent;
  return iteration % 2 == 1 ? AtrousOutput::Ping : AtrousOutput::Pong;
}

AtrousOutput finalize_input(std::uint32_t iterations) {
  // The last iteration's output: a request of 5 ends with iteration 4 in Pong, and a request of 0
  // or 1 ends with iteration 0 in IllumCurrent.
  return atrous_output(iterations, effective_atrous_iterations(iterations) - 1);
}

// ---- the plugin

void register_denoise_shader(gpu::ShaderRegistry& registry) { register_denoise_shaders(registry); }

void DenoisePlugin::build(engine::App& app) {
  register_denoise_shader(gpu::ShaderRegistry::global());
  engine::SubApp* sub = app.render_app();
  // Without a render app only the shaders are registered.
  if (!sub) return;
  auto& render = sub->world();
  // A history state that is already there is kept rather than replaced.
  if (!render.contains_resource<DenoiseHistoryState>()) render.insert_resource(DenoiseHistoryState{});
  render.init_resource<DenoiseFrameObjects>();
  auto& schedules = render.schedules();
  schedules.entry(engine::RenderStartup)
      .add_systems(ecs::system(WorldSystem{&init_denoise_pipelines}, "nerith_rt::init_denoise_pipelines"));
  schedules.entry(engine::ExtractSchedule)
      .add_systems(ecs::system(WorldSystem{&extract_denoiser}, "nerith_rt::extract_denoiser"));
  schedules.entry(engine::Render)
      .add_systems(ecs::system(WorldSystem{&prepare_denoise_textures}, "nerith_rt::prepare_denoise_textures")
                       .in_set(engine::RenderSet::PrepareResources));
  // After the lighting's node, which adds the lighting pass at the end of the camera's prepasses; the
  // denoise pass follows it there, so it runs before the main pass.
  engine::graph_of(app).add({.label = std::string(kDenoisePassLabel),
                             .after = {std::string(varnel::realtime::kLightingPassLabel)},
                             .run = [](engine::RenderNodeContext& c) { record_denoise_passes(c.render); }});
}

// ---- the systems

namespace {

using K = gpu::BindingKind;

std::vector<gpu::BindGroupLayoutEntry> storage_images(std::initializer_list<std::uint32_t> bindings) {
  std::vector<gpu::BindGroupLayoutEntry> out;
  for (auto b : bindings) out.push_back({b, K::StorageImage});
  return out;
}

}  // namespace

void init_denoise_pipelines(ecs::World& render) {
  DenoisePipelines p;
  const auto* device = render.get_resource<engine::RenderDevice>();
  // Decided once for the device. The common layout, the shader define and the bind group made in
  // denoise_pass all follow this value; if one differed, binding 3 would not match the pipeline.
  const bool mv_storage = device && device->renderer && varnel::realtime::motion_vectors_read_write(*device->renderer);
  p.motion_vectors_storage = mv_storage;
  p.common_layout = {{0, K::UniformBuffer},
                     {1, K::SampledImage},
                     {2, K::SampledImage},
                     {3, mv_storage ? K::StorageImage : K::SampledImage}};
  p.temporal_layout = storage_images({0, 1, 2, 3, 4, 5, 6, 7});
  p.variance_layout = storage_images({10, 11, 12, 13, 14});
  p.atrous_layout = storage_images({20, 21, 22});
  p.atrous_layout.push_back({23, K::UniformBuffer});
  p.atrous_layout.push_back({24, K::StorageImage});
  p.finalize_layout = storage_images({30, 31, 32, 33, 34, 35, 36});
  if (device && device->renderer) {
    auto& r = *device->renderer;
    // The position in this list is the DENOISE_ENTRY value the shader is compiled with: 0
    // temporal, 1 variance, 2 a-trous, 3 finalize. Reordering the rows would pair a layout with
    // another step's code.
    const std::pair<const std::vector<gpu::BindGroupLayoutEntry>*, gpu::PipelineId*> entries[] = {
        {&p.temporal_layout, &p.temporal_pipeline},
        {&p.variance_layout, &p.variance_pipeline},
        {&p.atrous_layout, &p.atrous_pipeline},
        {&p.finalize_layout, &p.finalize_pipeline}};
    for (int i = 0; i < 4; ++i) {
      gpu::ComputePipelineDesc d;
      d.shader = std::string(kDenoiseShader);
      d.defines = {{"DENOISE_ENTRY", std::to_string(i)}};
      if (mv_storage) d.defines.emplace_back("MOTION_VECTORS_STORAGE", "1");
      d.bind_group_layouts = {p.common_layout, *entries[i].first};
      auto id = r.create_compute_pipeline(d);
      if (!id) {
        // A failure is reported and the loop goes on with the next pipeline; denoise_pass records
        // nothing while one of the ids is 0.
        engine::report_render_error(render, id.error());
        continue;
      }
      *entries[i].second = *id;
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
      auto b = r.create_buffer({16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
      if (!b) {
        engine::report_render_error(render, b.error());
        continue;
      }
      // Iteration i gets the step 2^i, so the six buffers hold 1, 2, 4, 8, 16 and 32. Having a
      // buffer for each iteration lets the dispatches of one pass see different steps without a
      // write between them. The zeros pad the block to 16 bytes.
      const std::array<std::uint32_t, 4> step{1u << i, 0, 0, 0};
      std::array<std::uint8_t, 16> bytes;
      std::memcpy(bytes.data(), step.data(), 16);
      (void)r.write_buffer(*b, 0, bytes);
      p.step_buffers[i] = *b;
    }
  }
  render.insert_resource(std::move(p));
}

void extract_denoiser(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  if (!main) return;
  auto& held = render.resource_mut<DenoiseFrameObjects>();
  // Without a frame counter the number stays 0, and as 0 + 1 is not 0, history_continues then
  // fails every frame.
  held.frame = main->contains_resource<engine::FrameCount>() ? main->resource<engine::FrameCount>().value : 0;
  const auto* map = render.get_resource<engine::RenderEntityMap>();
  if (!map) return;
  std::vector<ecs::Entity> cleared;
  engine::render::detail::for_each<ecs::Entity, const engine::Camera&, ecs::Opt<VarnelDenoiser>,
                                   ecs::Has<VarnelLighting>>(*main, [&](auto item) {
    auto [e, camera, denoiser, lit] = item;
    const auto r = map->get(e);
    if (!r || !render.is_alive(*r)) return;
    if (camera.is_active && lit && denoiser && denoiser->enabled) {
      // The copy is taken before the main world's `reset` is cleared below, so a request still
      // reaches the render world, and is not repeated in the next frame.
      render.insert(*r, VarnelDenoiser(*denoiser));
      cleared.push_back(e);
    } else {
      // The per-view resources go as well; otherwise record_denoise_passes would still find them
      // and denoise a camera that is switched off or no longer lit.
      render.remove<VarnelDenoiser, DenoiseViewResources>(*r);
    }
  });
  // Written through mutable access, so that the component reads as changed.
  for (auto e : cleared) main->get_mut<VarnelDenoiser>(e)->reset = false;
}

void prepare_denoise_textures(ecs::World& render) {
  auto& held = render.resource_mut<DenoiseFrameObjects>();
  const auto* device = render.get_resource<engine::RenderDevice>();
  const auto* extracted = render.get_resource<engine::ExtractedViews>();
  const auto* map = render.get_resource<engine::RenderEntityMap>();
  auto& state = render.resource_mut<DenoiseHistoryState>();
  // Last frame's Params buffers (the renderer keeps them alive until that frame is done).
  if (device && device->renderer)
    for (auto b : held.buffers) device->renderer->destroy_buffer(b);
  held.buffers.clear();
  std::unordered_set<std::uint64_t> matching;
  if (device && device->renderer && extracted && map) {
    auto& r = *device->renderer;
    const auto* lit = render.get_resource<varnel::realtime::VarnelLightingViews>();
    const auto* main_world = render.get_resource<engine::MainWorld>();
    for (const auto& v : extracted->views) {
      const auto re = map->get(v.camera);
      if (!re || !render.is_alive(*re)) continue;
      const auto* denoiser = render.get<VarnelDenoiser>(*re);
      const auto* lighting = render.get<VarnelLighting>(*re);
      if (!denoiser || !lighting) continue;
      // Entered before the size check, so a view that is 0 pixels wide or high for a while keeps
      // its textures and record. On its return the frame numbers no longer follow on, which resets
      // the history.
      matching.insert(v.camera.bits);
      // The size: the main pass's override, else the target's.
      std::uint32_t width = v.width, height = v.height;
      if (const auto* view = lit ? lit->get(v.camera) : nullptr; view && view->resolution_override)
        width = view->resolution_override->width, height = view->resolution_override->height;
      if (width == 0 || height == 0) continue;
      // A camera without an exposure component gets the engine's default. The component is read
      // from the main world, as it is not looked up on the render entity.
      float exposure = engine::Exposure{}.exposure();
      if (main_world && main_world->world)
        if (const auto* e = main_world->world->get<engine::Exposure>(v.camera)) exposure = e->exposure();
      const engine::Mat4 p = v.clip_from_view, w = engine::Mat4::from_affine(v.world_from_view);
      const DenoiseViewHistory now = view_history(p, w, v.jitter, width, height, held.frame, exposure);
      const auto found = state.views.find(v.camera.bits);
      std::optional<DenoiseViewHistory> previous;
      // Copied out of the map, because the assignment below overwrites the same entry with this
      // frame's record.
      if (found != state.views.end()) previous = found->second;
      state.views[v.camera.bits] = now;
      // The textures, kept while the size stays.
      auto& set = held.views[v.camera.bits];
      if (set.width != width || set.height != height || set.textures[0] == 0) {
        for (auto t : set.textures)
          if (t) r.destroy_texture(t);
        // Also forgets when the set was last written, so new textures count as holding no history.
        set = {};
        bool ok = true;
        for (int i = 0; i < 11; ++i) {
          gpu::TextureDesc d;
          d.width = width, d.height = height;
          // Slots 0-1 are illumination, 2-3 moments, 4-5 geometry, 6-7 the stabilised image, 8
          // ping, 9 pong and 10 the plane. Moments and plane use 32-bit floats, the rest 16-bit.
          d.format = (i == 2 || i == 3 || i == 10) ? gpu::Format::Rgba32Float : gpu::Format::Rgba16Float;
          // Copy source as well, so that the histories can be read back.
          d.usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::Storage | gpu::TextureUsage::CopySrc;
          auto t = r.create_texture(d);
          if (!t) {
            engine::report_render_error(render, t.error());
            ok = false;
            break;
          }
          set.textures[i] = *t;
        }
        if (!ok) {
          for (auto t : set.textures)
            if (t) r.destroy_texture(t);
          // What was created before the failure is freed and the entry dropped, so the next frame
          // tries again from nothing. `set` refers to the erased entry, hence the `continue`.
          held.views.erase(v.camera.bits);
          continue;
        }
        set.width = width, set.height = height;
      }
      // Textures that no pass wrote last frame hold no history of it (never written: nothing at all),
      // whatever the records say: a frame whose lighting or denoise pass was not added breaks it.
      const bool written_last_frame = set.written_in && static_cast<std::uint32_t>(*set.written_in + 1u) == held.frame;
      Params params = denoise_params(now, previous ? &*previous : nullptr, p, w, v.jitter, *denoiser,
                                     lighting->reset || !written_last_frame);
      // The pixels the lighting traced this frame, which the temporal pass reads as the lighting does.
      params.debug[1] = static_cast<float>(varnel::realtime::traced_pixels(*lighting, lit ? lit->frame_count : 0));
      auto buffer = r.create_buffer({sizeof(Params), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
      if (!buffer) {
        engine::report_render_error(render, buffer.error());
        continue;
      }
      // Listed before the write is tried, so that the buffer is destroyed next frame even when the
      // write fails.
      held.buffers.push_back(*buffer);
      std::array<std::uint8_t, sizeof(Params)> bytes;
      std::memcpy(bytes.data(), &params, bytes.size());
      if (auto written = r.write_buffer(*buffer, 0, bytes); !written) {
        engine::report_render_error(render, written.error());
        continue;
      }
      DenoiseViewResources res;
      res.size = {width, height};
      res.params = *buffer;
      const auto& t = set.textures;
      // All four histories swap on the same frame number, so their previous textures come from the
      // same frame.
      res.illum = pair_for_frame(t[0], t[1], held.frame);
      res.moments = pair_for_frame(t[2], t[3], held.frame);
      res.geo = pair_for_frame(t[4], t[5], held.frame);
      res.stable = pair_for_frame(t[6], t[7], held.frame);
      res.ping = t[8], res.pong = t[9], res.plane = t[10];
      res.atrous_iterations = effective_atrous_iterations(denoiser->atrous_iterations);
      res.params_record = params;
      render.insert(*re, std::move(res));
    }
  }
  // Views that no longer match lose their record and their textures.
  std::erase_if(state.views, [&](const auto& entry) { return !matching.contains(entry.first); });
  for (auto it = held.views.begin(); it != held.views.end();) {
    if (matching.contains(it->first)) {
      ++it;
      continue;
    }
    if (device && device->renderer)
      for (auto t : it->second.textures)
        if (t) device->renderer->destroy_texture(t);
    it = held.views.erase(it);
  }
}

// Builds one compute pass with 3 + n dispatches, or returns nothing if a pipeline, input or bind
// group is lacking. Groups are added to `made` as they are created, even when the call then fails,
// so the caller must destroy them later.
std::optional<gpu::RenderPass> denoise_pass(ecs::World& render, const DenoisePipelines& p,
                                            const DenoiseViewResources& res, const DenoiseInputs& in,
                                            std::vector<gpu::BindGroupId>& made) {
  const auto* device = render.get_resource<engine::RenderDevice>();
  if (!device || !device->renderer) return std::nullopt;
  auto& r = *device->renderer;
  // Every pipeline is asked (the first question starts its compile), so that all compile together.
  bool ready = true;
  // The readiness call stands to the left of `ready`: the other way round, the first pipeline not
  // ready would short-circuit the questions for the others.
  for (auto id : {p.temporal_pipeline, p.variance_pipeline, p.atrous_pipeline, p.finalize_pipeline})
    ready = (id != 0 && r.compute_pipeline_ready(id)) && ready;
  if (!ready) return std::nullopt;
  if (!in.view || !in.gbuffer || !in.depth || !in.motion_vectors || !res.params) return std::nullopt;
  const std::uint32_t n = effective_atrous_iterations(res.atrous_iterations);
  for (std::uint32_t i = 0; i < n; ++i)
    if (!p.step_buffers[i]) return std::nullopt;

  const auto group = [&](std::vector<gpu::BindGroupEntry> entries) -> gpu::BindGroupId {
    gpu::BindGroupDesc d;
    d.entries = std::move(entries);
    auto g = r.create_bind_group(d);
    if (!g) {
      engine::report_render_error(render, g.error());
      // A 0 marks the failure, and the check after the last group catches it for all steps
      // together.
      return 0;
    }
    made.push_back(*g);
    return *g;
  };
  const auto image = [](std::uint32_t binding, gpu::TextureId t) {
    return gpu::BindGroupEntry{binding, K::StorageImage, 0, 0, 0, t, {}};
  };
  const auto output_of = [&](AtrousOutput o) {
    return o == AtrousOutput::IllumCurrent ? res.illum.current : o == AtrousOutput::Ping ? res.ping : res.pong;
  };
  const gpu::BindGroupId common =
      group({{0, K::UniformBuffer, res.params, 0, 0, 0, {}},
             {1, K::SampledImage, 0, 0, 0, in.gbuffer, {}},
             {2, K::SampledImage, 0, 0, 0, in.depth, {}},
             {3, p.motion_vectors_storage ? K::StorageImage : K::SampledImage, 0, 0, 0, in.motion_vectors, {}}});
  // Reads the noisy view and last frame's histories, and writes the blended illumination to ping.
  // The current illumination texture is not written here but by the first a-trous iteration.
  const gpu::BindGroupId temporal = group(
      {image(0, in.view), image(1, res.illum.previous), image(2, res.moments.previous), image(3, res.geo.previous),
       image(4, res.moments.current), image(5, res.geo.current), image(6, res.ping), image(7, res.plane)});
  const gpu::BindGroupId variance = group({image(10, res.ping), image(11, res.moments.current),
                                           image(12, res.geo.current), image(13, res.pong), image(14, res.plane)});
  std::vector<gpu::BindGroupId> atrous;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Starts from the variance step's output in pong, then follows the chain. For n = 3 the data
    // goes pong, illumination, ping, pong, and finalize reads pong.
    const gpu::TextureId input = i == 0 ? res.pong : output_of(atrous_output(n, i - 1));
    atrous.push_back(group({image(20, input),
                            image(21, res.geo.current),
                            image(22, output_of(atrous_output(n, i))),
                            {23, K::UniformBuffer, p.step_buffers[i], 0, 0, 0, {}},
                            image(24, res.plane)}));
  }
  const gpu::TextureId last = output_of(finalize_input(n));
  const gpu::BindGroupId finalize =
      group({image(30, last), image(31, res.stable.previous), image(32, res.geo.current), image(33, res.geo.previous),
             image(34, res.stable.current), image(35, in.view), image(36, res.plane)});
  if (!common || !temporal || !variance || !finalize || std::ranges::find(atrous, 0u) != atrous.end())
    return std::nullopt;

  gpu::RenderPass pass;
  pass.label = std::string(kDenoisePassLabel);
  pass.compute = true;
  // Rounded up so that a partial group covers the edge: 1920 x 1080 gives 120 x 68 groups of 16
  // pixels, where rounding down would leave the last 8 rows out.
  const std::uint32_t gx = (res.size[0] + 15) / 16, gy = (res.size[1] + 15) / 16;
  using A = gpu::Access;
  // An entry names either a buffer, in the first field, or a texture, in the second. These lists
  // repeat what the bind groups hold, so a changed binding needs its access changed too.
  const std::vector<gpu::ResourceAccess> shared{
      {res.params, 0, A::Read}, {0, in.gbuffer, A::Read}, {0, in.depth, A::Read}, {0, in.motion_vectors, A::Read}};
  // Each step is timed under its own label when the frame's passes are timed.
  const auto dispatch = [&](gpu::PipelineId pipeline, gpu::BindGroupId own, std::vector<gpu::ResourceAccess> a,
                            std::string_view step = {}) {
    gpu::ComputeDispatch d;
    if (!step.empty()) d.label = std::string(kDenoisePassLabel) + " " + std::string(step);
    d.pipeline = pipeline;
    d.bind_groups[0] = common;
    d.bind_groups[1] = own;
    d.bind_group_count = 2;
    d.x = gx, d.y = gy;
    d.accesses = shared;
    d.accesses.insert(d.accesses.end(), a.begin(), a.end());
    pass.dispatches.push_back(std::move(d));
  };
  dispatch(p.temporal_pipeline, temporal,
           {{0, in.view, A::Read},
            {0, res.illum.previous, A::Read},
            {0, res.moments.previous, A::Read},
            {0, res.geo.previous, A::Read},
            {0, res.moments.current, A::Write},
            {0, res.geo.current, A::Write},
            {0, res.ping, A::Write},
            {0, res.plane, A::Write}},
           "temporal");
  dispatch(p.variance_pipeline, variance,
           {{0, res.ping, A::Read},
            {0, res.moments.current, A::Read},
            {0, res.geo.current, A::Read},
            {0, res.plane, A::Read},
            {0, res.pong, A::Write}},
           "variance");
  for (std::uint32_t i = 0; i < n; ++i) {
    const gpu::TextureId input = i == 0 ? res.pong : output_of(atrous_output(n, i - 1));
    dispatch(p.atrous_pipeline, atrous[i],
             {{0, input, A::Read},
              {0, res.geo.current, A::Read},
              {0, output_of(atrous_output(n, i)), A::Write},
              {p.step_buffers[i], 0, A::Read},
              {0, res.plane, A::Read}},
             i == 0 ? "a-trous" : "");
  }
  // Writes the result into the same view texture that the temporal step read as its noisy input,
  // so it has to come last.
  dispatch(p.finalize_pipeline, finalize,
           {{0, last, A::Read},
            {0, res.stable.previous, A::Read},
            {0, res.geo.current, A::Read},
            {0, res.geo.previous, A::Read},
            {0, res.plane, A::Read},
            {0, res.stable.current, A::Write},
            {0, in.view, A::Write}},
           "finalize");
  return pass;
}

void record_denoise_passes(ecs::World& render) {
  auto* held = render.get_resource_mut<DenoiseFrameObjects>();
  const auto* device = render.get_resource<engine::RenderDevice>();
  // The later early return comes after the old groups are destroyed and the count is zeroed, so
  // neither carries over when nothing can be recorded.
  if (!held || !device || !device->renderer) return;
  // Last frame's bind groups: that frame has been submitted by now.
  for (auto g : held->groups) device->renderer->destroy_bind_group(g);
  held->groups.clear();
  held->denoised_views = 0;
  const auto* pipelines = render.get_resource<DenoisePipelines>();
  const auto* extracted = render.get_resource<engine::ExtractedViews>();
  const auto* map = render.get_resource<engine::RenderEntityMap>();
  auto* plan = render.get_resource_mut<engine::FramePlan>();
  const auto* prepasses = render.get_resource<engine::ViewPrepasses>();
  auto* targets = render.get_resource_mut<engine::ViewTargets>();
  if (!pipelines || !extracted || !map || !plan || !prepasses || !targets) return;
  for (const auto& v : extracted->views) {
    const auto re = map->get(v.camera);
    if (!re || !render.is_alive(*re)) continue;
    const auto* res = render.get<DenoiseViewResources>(*re);
    engine::ViewPasses* passes = plan->view_of(v.camera);
    const engine::ViewPrepassTextures* pre = prepasses->get(v.camera);
    const engine::ViewTarget* target = targets->get(v.camera);
    // Only a view the lighting wrote this frame: otherwise its texture holds no noisy image.
    if (!res || !passes || !passes->module_lit || !pre || !target || target->format != gpu::Format::Rgba16Float)
      continue;
    // The dispatches cover the size chosen in prepare_denoise_textures, so a view whose prepass
    // textures differ from it is left noisy for this frame.
    if (pre->width != res->size[0] || pre->height != res->size[1]) continue;
    DenoiseInputs in{target->main, pre->deferred, pre->depth, pre->motion_vectors};
    auto pass = denoise_pass(render, *pipelines, *res, in, held->groups);
    if (!pass) continue;
    // Directly after the lighting pass, which its node left last among the prepasses.
    passes->prepasses.push_back(std::move(*pass));
    ++held->denoised_views;
    // Marked only once the pass is in the plan. A view skipped above keeps its older number, and
    // the next prepare step then resets its history.
    if (auto it = held->views.find(v.camera.bits); it != held->views.end()) it->second.written_in = held->frame;
  }
}

}  // namespace nerith_rt

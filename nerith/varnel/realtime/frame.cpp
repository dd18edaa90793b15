/*
 * Turns each lit camera's prepared buffers and prepass textures into one compute pass that lights
 * its main colour target, and queues that pass ahead of the main pass. Pipelines are created once
 * into a render-world resource. Each frame, render_varnel_lighting frees the bind groups and
 * uniform buffers of the frame before, collects GPU counts that have arrived, builds fresh groups
 * per camera and hands them to record_varnel_lighting, which only describes the dispatches.
 * VarnelLightingFrameObjects carries state between frames: the objects to free, last frame's view
 * records and the pending read-backs. A camera lacking any input is skipped for the frame without
 * stopping the others.
 */
#include "varnel/realtime/frame.hpp"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_graph.hpp"
#include "engine/render/render_world.hpp"
#include "varnel/realtime/pipelines.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/view.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/realtime/world_cache.hpp"
#include "varnel/scene/binder/packed_bind_group.hpp"

namespace varnel::realtime {

// The choice between the ReSTIR and plain paths rests on this one test, both for picking
// dispatches and for tracking whether the reservoirs were written. A frame without last frame's
// G-buffer or depth takes the plain path even if reservoirs exist.
bool lighting_uses_restir(const LightingFrameInputs& in) {
  return in.reservoirs && in.previous_gbuffer && in.previous_depth;
}

namespace {

// Matches each pipeline spec to a field of the result by its entry name, then creates it. The
// first creation that fails ends the loop and its error is returned instead of a partly filled
// set.
std::expected<LightingFramePipelines, gpu::Error> create_pipelines(gpu::Renderer& renderer, bool read_write,
                                                                   bool with_restir) {
  LightingFramePipelines out;
  // These two sit in a table of their own so that with_restir can leave them out; their ids then
  // stay unset, and all_ready counts a zero id as not ready.
  const std::pair<std::string_view, gpu::PipelineId*> restir_fields[] = {
      {"initial_and_temporal", &out.initial_and_temporal}, {"spatial_and_shade", &out.spatial_and_shade}};
  const std::pair<std::string_view, gpu::PipelineId*> fields[] = {
      {"decay_world_cache", &out.decay_world_cache},
      {"compact_world_cache_single_block", &out.compact_world_cache_single_block},
      {"compact_world_cache_blocks", &out.compact_world_cache_blocks},
      {"compact_world_cache_write_active_cells", &out.compact_world_cache_write_active_cells},
      {"sample_di", &out.sample_di},
      {"sample_gi", &out.sample_gi},
      {"blend_new_samples", &out.blend_new_samples},
      {"presample_light_tiles", &out.presample_light_tiles},
      {"initial_and_shade", &out.initial_and_shade}};
  for (const auto& spec : lighting_pipeline_specs(read_write)) {
    gpu::PipelineId* field = nullptr;
    for (const auto& [entry, f] : fields)
      if (spec.entry == entry) field = f;
    if (with_restir)
      for (const auto& [entry, f] : restir_fields)
        if (spec.entry == entry) field = f;
    // Specs whose entry name is in neither consulted table are passed over. With with_restir false
    // this covers the two ReSTIR entries, so they are not compiled.
    if (!field) continue;
    gpu::ComputePipelineDesc d;
    d.shader = std::string(spec.module);
    d.defines = spec.defines;
    // The four bytes match the push constants that record_varnel_lighting copies from
    // traced_pixels for this pipeline alone; the two sizes have to change together.
    if (field == &out.initial_and_shade) d.push_constant_bytes = 4;  // which pixels it traces
    // The position in this list is the group index: 0 is the scene, 1 the lighting resources. The
    // dispatches bind their groups in the same order.
    d.bind_group_layouts = {scene::binder::packed_scene_layout(),
                            lighting_bind_group_layout(spec.restir_layout, read_write)};
    // Group 2 is a single storage buffer at binding 0, the same shape as the dispatch group that
    // render_varnel_lighting creates for the compaction steps.
    if (spec.dispatch_group) d.bind_group_layouts.push_back({{0, gpu::BindingKind::StorageBuffer}});
    auto id = renderer.create_compute_pipeline(d);
    if (!id) return std::unexpected(id.error());
    *field = *id;
  }
  return out;
}

}  // namespace

// A set made here lights only through the plain path: given inputs that select ReSTIR,
// record_varnel_lighting finds no ReSTIR pipeline ids and returns nothing.
std::expected<LightingFramePipelines, gpu::Error> create_plain_lighting_pipelines(gpu::Renderer& renderer,
                                                                                  bool read_write) {
  return create_pipelines(renderer, read_write, false);
}

std::expected<LightingFramePipelines, gpu::Error> create_lighting_pipelines(gpu::Renderer& renderer, bool read_write) {
  return create_pipelines(renderer, read_write, true);
}

// Describes the whole lighting of one view as an ordered list of dispatches, without touching the
// GPU. It returns nothing, rather than a shortened pass, when a pipeline or a required input is
// missing, so the caller can simply leave the view as it was.
std::optional<gpu::RenderPass> record_varnel_lighting(const LightingFramePipelines& p,
                                                      const std::function<bool(gpu::PipelineId)>& ready,
                                                      const LightingFrameInputs& in) {
  const bool restir = lighting_uses_restir(in);
  // Only the first lighting pipeline of the chosen path is waited for, so a plain frame does not
  // depend on the ReSTIR pipelines being ready.
  const gpu::PipelineId first_lighting = restir ? p.initial_and_temporal : p.initial_and_shade;
  // Every pipeline is asked (the first question starts its compile), so that all compile together.
  const auto all_ready = [&](std::initializer_list<gpu::PipelineId> ids) {
    bool all = true;
    // The question comes before "&& all" on purpose: with the operands swapped, the first pipeline
    // that is not ready would short-circuit the rest and they would not be asked. A zero id counts
    // as not ready and is not passed to the callback.
    for (auto id : ids) all = (id != 0 && ready(id)) && all;
    return all;
  };
  if (!all_ready({p.decay_world_cache, p.compact_world_cache_single_block, p.compact_world_cache_blocks,
                  p.compact_world_cache_write_active_cells, p.sample_di, p.sample_gi, p.blend_new_samples,
                  p.presample_light_tiles, first_lighting}))
    return std::nullopt;
  if (!in.gbuffer || !in.depth || !in.scene || !in.main || !in.dispatch || !in.view_output) return std::nullopt;
  // ReSTIR can be selected while its bind group is zero, for example when the reservoirs were made
  // for another view size. Nothing is recorded then; there is no fallback to the plain path within
  // the frame.
  if (restir && (!in.restir || !all_ready({p.spatial_and_shade}))) return std::nullopt;

  gpu::RenderPass pass;
  pass.label = std::string(kLightingPassLabel);
  pass.compute = true;
  // Each step is timed under its own label when the frame's passes are timed.
  const auto part = [](std::string_view step) { return std::string(kLightingPassLabel) + " " + std::string(step); };
  // Appends a dispatch with the scene as group 0 and the given group as group 1. Callers adjust
  // the result through pass.dispatches.back(), so any change has to follow directly after the
  // call.
  const auto dispatch = [&](gpu::PipelineId pipeline, gpu::BindGroupId group1, std::uint32_t x, std::uint32_t y,
                            std::vector<gpu::ResourceAccess> accesses, std::string label) {
    gpu::ComputeDispatch d;
    d.label = std::move(label);
    d.pipeline = pipeline;
    d.bind_groups[0] = in.scene;
    d.bind_groups[1] = group1;
    d.bind_group_count = 2;
    d.x = x;
    d.y = y;
    d.accesses = std::move(accesses);
    pass.dispatches.push_back(std::move(d));
  };
  using A = gpu::Access;
  // The first dispatch writes both tile buffers, and the refresh and lighting dispatches read
  // them, which is why the light tiles come first.
  const gpu::ResourceAccess tiles_read[] = {{in.light_tile_samples, 0, A::Read},
                                            {in.light_tile_resolved_samples, 0, A::Read}};
  // 1: the light tiles.
  dispatch(
      p.presample_light_tiles, in.main, 128, 1,
      {{in.light_tile_samples, 0, A::Write}, {in.light_tile_resolved_samples, 0, A::Write}, {in.constants, 0, A::Read}},
      part("light tiles"));
  // 2-5: ageing and compaction, with the dispatch record as group 2.
  const WorldCacheCompactPipelines compact{p.decay_world_cache, p.compact_world_cache_single_block,
                                           p.compact_world_cache_blocks, p.compact_world_cache_write_active_cells};
  for (auto& d :
       world_cache_compact_dispatches(compact, in.scene, in.main, in.dispatch, in.world_cache, in.dispatch_buffer))
    pass.dispatches.push_back(std::move(d));
  // The compaction has just added four dispatches, and this labels the first of them: with the
  // light tiles at index 0 the size is 5, so the index is 1. A change in the number of compaction
  // steps has to be followed here.
  pass.dispatches[pass.dispatches.size() - 4].label = part("world cache compact");
  // 6-8: the refresh of the selected cells, one thread per active cell.
  for (gpu::PipelineId refresh : {p.sample_di, p.sample_gi}) {
    // The 1 x 1 size is only a starting value; size_world_cache_refresh below ties the dispatch to
    // the dispatch buffer, which the compaction filled with the active cell count in mind. The
    // refresh therefore has to come after the compaction.
    dispatch(refresh, in.main, 1, 1,
             {{in.world_cache, 0, A::ReadWrite}, tiles_read[0], tiles_read[1], {in.constants, 0, A::Read}},
             part(refresh == p.sample_di ? "world cache direct" : "world cache indirect"));
    size_world_cache_refresh(pass.dispatches.back(), in.dispatch_buffer);
  }
  // Blending comes after both sampling passes, and before the lighting that reads the world cache.
  pass.dispatches.push_back(world_cache_blend_dispatch(p.blend_new_samples, in.scene, in.main, in.world_cache,
                                                       in.constants, in.dispatch_buffer));
  pass.dispatches.back().label = part("world cache blend");
  // 9-10: the lighting.
  const std::uint32_t nx = in.width / 8 + (in.width % 8 ? 1 : 0), ny = in.height / 8 + (in.height % 8 ? 1 : 0);
  // Accesses shared by both paths. An entry names either a buffer (first field) or a texture
  // (second field), with zero in the other.
  const std::vector<gpu::ResourceAccess> lighting{{0, in.view_output, A::ReadWrite},
                                                  {0, in.gbuffer, A::Read},
                                                  {0, in.depth, A::Read},
                                                  tiles_read[0],
                                                  tiles_read[1],
                                                  {in.world_cache, 0, A::ReadWrite},
                                                  {in.constants, 0, A::Read}};
  if (restir) {
    // Pass 1 reads last frame's reservoirs (a) and writes this frame's temporal ones (b); pass 2 reads b
    // and leaves the frame's final reservoirs in a for the next frame.
    auto temporal = lighting;
    // Added to a copy, so that the shared list stays as it is for the spatial pass, whose use of
    // the two reservoir buffers is the reverse of this one.
    temporal.insert(temporal.end(), {{0, in.motion_vectors, A::Read},
                                     {0, in.previous_gbuffer_texture, A::Read},
                                     {0, in.previous_depth_texture, A::Read},
                                     {in.reservoirs_a, 0, A::Read},
                                     {in.reservoirs_b, 0, A::Write},
                                     {in.restir_counters, 0, A::ReadWrite}});
    // An input that is absent has id zero and would leave an entry naming neither buffer nor
    // texture; such entries are dropped.
    std::erase_if(temporal, [](const gpu::ResourceAccess& a) { return a.buffer == 0 && a.texture == 0; });
    auto spatial = lighting;
    spatial.insert(spatial.end(), {{in.reservoirs_b, 0, A::Read}, {in.reservoirs_a, 0, A::Write}});
    std::erase_if(spatial, [](const gpu::ResourceAccess& a) { return a.buffer == 0 && a.texture == 0; });
    // Both passes use the same bind group and cover the full view; the second has to follow the
    // first because it reads the reservoirs written into b. A 1920 x 1080 view gives 240 x 135
    // groups of 8 x 8 pixels.
    dispatch(p.initial_and_temporal, in.restir, nx, ny, temporal, part("paths and temporal reuse"));
    dispatch(p.spatial_and_shade, in.restir, nx, ny, spatial, part("spatial reuse and shading"));
  } else {
    const bool half = in.traced_pixels != 0;
    // Halving rounds up so that an odd last column or row is still covered: a width of 1921 traces
    // 961 columns, and (961 + 7) / 8 gives 121 groups.
    const std::uint32_t traced_w = half ? (in.width + 1) / 2 : in.width,
                        traced_h = half ? (in.height + 1) / 2 : in.height;
    dispatch(p.initial_and_shade, in.main, (traced_w + 7) / 8, (traced_h + 7) / 8, lighting, part("paths"));
    // The shader gets the raw value, not just the half flag, so that it can tell which pixels this
    // frame traces.
    std::memcpy(pass.dispatches.back().push_constants.data(), &in.traced_pixels, 4);
    pass.dispatches.back().push_constant_bytes = 4;
  }
  return pass;
}

// Creates the pipelines and inserts the resource in every case. Without a renderer, or after a
// failed creation, the set inside stays empty and render_varnel_lighting returns early each frame;
// the failure itself is reported once, here.
void init_varnel_lighting_pipelines(ecs::World& render) {
  VarnelLightingPipelines pipelines;
  const auto* device = render.get_resource<engine::RenderDevice>();
  if (device && device->renderer) {
    auto& r = *device->renderer;
    // Kept beside the pipelines because the motion-vector binding in each frame's main group has
    // to be of the kind these layouts were created with.
    pipelines.motion_vectors_read_write = motion_vectors_read_write(r);
    auto made = create_lighting_pipelines(r, pipelines.motion_vectors_read_write);
    if (made)
      pipelines.plain = *made;
    else
      engine::report_render_error(render, made.error());
  }
  render.insert_resource(std::move(pipelines));
}

namespace {

using ColumnMatrix = LightingViewUniform::Mat4;

// Splits the flat column-major array into columns: element c * 4 + r goes to out[c][r], so the x
// translation at index 12 lands in out[3][0].
ColumnMatrix columns(const engine::Mat4& m) {
  const auto a = m.to_cols_array();
  ColumnMatrix out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c][r] = a[c * 4 + r];
  return out;
}

// The inverse of a 4 x 4 matrix by cofactors (column-major); zero for a singular one.
engine::Mat4 inverse(const engine::Mat4& matrix) {
  const auto m = matrix.to_cols_array();
  std::array<float, 16> inv{};
  // Each entry is first the signed 3 x 3 determinant of the adjugate; the division by the full
  // determinant comes at the end. The signs alternate like a chessboard, and the indices are
  // already transposed.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first row of the flat array, reusing the cofactors above. For a diagonal of
  // 2s each diagonal cofactor is 8, the determinant is 2 * 8 = 16, and the inverse's diagonal is 8
  // / 16 = 0.5.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Only an exact zero is caught, which avoids dividing by it; a nearly singular matrix is still
  // inverted, with large values.
  if (det == 0.0f) return engine::Mat4::from_cols_array(std::array<float, 16>{}.data());
  for (auto& v : inv) v /= det;
  return engine::Mat4::from_cols_array(inv.data());
}

using ReadBackCounts = VarnelLightingFrameObjects::ReadBackCounts;

// Takes the read-backs that have arrived. One whose buffer was replaced in between is gone (Unknown):
// the next frame asks again.
void collect_counts(gpu::Renderer& r, const VarnelLightingViews* lit, ReadBackCounts& counts) {
  // The iterator moves on by itself only for a read-back still pending; otherwise erase returns
  // the next one. Any other state ends the request, and without four ready bytes the camera's
  // earlier value is kept.
  for (auto it = counts.pending.begin(); it != counts.pending.end();) {
    auto result = r.take_readback(it->second);
    if (result.state == gpu::BufferReadback::State::Pending) {
      ++it;
      continue;
    }
    if (result.state == gpu::BufferReadback::State::Ready && result.bytes.size() == 4)
      std::memcpy(&counts.values[it->first], result.bytes.data(), 4);
    it = counts.pending.erase(it);
  }
  // Runs after the loop, so a count arriving late for a camera that is no longer lit is dropped in
  // the same call. Without the views resource all values go.
  std::erase_if(counts.values, [&](const auto& entry) { return !lit || !lit->views.contains(entry.first); });
}

// Asks for a camera's count unless one is on its way.
void request_count(ecs::World& render, engine::RenderReadbacks* readbacks, ReadBackCounts& counts, std::uint64_t camera,
                   gpu::BufferId buffer, std::uint64_t offset) {
  // At most one request per camera is in flight, so a slow read-back makes the value older but
  // does not pile up requests. If no id comes back, nothing is recorded as pending and the next
  // lit frame asks again.
  if (!readbacks || !buffer || counts.pending.contains(camera)) return;
  if (auto id = readbacks->request(render, buffer, offset, 4)) counts.pending[camera] = *id;
}

}  // namespace

// Fills the uniform record the shaders read for one view. The two forward matrices are stored
// without jitter, while the matrix back to world space includes it.
LightingViewUniform lighting_view_record(const engine::ExtractedView& v, std::uint32_t width, std::uint32_t height,
                                         float exposure, std::array<float, 3> ambient) {
  LightingViewUniform record;
  record.clip_from_world = columns(v.clip_from_world);
  record.clip_from_view = columns(v.clip_from_view);
  // The depth and G-buffer were drawn with this frame's jitter: positions are taken back through the
  // same projection, else they land off their surfaces by up to half a pixel's depth slope.
  record.world_from_clip = columns(engine::Mat4::from_affine(v.world_from_view) *
                                   inverse(engine::jittered_clip(v.clip_from_view, v.jitter)));
  const auto& eye = v.world_from_view.translation;
  record.world_position = {eye.x, eye.y, eye.z, 1};
  record.viewport = {0, 0, float(width), float(height)};
  record.ambient = ambient;
  record.exposure = exposure;
  return record;
}

// Lights every camera that has all its inputs this frame. Failures inside the loop usually cost
// one camera its lighting; its main pass and clear are changed only after the last step that can
// fail.
void render_varnel_lighting(ecs::World& render) {
  auto& held = render.resource_mut<VarnelLightingFrameObjects>();
  const auto* device = render.get_resource<engine::RenderDevice>();
  if (!device || !device->renderer) return;
  auto& r = *device->renderer;
  // Last frame's objects: that frame has been submitted by now.
  for (auto g : held.groups) r.destroy_bind_group(g);
  for (auto b : held.buffers) r.destroy_buffer(b);
  held.groups.clear();
  held.buffers.clear();
  // Reset before the early returns below, so a frame that lights nothing reports zero views
  // instead of the last frame's numbers.
  held.lit_views = 0;
  held.restir_views = 0;

  // The counts that have arrived; cameras no longer lit are forgotten.
  auto* readbacks = render.get_resource_mut<engine::RenderReadbacks>();
  const auto* lit_now = render.get_resource<VarnelLightingViews>();
  // Collected before the inputs are checked, so read-backs keep arriving even in frames that light
  // nothing.
  for (auto* counts : {&held.active_cells, &held.previous_frame_walks}) collect_counts(r, lit_now, *counts);

  const auto* pipelines = render.get_resource<VarnelLightingPipelines>();
  auto* lit = render.get_resource_mut<VarnelLightingViews>();
  const auto* extracted = render.get_resource<engine::ExtractedViews>();
  auto* plan = render.get_resource_mut<engine::FramePlan>();
  const auto* prepasses = render.get_resource<engine::ViewPrepasses>();
  auto* targets = render.get_resource_mut<engine::ViewTargets>();
  const auto* binder = render.get_resource<scene::binder::RaytracingSceneBinder>();
  // Returning here leaves previous_views alone, so after such a gap the last stored view records
  // still serve as the previous ones.
  if (!pipelines || !pipelines->plain || !lit || !extracted || !plan || !prepasses || !targets || !binder ||
      !binder->bind_group)
    return;
  const auto scene_desc = scene::binder::packed_scene_bind_group(*binder->bind_group);
  if (!scene_desc) return;
  const auto* main_world = render.get_resource<engine::MainWorld>();
  const auto ready = [&](gpu::PipelineId id) { return r.compute_pipeline_ready(id); };
  gpu::BindGroupId scene_group = 0;

  // Collects this frame's records apart from held.previous_views, which has to stay readable until
  // each camera has used its old entry.
  std::unordered_map<std::uint64_t, std::array<std::uint8_t, 240>> views_now;
  for (const auto& v : extracted->views) {
    auto found = lit->views.find(v.camera.bits);
    if (found == lit->views.end()) continue;
    LightingView* view = &found->second;
    if (!view->resources || !view->uniforms) continue;
    engine::ViewPasses* passes = plan->view_of(v.camera);
    const engine::ViewPrepassTextures* pre = prepasses->get(v.camera);
    const engine::ViewTarget* target = targets->get(v.camera);
    // The shaders write the main texture as a storage image, so it has to be Rgba16Float with
    // storage support. The main pass must also draw into that same texture, or the image it keeps
    // would not be the lit one.
    if (!passes || !pre || !pre->deferred || !pre->depth || !target || target->format != gpu::Format::Rgba16Float ||
        passes->main.target.texture != target->main ||
        !r.supports_format(gpu::Format::Rgba16Float, gpu::TextureUsage::Storage))
      continue;
    const auto& res = *view->resources;

    // The view record: this frame's, and last frame's (this one on the camera's first lit frame).
    float exposure = engine::Exposure{}.exposure();
    std::array<float, 3> ambient{};
    if (main_world && main_world->world) {
      if (const auto* e = main_world->world->get<engine::Exposure>(v.camera)) exposure = e->exposure();
      if (const auto* a = main_world->world->get<LightingAmbient>(v.camera)) ambient = ambient_radiance(*a);
    }
    const LightingViewUniform record = lighting_view_record(v, pre->width, pre->height, exposure, ambient);
    // The record is three matrices of 64 bytes, two four-float vectors of 16, three floats of
    // ambient and one of exposure: 192 + 32 + 12 + 4 = 240. A new field has to be matched here, in
    // the map's type and in the buffer size.
    std::array<std::uint8_t, 240> bytes;
    std::memcpy(bytes.data(), &record, bytes.size());
    views_now[v.camera.bits] = bytes;
    const auto last = held.previous_views.find(v.camera.bits);
    // A reference, not a copy; it stays valid because previous_views is replaced only after the
    // loop.
    const auto& previous_bytes = last == held.previous_views.end() ? bytes : last->second;
    std::array<gpu::BufferId, 2> view_buffers{};
    bool made = true;
    for (int k = 0; k < 2; ++k) {
      auto b = r.create_buffer({240, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
      if (!b) {
        engine::report_render_error(render, b.error());
        made = false;
        break;
      }
      // Handed to held before the write, so that a buffer whose write fails is still freed next
      // frame.
      held.buffers.push_back(*b);
      view_buffers[k] = *b;
      if (!r.write_buffer(*b, 0, k == 0 ? std::span(bytes) : std::span(previous_bytes))) made = false;
    }
    if (!made) continue;

    // Made for the first camera that gets this far and shared by the rest, so frames with no
    // usable camera create none. A failure ends the whole function, since no camera can be lit
    // without it.
    if (!scene_group) {
      auto g = r.create_bind_group(*scene_desc);
      if (!g) {
        engine::report_render_error(render, g.error());
        return;
      }
      scene_group = *g;
      held.groups.push_back(scene_group);
    }
    using K = gpu::BindingKind;
    const gpu::TextureId output = target->main;
    gpu::BindGroupDesc main;
    // Bindings 0 to 9 serve both paths: the ReSTIR group copies these entries and continues at 10.
    // Slot 6 holds this frame's view record and slot 7 the previous one, in the order the buffers
    // were made above.
    main.entries = {
        {0, K::StorageImage, 0, 0, 0, output, {}},
        {1, K::StorageBuffer, res.light_tile_samples.id(), 0, 0, 0, {}},
        {2, K::StorageBuffer, res.light_tile_resolved_samples.id(), 0, 0, 0, {}},
        {3, K::SampledImage, 0, 0, 0, pre->deferred, {}},
        {4, K::SampledImage, 0, 0, 0, pre->depth, {}},
        {5, motion_vectors_binding_kind(pipelines->motion_vectors_read_write), 0, 0, 0, pre->motion_vectors, {}},
        {6, K::UniformBuffer, view_buffers[0], 0, 0, 0, {}},
        {7, K::UniformBuffer, view_buffers[1], 0, 0, 0, {}},
        {8, K::StorageBuffer, res.world_cache.id(), 0, 0, 0, {}},
        {9, K::UniformBuffer, res.constants.id(), 0, 0, 0, {}}};
    auto main_group = r.create_bind_group(main);
    if (!main_group) {
      engine::report_render_error(render, main_group.error());
      continue;
    }
    held.groups.push_back(*main_group);
    gpu::BindGroupDesc dispatch_desc;
    dispatch_desc.entries = {{0, K::StorageBuffer, res.world_cache_active_cells_dispatch.id(), 0, 0, 0, {}}};
    auto dispatch_group = r.create_bind_group(dispatch_desc);
    if (!dispatch_group) {
      engine::report_render_error(render, dispatch_group.error());
      continue;
    }
    held.groups.push_back(*dispatch_group);

    // The ReSTIR group: the main group's entries, last frame's G-buffer and depth, the reservoirs. The
    // passes index the reservoirs by the prepass's pixels, so a set made for another size is not bound.
    const bool restir_inputs = res.reservoirs && res.restir_counters && pre->previous_deferred && pre->previous_depth &&
                               pre->motion_vectors && res.view_size == ViewSize{pre->width, pre->height};
    // Stays zero when an input is missing or the sizes differ, for instance reservoirs made for
    // 1280 x 720 under a 1920 x 1080 prepass.
    gpu::BindGroupId restir_group = 0;
    if (restir_inputs) {
      gpu::BindGroupDesc restir = main;
      restir.entries.push_back({10, K::SampledImage, 0, 0, 0, pre->previous_deferred, {}});
      restir.entries.push_back({11, K::SampledImage, 0, 0, 0, pre->previous_depth, {}});
      restir.entries.push_back({12, K::StorageBuffer, res.reservoirs->first.id(), 0, 0, 0, {}});
      restir.entries.push_back({13, K::StorageBuffer, res.reservoirs->second.id(), 0, 0, 0, {}});
      restir.entries.push_back({14, K::StorageBuffer, res.restir_counters->id(), 0, 0, 0, {}});
      auto g = r.create_bind_group(restir);
      if (!g) {
        engine::report_render_error(render, g.error());
        continue;
      }
      held.groups.push_back(*g);
      restir_group = *g;
    }

    LightingFrameInputs in;
    // These flags leave out the size and motion-vector conditions of restir_inputs, so they can
    // select ReSTIR while the group is zero; record_varnel_lighting then declines the view.
    in.reservoirs = res.reservoirs.has_value();
    in.previous_gbuffer = pre->previous_deferred != 0, in.previous_depth = pre->previous_depth != 0;
    in.restir = restir_group;
    in.motion_vectors = pre->motion_vectors;
    in.previous_gbuffer_texture = pre->previous_deferred, in.previous_depth_texture = pre->previous_depth;
    if (res.reservoirs) in.reservoirs_a = res.reservoirs->first.id(), in.reservoirs_b = res.reservoirs->second.id();
    if (res.restir_counters) in.restir_counters = res.restir_counters->id();
    in.scene = scene_group, in.main = *main_group, in.dispatch = *dispatch_group;
    in.light_tile_samples = res.light_tile_samples.id();
    in.light_tile_resolved_samples = res.light_tile_resolved_samples.id();
    in.world_cache = res.world_cache.id(), in.dispatch_buffer = res.world_cache_active_cells_dispatch.id();
    in.constants = res.constants.id();
    in.view_output = output, in.gbuffer = pre->deferred, in.depth = pre->depth;
    in.width = pre->width, in.height = pre->height;
    in.traced_pixels = traced_pixels(view->settings, lit->frame_count);
    auto pass = record_varnel_lighting(*pipelines->plain, ready, in);
    // Leaves before any lasting change: the main pass keeps its own clear, and reservoirs_written
    // stays as it was.
    if (!pass) continue;
    // The temporal merge reads last frame's reservoirs. Before a ReSTIR pass has written them they hold
    // no reservoirs (the set's reset frame may have gone unlit or lit by the plain path, for want of
    // pipelines or of last frame's G-buffer), so this frame's constants ask for the reset.
    if (lighting_uses_restir(in) && !view->reservoirs_written && view->uniforms->reset == 0) {
      VarnelLightingSettings uniforms = *view->uniforms;
      uniforms.reset = 1;
      const auto bytes = uniform_bytes(uniforms);
      // The pass so far is only a description, queued further down, so the rewritten constants are
      // in place before it is handed on. The stored uniforms are updated only once the write has
      // succeeded.
      if (auto written = r.write_buffer(res.constants.id(), 0, bytes); !written) {
        engine::report_render_error(render, written.error());
        continue;
      }
      view->uniforms = uniforms;
    }
    // This frame's lighting reads the light ids of the last frame it ran in.
    if (lighting_uses_restir(in)) {
      // From here on nothing skips the camera, so the flag is set only for a pass that is really
      // queued below.
      view->reservoirs_written = true;
      ++held.restir_views;
      // Not cleared with the per-frame counters at the top, so it keeps adding up, once per ReSTIR
      // view whose scene group binds the previous frame's walk.
      if (scene::binder::binds_previous_frame_walk(*binder->bind_group)) ++held.previous_structure_frames;
      request_count(render, readbacks, held.previous_frame_walks, v.camera.bits, in.restir_counters,
                    restir_counters_layout::previous_frame_walks);
      if (auto* scene_binder = render.get_resource_mut<scene::binder::RaytracingSceneBinder>())
        scene_binder->lights.previous_frame_data_used().store(true);
    }

    // The target starts as the main pass would have cleared it; the main pass then keeps the lit image.
    gpu::RenderPass clear;
    clear.label = "varnel_lighting_clear";
    clear.target = {output, 0};
    // Read before the main pass's clear is reset below. A main pass without a clear value gives
    // transparent black.
    clear.clear = passes->main.clear.value_or(std::array<float, 4>{0, 0, 0, 0});
    // The order matters: the clear has to come before the lighting, or it would wipe the lit
    // image.
    passes->prepasses.push_back(std::move(clear));
    passes->prepasses.push_back(std::move(*pass));
    passes->main.clear.reset();
    passes->module_lit = true;
    ++held.lit_views;
    request_count(render, readbacks, held.active_cells, v.camera.bits, res.world_cache.id(),
                  world_cache_layout::active_cells_count);
  }
  // Replaces the whole map, so a camera skipped before its record was made loses its old one. When
  // it returns, both slots get its current view instead of an outdated one.
  held.previous_views = std::move(views_now);
}

}  // namespace varnel::realtime

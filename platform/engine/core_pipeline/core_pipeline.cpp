// Prepass textures and passes of the 3D cameras; the post-processing chain comes with them.

#include "engine/core_pipeline/core_pipeline.hpp"

#include "engine/core_pipeline/post.hpp"

#include <unordered_set>

#include "engine/render/render_world.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline core_pipeline {

namespace {

// The prepass markers of the active 3D cameras, keyed by the main-world entity's bits and rebuilt
// at each extraction.
struct ExtractedPrepassFlags {
  struct Flags {
    bool depth = false, normal = false, motion = false, deferred = false;
    bool depth_history = false, deferred_history = false;
  };
  std::unordered_map<std::uint64_t, Flags> cameras;
  bool on_demand = false;  // PrepassTargetsOnDemand is in the main world
};

using PrepassReader = std::function<PrepassReads(ecs::World&, ecs::Entity)>;
// Asked in turn for each camera when targets are on demand; a target is written if at least one
// reader wants it.
struct PrepassReaders {
  std::vector<PrepassReader> readers;
};

// A module lighting the camera from its G-buffer reads it and the motion vectors.
PrepassReads deferred_lighting_reads(ecs::World& render, ecs::Entity camera) {
  // Readers are given the main-world camera, but the marker sits on its render-world counterpart,
  // so the entity is mapped first.
  const auto re = render.resource<RenderEntityMap>().get(camera);
  if (re && render.has<SkipDeferredLighting>(*re)) return {true, true};
  return {};
}

void extract_prepass_flags(ecs::World& render) {
  auto& out = render.resource_mut<ExtractedPrepassFlags>();
  // Cleared before the early return, so that cameras from an earlier frame do not linger when
  // there is no main world.
  out.cameras.clear();
  auto* m = render.get_resource<MainWorld>();
  if (!m || !m->world) return;
  out.on_demand = m->world->contains_resource<PrepassTargetsOnDemand>();
  render::detail::for_each<ecs::Entity, const Camera&, ecs::With<Camera3d>, ecs::Has<DepthPrepass>,
                           ecs::Has<NormalPrepass>, ecs::Has<MotionVectorPrepass>, ecs::Has<DeferredPrepass>,
                           ecs::Has<DepthPrepassDoubleBuffer>, ecs::Has<DeferredPrepassDoubleBuffer>>(
      *m->world, [&](auto item) {
        auto [e, cam, depth, normal, motion, deferred, depth_history, deferred_history] = item;
        // The double-buffer markers alone do not bring about a prepass; one of the four prepass
        // markers must be there.
        if (!cam.is_active || !(depth || normal || motion || deferred)) return;
        // Depth is set whichever marker was found, since each prepass draws with a depth texture.
        // A G-buffer history is kept only along with the G-buffer itself.
        out.cameras[e.bits] = {true, normal, motion, deferred, depth_history, deferred_history && deferred};
      });
}

// Reports a failure and returns 0, the id that stands for "no texture" throughout
// ViewPrepassTextures.
gpu::TextureId make_texture(ecs::World& render, gpu::Renderer& r, std::uint32_t w, std::uint32_t h, gpu::Format f,
                            std::uint32_t extra_usage = 0) {
  auto t = r.create_texture(
      {w, h, 1, f,
       gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled | gpu::TextureUsage::CopySrc | extra_usage, 1, 1});
  if (!t) {
    report_render_error(render, t.error());
    return 0;
  }
  return *t;
}

// The list names each owned texture once. motion_vectors, deferred and the previous_ ids are only
// aliases of these, and listing them would destroy a texture twice. The reset also zeroes the
// size, so the next fit test fails and the textures are made anew.
void destroy(gpu::Renderer& r, ViewPrepassTextures& t) {
  for (auto id : {t.depth, t.normal, t.made_motion_vectors, t.made_deferred, t.depth_history, t.deferred_history})
    if (id) r.destroy_texture(id);
  t = {};
}

// For each view with prepass flags: makes or swaps its textures, decides which targets are
// written, then adds the prepass and points the main pass at its depth. Textures of cameras not
// met on the way are released at the end.
void queue_prepasses(ecs::World& render) {
  auto& prepasses = render.resource_mut<ViewPrepasses>();
  if (!rendering_active(render)) return;
  auto& r = *render.resource<RenderDevice>().renderer;
  const auto& extracted = render.resource<ExtractedPrepassFlags>();
  const auto& flags = extracted.cameras;
  const auto& readers = render.resource<PrepassReaders>().readers;
  auto& plan = render.resource_mut<FramePlan>();
  std::unordered_set<std::uint64_t> seen;
  for (auto& v : render.resource<ExtractedViews>().views) {
    auto f = flags.find(v.camera.bits);
    ViewPasses* passes = plan.view_of(v.camera);
    // A view skipped here is not marked as seen, so textures it still holds are destroyed below.
    if (f == flags.end() || !passes || v.width == 0 || v.height == 0) continue;
    seen.insert(v.camera.bits);
    auto& t = prepasses.views[v.camera.bits];
    // Besides the size, each optional texture must exist exactly when its flag is set, so adding
    // or removing a marker remakes the whole set. The made_ ids are compared because
    // motion_vectors and deferred may be 0 merely for lack of a reader.
    const bool fits =
        t.width == v.width && t.height == v.height && (t.normal != 0) == f->second.normal &&
        (t.made_motion_vectors != 0) == f->second.motion && (t.made_deferred != 0) == f->second.deferred &&
        (t.depth_history != 0) == f->second.depth_history && (t.deferred_history != 0) == f->second.deferred_history;
    if (!fits) {
      destroy(r, t);
      t.width = v.width;
      t.height = v.height;
      t.depth = make_texture(render, r, v.width, v.height, gpu::Format::Depth32Float);
      if (f->second.normal) t.normal = make_texture(render, r, v.width, v.height, kNormalPrepassFormat);
      // Motion vectors can also be rewritten by compute passes where the device allows it.
      const std::uint32_t motion_usage =
          r.supports_format(kMotionVectorPrepassFormat, gpu::TextureUsage::Storage) ? gpu::TextureUsage::Storage : 0;
      if (f->second.motion)
        t.made_motion_vectors = make_texture(render, r, v.width, v.height, kMotionVectorPrepassFormat, motion_usage);
      if (f->second.deferred) t.made_deferred = make_texture(render, r, v.width, v.height, kDeferredPrepassFormat);
      if (f->second.depth_history)
        t.depth_history = make_texture(render, r, v.width, v.height, gpu::Format::Depth32Float);
      if (f->second.deferred_history)
        t.deferred_history = make_texture(render, r, v.width, v.height, kDeferredPrepassFormat);
      // All or nothing: if one texture could not be made the camera gets no prepass this frame.
      // Its emptied entry stays in the map and creation is tried again next frame.
      if (!t.depth || (f->second.normal && !t.normal) || (f->second.motion && !t.made_motion_vectors) ||
          (f->second.deferred && !t.made_deferred) || (f->second.depth_history && !t.depth_history) ||
          (f->second.deferred_history && !t.deferred_history)) {
        destroy(r, t);
        continue;
      }
      t.previous_depth = t.previous_deferred = 0;  // nothing drawn into the other textures yet
      t.deferred_written = false;
    } else if (t.depth_history) {
      // Last frame's depth becomes the history, the other texture this frame's target.
      std::swap(t.depth, t.depth_history);
      // With textures A and B, a frame that drew into A is followed by one that draws into B and
      // offers A as previous_depth; the next swaps them back.
      t.previous_depth = t.depth_history;
    }
    // Which of the motion vectors and the G-buffer are written this frame.
    PrepassReads reads{true, true};
    // Without the resource both reads stay true, and only the markers decide.
    if (extracted.on_demand) {
      reads = {};
      for (const auto& reader : readers) {
        const PrepassReads asked = reader(render, v.camera);
        reads.motion_vectors |= asked.motion_vectors;
        reads.deferred |= asked.deferred;
      }
    }
    // An id of 0 leaves the target out of this frame's pass, while the made texture is kept for a
    // later reader.
    t.motion_vectors = reads.motion_vectors ? t.made_motion_vectors : 0;
    t.deferred = reads.deferred ? t.made_deferred : 0;
    if (t.deferred_history) {
      // Written: last frame's G-buffer becomes the history (when there is one), the other texture this
      // frame's target. Left out: there is no history for the next frame.
      t.previous_deferred = 0;
      // deferred is assigned again because the swap changed which texture is the target.
      // deferred_written still tells of the last frame here: after a frame without a reader it is
      // false, so the first frame written again has no previous_deferred, and the one after it
      // does.
      if (t.deferred) {
        std::swap(t.made_deferred, t.deferred_history);
        t.deferred = t.made_deferred;
        if (t.deferred_written) t.previous_deferred = t.deferred_history;
      }
    }
    // Must come after the history step, which needs last frame's value.
    t.deferred_written = t.deferred != 0;
    gpu::RenderPass pre;
    pre.label = std::string(kPrepassLabel);
    // Cleared to 0, which is the far end in reversed depth.
    pre.depth = gpu::DepthTarget{t.depth, 0, 0.0f};
    // Absent targets are skipped, not left as gaps: with normals and a G-buffer but no motion
    // vectors, the G-buffer is colour target 1 instead of 2. Pipelines drawing into the prepass
    // must match this.
    for (auto id : {t.normal, t.motion_vectors, t.deferred})
      if (id) pre.color_targets.push_back({id, 0, std::array<float, 4>{0, 0, 0, 0}});
    passes->prepasses.push_back(std::move(pre));
    // The main pass draws over the prepass depth and keeps it for later passes.
    passes->main.depth = gpu::DepthTarget{t.depth, 0, std::nullopt};
  }
  // Releases the textures of cameras that are gone, inactive, without markers or without a size;
  // erase returns the next iterator, so the loop advances only in the other branch.
  for (auto it = prepasses.views.begin(); it != prepasses.views.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    destroy(r, it->second);
    it = prepasses.views.erase(it);
  }
}

}  // namespace

void detail::add_prepass_reader(App& app, std::function<PrepassReads(ecs::World& render, ecs::Entity camera)> reads) {
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  // The list is made on first use, so a module may register its reader before or after
  // CorePipelinePlugin is built. Without a render app the call does nothing.
  if (!rw.contains_resource<PrepassReaders>()) rw.insert_resource(PrepassReaders{});
  rw.resource_mut<PrepassReaders>().readers.push_back(std::move(reads));
}

void CorePipelinePlugin::build(App& app) {
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(ExtractedPrepassFlags{});
  rw.insert_resource(ViewPrepasses{});
  // Besides adding the engine's own reader, this makes sure that the PrepassReaders resource
  // exists, which queue_prepasses reads unconditionally.
  detail::add_prepass_reader(app, &deferred_lighting_reads);
  auto& schedules = rw.schedules();
  schedules.entry(ExtractSchedule)
      .add_systems(ecs::system(&extract_prepass_flags, "engine::core_pipeline::extract_prepass_flags"));
  auto& render = schedules.entry(Render);
  // queue_prepasses edits the view passes it finds in the FramePlan and skips views that have
  // none, so it must run after they are queued.
  render.configure_sets(ecs::set<QueuePrepasses>().in_set(RenderSet::Queue).after<QueueViewPasses>());
  render.configure_sets(ecs::set<detail::QueuePrepassTextures>().in_set<QueuePrepasses>());
  render.add_systems(
      ecs::system(&queue_prepasses, "engine::core_pipeline::queue_prepasses").in_set<detail::QueuePrepassTextures>());
  // Added only when the app has not already added it, which leaves an instance set up by the app
  // in place.
  if (!app.is_plugin_added<PostProcessPlugin>()) app.add_plugins(PostProcessPlugin{});
}

}  // namespace engine::inline core_pipeline

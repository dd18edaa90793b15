/*
 * Connects the lighting to the engine in two steps: build registers shaders and the default
 * rendering method unconditionally, while finish checks the device and only then calls
 * add_lighting_systems. From there on a main-world system keeps the history markers of lit cameras
 * in step with their settings, and the render world extracts the cameras, prepares their buffers
 * and runs the lighting node. The small motion-vector helpers turn one device query into a shader
 * definition and a matching binding kind.
 */
#include "varnel/realtime/plugin.hpp"

#include <spdlog/spdlog.h>

#include <string>

#include "ecs/system.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_graph.hpp"
#include "engine/render/world_query.hpp"
#include "varnel/realtime/extract.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/lighting_node_services.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/scene/plugin.hpp"
#include "varnel/scene/shaders.hpp"
#include "varnel/scene/systems.hpp"

namespace varnel::realtime {
namespace {
using WorldSystem = void (*)(ecs::World&);
}  // namespace

void sync_restir_history_buffers(ecs::World& world) {
  struct Change {
    ecs::Entity e;
    bool restir, deferred, depth;
  };
  // Filled during the walk and acted on later, since adding or removing components would alter the
  // very entities being iterated.
  std::vector<Change> changes;
  engine::render::detail::for_each<ecs::Entity, const VarnelLighting&, ecs::Has<engine::DeferredPrepassDoubleBuffer>,
                                   ecs::Has<engine::DepthPrepassDoubleBuffer>>(world, [&](auto item) {
    auto [e, settings, deferred, depth] = item;
    // One marker disagreeing with restir is enough to queue the camera. With restir on, the
    // G-buffer marker present and the depth marker absent, only the depth marker is inserted
    // below.
    if (settings.restir != deferred || settings.restir != depth)
      changes.push_back({e, settings.restir, deferred, depth});
  });
  // Applied after the walk, as queued commands would be: G-buffer copy first, then depth.
  for (const auto& c : changes) {
    if (c.restir) {
      if (!c.deferred) world.insert(c.e, engine::DeferredPrepassDoubleBuffer{});
      if (!c.depth) world.insert(c.e, engine::DepthPrepassDoubleBuffer{});
    } else {
      if (c.deferred) world.remove<engine::DeferredPrepassDoubleBuffer>(c.e);
      if (c.depth) world.remove<engine::DepthPrepassDoubleBuffer>(c.e);
    }
  }
}

// The answer has to reach lighting_shader_defines and motion_vectors_binding_kind alike, or the
// shader would declare binding 5 as one kind of image and the layout as another.
bool motion_vectors_read_write(const gpu::Renderer& renderer) {
  return renderer.supports_format(engine::kMotionVectorPrepassFormat, gpu::TextureUsage::Storage);
}

std::vector<std::pair<std::string, std::string>> lighting_shader_defines(bool read_write) {
  // Yields "1048576u"; the suffix makes it an unsigned literal in the shader. It comes from the
  // constant that also lays out the cache buffer, so cell indices and array offsets agree.
  std::vector<std::pair<std::string, std::string>> out{{"WORLD_CACHE_SIZE", std::to_string(WORLD_CACHE_SIZE) + "u"}};
  if (read_write) out.emplace_back("MOTION_VECTORS_READ_WRITE", "1");
  return out;
}

gpu::BindingKind motion_vectors_binding_kind(bool read_write) {
  return read_write ? gpu::BindingKind::StorageImage : gpu::BindingKind::SampledImage;
}

void VarnelLightingPlugin::build(engine::App& app) {
  // The lighting library includes the scene's sampling library.
  scene::register_scene_shaders(gpu::ShaderRegistry::global());
  register_lighting_shaders(gpu::ShaderRegistry::global());
  // Set before finish has looked at the device, so deferred stays the default even where the
  // lighting systems are not registered.
  app.insert_resource(engine::DefaultOpaqueRendererMethod{engine::OpaqueRendererMethod::Deferred});
}

void VarnelLightingPlugin::finish(engine::App& app) {
  const auto missing = scene::missing_raytracing_features(app);
  if (missing != gpu::RayFeatureSet{}) {
    spdlog::warn("{}{}.", kMissingFeaturesWarning, gpu::to_string(missing));
    return;
  }
  add_lighting_systems(app);
}

void add_lighting_systems(engine::App& app) {
  app.add_systems(engine::PostUpdate, ecs::system(WorldSystem{&sync_restir_history_buffers},
                                                  "varnel::realtime::sync_restir_history_buffers"));
  // Needs a render sub-application: its world and schedules receive nearly everything registered
  // below.
  auto& render = app.render_app()->world();
  // prepare_varnel_lighting_resources returns at once when this resource is absent, so it is
  // created before the schedules run.
  render.init_resource<VarnelLightingViews>();
  auto& schedules = render.schedules();
  schedules.entry(engine::RenderStartup)
      .add_systems(ecs::system(WorldSystem{&init_varnel_lighting_pipelines},
                               "varnel::realtime::init_varnel_lighting_pipelines"));
  // After the engine's extraction, which mirrors this frame's cameras into render entities.
  schedules.entry(engine::ExtractSchedule)
      .add_systems(ecs::system(WorldSystem{&extract_lighting_cameras}, "varnel::realtime::extract_lighting_cameras"));
  render.init_resource<VarnelLightingFrameObjects>();
  auto& frame = schedules.entry(engine::Render);
  frame.add_systems(ecs::system(WorldSystem{&prepare_varnel_lighting_resources},
                                "varnel::realtime::prepare_varnel_lighting_resources")
                        .in_set(engine::RenderSet::PrepareResources));
  // Shares a set with the scene's own preparation, so the explicit order matters: the marker has
  // to be inserted or removed before prepare_scene_bindings runs, or a change would reach it a
  // frame late.
  frame.add_systems(ecs::system(WorldSystem{&request_previous_frame_scene_data},
                                "varnel::realtime::request_previous_frame_scene_data")
                        .in_set(engine::RenderSet::PrepareResources)
                        .before(WorldSystem{&scene::binder::prepare_scene_bindings}));
  // A frame node after the top level's: the scene's packed walk is on the device by then.
  engine::graph_of(app).add({.label = std::string(kLightingPassLabel),
                             .after = {std::string(scene::kBuildTlasNode)},
                             .run = [](engine::RenderNodeContext& c) { varnel_lighting_node(c.render); }});
}

}  // namespace varnel::realtime

#include "varnel/realtime/extract.hpp"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/settings.hpp"

namespace varnel::realtime {

void extract_lighting_cameras(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  if (!main) return;
  render.init_resource<VarnelLightingViews>();
  auto& views = render.resource_mut<VarnelLightingViews>();
  views.frame_count = main->contains_resource<engine::FrameCount>() ? main->resource<engine::FrameCount>().value : 0;
  const auto& map = render.resource<engine::RenderEntityMap>();
  std::unordered_set<std::uint64_t> lit;
  engine::render::detail::for_each<ecs::Entity, const engine::Camera&, ecs::Opt<VarnelLighting>>(*main, [&](auto item) {
    auto [e, camera, settings] = item;
    if (!settings || !camera.is_active) {
      // Inactive cameras have no render entity in this engine; an unlit one may have one.
      if (auto r = map.get(e)) render.remove<VarnelLighting, engine::SkipDeferredLighting>(*r);
      return;
    }
    const auto r = map.get(e);
    if (!r || !render.is_alive(*r)) throw std::logic_error(std::string(kCameraNotSyncedError));
    const VarnelLighting copy = *settings;
    render.insert(*r, VarnelLighting(copy), engine::SkipDeferredLighting{});
    auto& view = views.views[e.bits];
    view.settings = copy;
    const auto* override_size = main->get<engine::MainPassResolutionOverride>(e);
    view.resolution_override = override_size ? std::optional(*override_size) : std::nullopt;
    lit.insert(e.bits);
    // Written through mutable access every frame, so that the component reads as changed.
    main->get_mut<VarnelLighting>(e)->reset = false;
  });
  // Cameras that are no longer lit (inactive, without settings, or gone) lose their buffers.
  std::erase_if(views.views, [&](const auto& entry) { return !lit.contains(entry.first); });
}

}  // namespace varnel::realtime

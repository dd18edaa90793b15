// Extraction into the render world: a still frame copies nothing, changes are copied and removals dropped.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

#include "engine/core_pipeline/post.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/shader.hpp"
#include "lut_image.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"
#include "post_scene.hpp"

namespace {

using namespace engine;
using namespace post_scene;

// Follows one resource and one component type from the main world into the render world, on the
// Null back-end. Each step changes the main world, runs one update and then reads both the copied
// values and the counters in ExtractStats. The steps build on each other: first insertion, still
// frames, a change to one entity and the resource, and finally removal.
struct FogSettings {
  float density = 0.1f;
  friend bool operator==(const FogSettings&, const FogSettings&) = default;
};
struct OutlineStyle {
  int width = 1;
  friend bool operator==(const OutlineStyle&, const OutlineStyle&) = default;
};

TEST(Extraction, CopiesOnlyWhatChangedAndDropsWhatWentAway) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.t->app.add_plugins(ExtractResource<FogSettings>{}, ExtractComponent<OutlineStyle>{});
  auto& main = s.t->world();
  auto& render = s.t->app.render_app()->world();
  main.insert_resource(FogSettings{0.25f});
  const auto a = main.spawn(OutlineStyle{1}), b = main.spawn(OutlineStyle{2});
  s.t->app.update();
  // Looks the counters up anew on each call, since they describe the latest update and do not add
  // up over frames.
  auto stats = [&] { return render.resource<ExtractStats>(); };
  EXPECT_EQ(stats().resources, 1u);
  EXPECT_EQ(stats().components, 2u);
  EXPECT_EQ(render.resource<FogSettings>().density, 0.25f);
  // A still frame copies nothing.
  for (int i = 0; i < 3; ++i) {
    s.t->app.update();
    EXPECT_EQ(stats().resources + stats().components + stats().removals, 0u);
  }
  // Only b is touched, so one component is expected below although two entities carry the type.
  main.get_mut<OutlineStyle>(b)->width = 5;
  main.resource_mut<FogSettings>().density = 0.5f;
  s.t->app.update();
  EXPECT_EQ(stats().components, 1u);
  EXPECT_EQ(stats().resources, 1u);
  // The render world's copy is looked up by the main world's entity.
  EXPECT_EQ(render.resource<ExtractedComponents<OutlineStyle>>().get(b)->width, 5);
  EXPECT_EQ(render.resource<FogSettings>().density, 0.5f);
  // Three ways of going away, each counted once: a component taken off a living entity, an entity
  // despawned with its component, and a resource removed.
  main.remove<OutlineStyle>(a);
  main.despawn(b);
  main.remove_resource<FogSettings>();
  s.t->app.update();
  EXPECT_EQ(stats().removals, 3u);
  EXPECT_TRUE(render.resource<ExtractedComponents<OutlineStyle>>().items.empty());
  EXPECT_FALSE(render.contains_resource<FogSettings>());
}

}  // namespace

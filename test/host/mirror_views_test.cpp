// Views of the mirror's light and sound records: writes through the view's handle read back, and the
// runtime's checks stop a view of a foreign, closed or stale entity and one built outside a runtime scope.
#include <gtest/gtest.h>

#include "app/frame/mirror/component_views.hpp"
#include "app/frame/mirror/record_schemas.hpp"
#include "nerith_host/runtime.hpp"

namespace skarvendel_host::mirror {
namespace {

using nerith_host::RuntimeContext;
using nerith_host::RuntimeEntity;

RuntimeContext runtime() {
  auto r = nerith_host::runtime_new(0, 50000000);
  if (!r) std::abort();
  return std::move(*r);
}

// An entity carrying the named record, in the entered runtime.
RuntimeEntity carrier(std::string_view name) {
  const RuntimeEntity e = nerith_host::entity_named({}, false, 0);
  const std::uint64_t c = nerith_host::component_by_name(name);
  nerith_host::entity_add_component(e, c);
  nerith_host::entity_ensure_component(e, c);
  return e;
}

TEST(MirrorViews, WritesThroughTheHandleReadBack) {
  auto rt = runtime();
  ASSERT_TRUE(rt.run([] {
    register_light_schema();
    register_sound_schema();
    const RuntimeEntity light = carrier("SkLight");
    const ComponentView view = light_view(light);
    EXPECT_EQ(view.entity, light.entity);
    EXPECT_EQ(view.component, nerith_host::component_by_name("SkLight"));
    ASSERT_TRUE(view.handle);
    nerith_host::component_set_f32(*view.handle, 16, 4.5f);
    nerith_host::component_set_u8(*view.handle, 23, 9);
    nerith_host::component_set_i32(*view.handle, 24, 77);
    // A second view of the same entity sees what the first wrote.
    const ComponentView again = light_view(light);
    EXPECT_EQ(nerith_host::component_get_f32(*again.handle, 16), 4.5f);
    EXPECT_EQ(nerith_host::component_get_u8(*again.handle, 23), 9u);
    EXPECT_EQ(nerith_host::component_get_u32(*again.handle, 24), 77u);

    const RuntimeEntity sound = carrier("SkSound");
    const ComponentView sv = sound_view(sound);
    EXPECT_EQ(sv.component, nerith_host::component_by_name("SkSound"));
    nerith_host::component_set_u8(*sv.handle, 4, 1);
    EXPECT_EQ(nerith_host::component_get_u8(*sound_view(sound).handle, 4), 1u);
  }));
}

TEST(MirrorViewsDeath, ForeignClosedStaleAndUnscopedEntitiesStop) {
  auto home = runtime();
  auto other = runtime();
  auto closed = runtime();
  RuntimeEntity foreign, stale, of_closed;
  ASSERT_TRUE(other.run([&] {
    register_light_schema();
    foreign = carrier("SkLight");
  }));
  ASSERT_TRUE(closed.run([&] {
    register_light_schema();
    of_closed = carrier("SkLight");
  }));
  nerith_host::runtime_state_drop(closed);
  ASSERT_TRUE(home.run([&] {
    register_light_schema();
    stale = carrier("SkLight");
    nerith_host::entity_delete_raw(stale.entity);
  }));
  const struct {
    const char* what;
    RuntimeEntity entity;
  } cases[] = {{"foreign", foreign}, {"closed", of_closed}, {"stale", stale}};
  for (const auto& c : cases)
    EXPECT_DEATH((void)home.run([&] { (void)light_view(c.entity); }), "entity is foreign, closed, or stale") << c.what;
  EXPECT_DEATH((void)sound_view(foreign), "ECS operations require RuntimeContext::run");
}

}  // namespace
}  // namespace skarvendel_host::mirror

// Storage buffer assets bound by materials, on the Null back-end: the material's bind group names the
// asset's GPU buffer, a change of its bytes is written into the same buffer, and a change of its size makes
// a new buffer that the bind group names from then on.
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

struct Shared {
  Handle<ShaderStorageBuffer> values;
  static MaterialShaders shaders() { return {}; }
  void write_bindings(MaterialBindings& b) const { b.storage(100, values); }
  friend bool operator==(const Shared&, const Shared&) = default;
};
using SharedMaterial = ExtendedMaterial<StandardMaterial, Shared>;

// The storage buffer bound at 100 by the material of the last frame's mesh draw.
std::optional<gpu::BufferId> bound_storage(RenderTestApp& t) {
  for (const auto& draw : t.main_pass().draws)
    for (std::uint8_t i = 0; i < draw.bind_group_count; ++i)
      if (const auto* group = t.null()->bind_group(draw.bind_groups[i]))
        for (const auto& e : group->entries)
          if (e.binding == 100 && e.kind == gpu::BindingKind::StorageBuffer) return e.buffer;
  return std::nullopt;
}

TEST(StorageBuffers, AMaterialBindsTheAssetsBufferAndSeesItsBytesAndItsNewSize) {
  RenderTestApp t(gpu::Backends::null(), true, true, true);
  t.app.add_plugins(MaterialPlugin<SharedMaterial>{});
  auto& buffers = t.world().resource_mut<Assets<ShaderStorageBuffer>>();
  const auto values =
      buffers.add(ShaderStorageBuffer{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "values"});
  const auto material =
      t.world().resource_mut<Assets<SharedMaterial>>().add(SharedMaterial{StandardMaterial{}, {values}});
  t.world().spawn(Mesh3d{t.meshes().add(quad_mesh())}, MeshMaterial3d<SharedMaterial>{material}, Transform{},
                  Visibility::Inherited);
  t.world().spawn(Camera3d{}, Transform::from_xyz(0, 0, 5));
  t.app.update();
  t.app.update();
  const auto first = bound_storage(t);
  ASSERT_TRUE(first);
  EXPECT_EQ(*t.null()->buffer_bytes(*first), t.world().resource<Assets<ShaderStorageBuffer>>().get(values)->data);
  t.world().resource_mut<Assets<ShaderStorageBuffer>>().get_mut(values)->data[0] = 99;
  t.app.update();
  t.app.update();
  EXPECT_EQ(bound_storage(t), first) << "the same buffer, written again";
  EXPECT_EQ((*t.null()->buffer_bytes(*first))[0], 99);
  t.world().resource_mut<Assets<ShaderStorageBuffer>>().get_mut(values)->data.assign(64, 7);
  t.app.update();
  t.app.update();
  const auto grown = bound_storage(t);
  ASSERT_TRUE(grown);
  EXPECT_NE(*grown, *first);
  EXPECT_EQ(t.null()->buffer_bytes(*grown)->size(), 64u);
  EXPECT_FALSE(t.null()->has_buffer(*first)) << "the old buffer is given back";
  t.expect_no_errors();
}

}  // namespace

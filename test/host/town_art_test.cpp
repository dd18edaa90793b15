// The town's original art made from the level upload's second part: the building and floor meshes, their
// materials, flags and place under the level root, the log line, and what is spawned for an empty part or a
// material not in the store, on the engine's Null back-end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/world/level/level.hpp"
#include "app/frame/rt_config.hpp"
#include "app/world/level/town_art_mesh.hpp"
#include "app/world/town_art/town_art.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"
#include "log_capture.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::town_art {
namespace {

using level::LevelVertex;
using level::spawn_town_art;

// Packs a vertex as the level stores it: eight floats for position, texture coordinates and normal
// fill bytes 0 to 31, and the flags are byte 32. As x enters both position and texture
// coordinates, each vertex can be recognised in the finished mesh: x = 4 gives position (4, 0,
// -4).
LevelVertex vertex(float x, std::uint8_t flags, std::array<float, 3> normal = {0, 0, 1}) {
  LevelVertex v{};
  const float fields[8] = {x, 0, -x, x * 0.5f, 0.25f, normal[0], normal[1], normal[2]};
  std::memcpy(v.bytes.data(), fields, sizeof fields);
  v.bytes[32] = flags;
  v.bytes[33] = 128;
  return v;
}

// A Null-back-end world with the PBR materials, a level root and a base material.
struct ArtWorld {
  // Declared first because the root and the base material are both created through it.
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  ecs::Entity root = t.world().spawn(engine::Transform{}, engine::Visibility::Inherited);
  engine::Handle<engine::StandardMaterial> base;

  ArtWorld() {
    engine::StandardMaterial m;
    // These values differ from the 1.0 and 0.1 expected of the buildings' copy, so a copy left
    // unchanged would fail. Metallic is there to show that the other fields are carried over.
    m.perceptual_roughness = 0.4f;
    m.reflectance = 0.6f;
    m.metallic = 0.3f;
    base = t.world().resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(m));
  }

  // The spawned art entities by name.
  std::map<std::string, ecs::Entity> art() {
    // Entities with the same name would fall together in the map, so the tests' size checks also
    // rely on the names being distinct.
    std::map<std::string, ecs::Entity> out;
    // An art entity without a name is not visited, since the name is part of the query.
    engine::render::detail::for_each<ecs::Entity, const ecs::Name&, ecs::With<TownArtMesh>>(t.world(), [&](auto item) {
      auto [e, name] = item;
      out[name.value] = e;
    });
    return out;
  }
  const engine::Mesh& mesh_of(ecs::Entity e) {
    return *t.world().resource<engine::Assets<engine::Mesh>>().get(t.world().get<engine::Mesh3d>(e)->handle);
  }
  std::vector<std::uint32_t> triangles_of(ecs::Entity e) {
    // The meshes must use 32-bit indices: std::get throws if the variant holds another type.
    return std::get<std::vector<std::uint32_t>>(mesh_of(e).indices()->values);
  }
};

TEST(TownArt, FlaggedTrianglesBecomeTheBuildingMeshAndTheRestTheFloor) {
  ArtWorld a;
  auto& t = a.t;
  level::LevelUpload upload;
  // The building flag is 0x08, set in 0x48 and absent from 0x40 and 0x41. Vertices 3 and 4
  // therefore carry it and vertex 5 does not.
  upload.second_vertices = {vertex(0, 0x40), vertex(1, 0x40), vertex(2, 0x40), vertex(3, 0x48, {1, 0, 0}),
                            vertex(4, 0x48), vertex(5, 0x41)};
  upload.second_indices = {0, 1, 2,   // floor
                           0, 1, 3,   // one flagged corner: building
                           3, 4, 3,   // building
                           2, 5, 0,   // floor (0x01 is not the building flag)
                           0, 1, 9};  // names a missing vertex: in neither mesh, still counted
  LogCapture log;
  // Called directly and followed by no app update, so everything checked below is in place when
  // the function returns.
  spawn_town_art(t.world(), upload, std::nullopt, a.base, a.root);
  auto entities = a.art();
  ASSERT_EQ(entities.size(), 2u);
  ASSERT_TRUE(entities.count("Harrowmere art"));
  ASSERT_TRUE(entities.count("Harrowmere art floor"));
  const ecs::Entity building = entities["Harrowmere art"], floor = entities["Harrowmere art floor"];
  // Both lists keep the upload's vertex numbers and triangle order. Nothing is renumbered, which
  // works because each mesh holds the full vertex list.
  EXPECT_EQ(a.triangles_of(building), (std::vector<std::uint32_t>{0, 1, 3, 3, 4, 3}));
  EXPECT_EQ(a.triangles_of(floor), (std::vector<std::uint32_t>{0, 1, 2, 2, 5, 0}));
  // Fifteen indices make five triangles; the count comes from the upload, not from the four that
  // reach a mesh.
  EXPECT_EQ(log.count("town art: 5 triangles"), 1u);

  for (const ecs::Entity e : {building, floor}) {
    auto& w = t.world();
    // Both start hidden, so the art does not show on top of the houses before it is faded in.
    EXPECT_EQ(*w.get<engine::Visibility>(e), engine::Visibility::Hidden);
    EXPECT_TRUE(w.get<engine::NotShadowCaster>(e));
    EXPECT_TRUE(w.get<raytrace::NoRaytracing>(e));
    EXPECT_TRUE(w.get<v2a_env::FadeArchitecture>(e));
    ASSERT_TRUE(w.get<ecs::ChildOf>(e));
    // Being a child of the level root with no offset of its own, the art follows the level
    // wherever that root is placed.
    EXPECT_EQ(w.get<ecs::ChildOf>(e)->parent, a.root);
    EXPECT_EQ(w.get<engine::Transform>(e)->translation, (engine::Vec3{0, 0, 0}));
    // The whole vertex list as stored (a flagged vertex's normal is not bent), and the art's role.
    const engine::Mesh& mesh = a.mesh_of(e);
    const auto positions = *mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
    // Six vertices in both meshes, although the floor uses only 0, 1, 2 and 5.
    ASSERT_EQ(positions.size(), 6u);
    EXPECT_EQ(positions[4], (engine::Vec3{4, 0, -4}));
    EXPECT_EQ((*mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_NORMAL))[3], (engine::Vec3{1, 0, 0}));
    // Vertex 2 has u = 2 * 0.5 = 1 and the fixed v = 0.25.
    EXPECT_EQ((*mesh.attribute_values<std::array<float, 2>>(engine::Mesh::ATTRIBUTE_UV_0))[2],
              (std::array<float, 2>{1.0f, 0.25f}));
    const auto roles = *mesh.attribute_values<std::array<float, 2>>(engine::Mesh::ATTRIBUTE_UV_1);
    EXPECT_EQ(roles.size(), 6u);
    // The second texture coordinate set holds no coordinates here but the role, the same pair in
    // each vertex.
    for (const auto& role : roles) EXPECT_EQ(role, (std::array<float, 2>{2.0f, 0.0f}));
    EXPECT_TRUE(mesh.is_consistent());
  }
  // This is where the two meshes differ in their flags: neither casts shadows, but the floor still
  // receives them.
  EXPECT_TRUE(t.world().get<engine::NotShadowReceiver>(building));
  EXPECT_FALSE(t.world().get<engine::NotShadowReceiver>(floor));

  // The floor keeps the level material; the buildings get a rough copy of it, everything else kept.
  const auto& materials = t.world().resource<engine::Assets<engine::StandardMaterial>>();
  EXPECT_EQ(t.world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(floor)->handle, a.base);
  const auto building_handle = t.world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(building)->handle;
  // Asserted because the checks after it would otherwise be reading the level material itself.
  ASSERT_NE(building_handle, a.base);
  const engine::StandardMaterial* copy = materials.get(building_handle);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->perceptual_roughness, 1.0f);
  EXPECT_EQ(copy->reflectance, 0.1f);
  EXPECT_EQ(copy->metallic, 0.3f);
  // Editing the shared material in place would have changed the floor too, so the base must keep
  // its 0.4.
  EXPECT_EQ(materials.get(a.base)->perceptual_roughness, 0.4f) << "the level material itself is unchanged";
}

TEST(TownArt, APartOfOneKindSpawnsOnlyItsMesh) {
  struct Case {
    std::uint8_t flags;
    const char* name;
  };
  // With all corners alike, one of the two index lists is empty, and its entity must not be
  // spawned as an empty mesh.
  for (const Case& c : {Case{0x40, "Harrowmere art floor"}, Case{0x48, "Harrowmere art"}}) {
    SCOPED_TRACE(c.name);
    ArtWorld a;
    level::LevelUpload upload;
    upload.second_vertices = {vertex(0, c.flags), vertex(1, c.flags), vertex(2, c.flags)};
    upload.second_indices = {0, 1, 2, 2, 1, 0};
    spawn_town_art(a.t.world(), upload, std::nullopt, a.base, a.root);
    const auto entities = a.art();
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities.begin()->first, c.name);
  }
}

TEST(TownArt, AnEmptyPartOrAMissingMaterialSpawnsNothingAndLogsNothing) {
  ArtWorld a;
  auto& t = a.t;
  level::LevelUpload empty;
  // Vertices without indices still count as an empty part, since no triangle refers to them.
  empty.second_vertices = {vertex(0, 0x48), vertex(1, 0x48), vertex(2, 0x48)};
  level::LevelUpload full = empty;
  full.second_indices = {0, 1, 2};
  engine::Handle<engine::StandardMaterial> missing =
      t.world().resource_mut<engine::Assets<engine::StandardMaterial>>().add(engine::StandardMaterial{});
  // Adding a material and removing it again gives a handle with a proper id that leads to nothing
  // in the store.
  t.world().resource_mut<engine::Assets<engine::StandardMaterial>>().remove(missing.id());
  // Counted after the removal and before the calls, so a building copy left behind by either call
  // would show up in the last check.
  const std::size_t materials = t.world().resource<engine::Assets<engine::StandardMaterial>>().len();
  LogCapture log;
  // The two calls fail for one reason each: this one has a good material but no triangles, the
  // next has a triangle but no material.
  spawn_town_art(t.world(), empty, std::nullopt, a.base, a.root);
  spawn_town_art(t.world(), full, std::nullopt, missing, a.root);
  EXPECT_TRUE(a.art().empty());
  EXPECT_FALSE(log.contains("town art"));
  EXPECT_EQ(t.world().resource<engine::Assets<engine::StandardMaterial>>().len(), materials);
}

}  // namespace
}  // namespace skarvendel_host::app::town_art

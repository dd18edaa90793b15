// Clustered light lists on the Vulkan back-end (lavapipe, validation on): 256 point lights over a ground
// with boxes, 320 x 180, look the same through the froxel lists as with every fragment evaluating every
// light, and the light-count view shows that no fragment evaluates a light whose froxel does not list it.
// On the CPU: the lists group the lights by kind and shadow map, as the shader's loops take them.

#include <cmath>
#include <set>

#include "engine/pbr/draw_records.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/pbr/pbr_internal.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

constexpr std::uint32_t kWidth = 320, kHeight = 180;
constexpr float kFov = 0.9f;
constexpr int kLights = 256;

struct ClusterScene {
  std::unique_ptr<RenderTestApp> t;
  Handle<Image> target;
  ecs::Entity camera{};
  std::vector<Vec3> lights;
  const Vec3 eye{0, 14, 16};
  Quat rotation;
  static constexpr float kRange = 2.5f;

  // Skips (false) without a Vulkan adapter. `format`: the target's, Rgba8Unorm to read counts exactly.
  bool start(TextureFormat format) {
    t = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t->renderer() || t->renderer()->backend() != gpu::Backend::Vulkan) return false;
    EXPECT_TRUE(t->renderer()->validation_enabled());
    target = t->images().add(Image::new_render_target(kWidth, kHeight, format));
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.7f, 0.7f, 0.7f);
    m.perceptual_roughness = 0.8f;
    auto mat = t->materials().add(m);
    t->world().spawn(Mesh3d{t->meshes().add(ground_mesh(20))}, MeshMaterial3d<StandardMaterial>{mat});
    for (int i = 0; i < 6; ++i)
      t->world().spawn(Mesh3d{t->meshes().add(box_mesh({0.6f, 0.8f, 0.6f}))}, MeshMaterial3d<StandardMaterial>{mat},
                       Transform::from_xyz(-8.0f + 2.5f * i, 0.8f, -2.0f + (i % 2) * 3.0f));
    // A grid of 16 x 16 lights over the left half of the ground (x from -15 to -1), low over it.
    for (int i = 0; i < kLights; ++i) {
      const Vec3 at{-15.0f + 14.0f * static_cast<float>(i % 16) / 15, 0.6f + 0.1f * (i % 3),
                    -12.0f + 20.0f * static_cast<float>(i / 16) / 15};
      const float hue = static_cast<float>(i % 7) / 7;
      t->world().spawn(PointLight{.color = Color::linear_rgba(0.5f + 0.5f * hue, 0.7f, 1.0f - 0.5f * hue),
                                  .intensity = 60.0f,
                                  .range = kRange},
                       Transform::from_translation(at));
      lights.push_back(at);
    }
    const Vec3 forward = (Vec3{0, 0, 0} - eye).normalize_or_zero();
    const Vec3 z = -forward, x = Vec3{0, 1, 0}.cross(z).normalize_or_zero();
    rotation = Quat::from_mat3(x, z.cross(x), z);
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    camera = t->world().spawn(
        Camera3d{}, std::move(cam), Projection::perspective(kFov, static_cast<float>(kWidth) / kHeight, 0.1f, 100.0f),
        Transform::from_translation(eye).with_rotation(rotation), Exposure{0.0f}, AmbientLight{Color::white(), 0.0f});
    return true;
  }
  std::optional<Image> shot() {
    for (int i = 0; i < 2; ++i) t->app.update();
    return t->capture(target);
  }
  // Where the ray through a pixel's centre meets the ground (none above the horizon).
  std::optional<Vec3> ground_at(std::uint32_t px, std::uint32_t py) const {
    const float tan_half = std::tan(kFov * 0.5f), aspect = static_cast<float>(kWidth) / kHeight;
    const float nx = (px + 0.5f) / kWidth * 2 - 1, ny = 1 - (py + 0.5f) / kHeight * 2;
    const Vec3 d = rotation.rotate(Vec3{nx * tan_half * aspect, ny * tan_half, -1}).normalize_or_zero();
    if (d.y >= 0) return std::nullopt;
    const Vec3 p = eye + d * (-eye.y / d.y);
    if (std::fabs(p.x) > 19.5f || std::fabs(p.z) > 19.5f) return std::nullopt;
    return p;
  }
};

// Directional, point and spot lights with and without a shadow map, in a mixed order; a view down -Z.
struct MixedLights {
  std::vector<pbr::detail::ExtractedLight> lights;
  std::vector<int> maps;
  ExtractedView view;
  MixedLights() {
    const auto add = [&](float kind, Vec3 at, int map) {
      pbr::detail::ExtractedLight l;
      l.position = {at.x, at.y, at.z, kind};
      l.color = {1, 1, 1};
      l.range = 3;
      lights.push_back(l);
      maps.push_back(map);
    };
    add(0, {0, 1, 0}, 0);      // 0: directional, mapped
    add(1, {-2, 0, -10}, -1);  // 1: point
    add(1, {2, 0, -10}, 0);    // 2: point, mapped
    add(2, {0, 0, -10}, 1);    // 3: spot, mapped
    add(0, {1, 0, 0}, -1);     // 4: directional
    add(2, {0, 1, -12}, -1);   // 5: spot
    add(1, {40, 0, -10}, 2);   // 6: point, mapped, outside the view
    view.clip_from_view = Projection::perspective(0.9f, 16.0f / 9, 0.1f, 100.0f).clip_from_view();
    view.width = 320;
    view.height = 180;
  }
  bool mapped(std::uint32_t i) const { return maps[i] >= 0; }
  bool local(std::uint32_t i) const { return lights[i].is_point() || lights[i].is_spot(); }
};

TEST(ClusteredLights, TheListsGroupLightsByKindAndShadowMapForTheShadersLoops) {
  const MixedLights s;
  for (const bool clustered : {false, true}) {
    SCOPED_TRACE(clustered ? "clustered" : "unclustered");
    const auto out =
        pbr::detail::cluster_lists(s.view, clustered ? std::optional(ClusterConfig{}) : std::nullopt, s.lights, s.maps);
    ASSERT_GE(out.size(), pbr::detail::kClusterHeaderWords);
    const std::uint32_t froxels = out[0] * out[1] * out[2];
    const std::size_t indices = pbr::detail::kClusterHeaderWords + 3 * std::size_t{froxels};
    ASSERT_GE(out.size(), indices);
    const auto list = [&](std::uint32_t offset, std::uint32_t count) {
      EXPECT_LE(indices + offset + count, out.size());
      return std::vector<std::uint32_t>(out.begin() + indices + offset, out.begin() + indices + offset + count);
    };
    EXPECT_EQ(list(out[8], out[9]), (std::vector<std::uint32_t>{0})) << "directional lights with a map";
    EXPECT_EQ(list(out[10], out[11]), (std::vector<std::uint32_t>{4})) << "directional lights without one";
    if (!clustered) {
      EXPECT_EQ(froxels, 1u);
      EXPECT_EQ(out[3] & 1u, 0u);
    }
    // Every froxel lists point and spot lights only, those with a map (and only those) first.
    std::vector<bool> seen(s.lights.size(), false);
    for (std::uint32_t n = 0; n < froxels; ++n) {
      const std::size_t t = pbr::detail::kClusterHeaderWords + 3 * std::size_t{n};
      const auto l = list(out[t], out[t + 1]);
      ASSERT_LE(out[t + 2], l.size());
      for (std::size_t k = 0; k < l.size(); ++k) {
        ASSERT_LT(l[k], s.lights.size());
        EXPECT_TRUE(s.local(l[k])) << "froxel " << n << " lists light " << l[k];
        EXPECT_EQ(s.mapped(l[k]), k < out[t + 2]) << "froxel " << n << ", place " << k << ": light " << l[k];
        seen[l[k]] = true;
      }
    }
    for (std::uint32_t i : {1u, 2u, 3u, 5u}) EXPECT_TRUE(seen[i]) << "light " << i << " is in no froxel";
    EXPECT_EQ(seen[6], !clustered) << "the light outside the view is listed only unclustered";
  }
}

// A light of no colour sends nothing: it is in no list, so a view whose only light of a kind is black has
// that kind's list empty, and its pipelines leave the list's loop out. A draw needs the point and spot
// lists only where one of their lights' ranges meets its box; only a clustered view reads them per froxel.
TEST(ClusteredLights, BlackLightsAreInNoListAndADrawNeedsOnlyTheListsWhoseLightsReachIt) {
  namespace d = pbr::detail;
  MixedLights s;
  for (std::size_t i : {4u, 5u}) s.lights[i].color = {0, 0, 0};  // the unmapped directional and spot lights
  s.lights[1].color = {0, 0, 0};                                 // and the unmapped point light
  for (const bool clustered : {false, true}) {
    SCOPED_TRACE(clustered ? "clustered" : "unclustered");
    const auto out =
        d::cluster_lists(s.view, clustered ? std::optional(ClusterConfig{}) : std::nullopt, s.lights, s.maps);
    EXPECT_EQ(out[11], 0u) << "no directional light without a map";
    const std::size_t indices = d::kClusterHeaderWords + 3 * std::size_t{out[0] * out[1] * out[2]};
    for (std::size_t k = indices; k < out.size(); ++k)
      EXPECT_TRUE(out[k] != 1 && out[k] != 4 && out[k] != 5) << "black light " << out[k] << " is listed";
    const d::ViewLightReach reach = d::view_light_reach(out, s.lights, s.maps);
    const std::uint32_t froxels = clustered ? std::uint32_t{d::kFroxelLists} : 0u;
    EXPECT_EQ(reach.lists, d::kDirectionalMappedLights | d::kLocalMappedLights | froxels);
    struct Case {
      const char* what;
      std::optional<Aabb> box;
      std::uint32_t lists;
    };
    const std::uint32_t directional = d::kDirectionalMappedLights | froxels;
    const Case cases[] = {
        {"no box", std::nullopt, reach.lists},
        {"at the mapped point light", Aabb{{2, 0, -10}, {0.5f, 0.5f, 0.5f}}, reach.lists},
        {"just within its range", Aabb{{5.9f, 0, -10}, {1, 1, 1}}, reach.lists},
        {"past the black point light", Aabb{{-7, 0, -10}, {0.5f, 0.5f, 0.5f}}, directional},
        {"far from every light", Aabb{{0, 0, 30}, {1, 1, 1}}, directional},
    };
    for (const Case& c : cases) EXPECT_EQ(reach.lists_for(c.box), c.lists) << c.what;
  }
  // A range that is not a number reaches everything; unlit black lights leave every list empty.
  MixedLights odd;
  odd.lights[2].range = std::nanf("");
  const auto lists = d::cluster_lists(odd.view, std::nullopt, odd.lights, odd.maps);
  EXPECT_NE(
      d::view_light_reach(lists, odd.lights, odd.maps).lists_for(Aabb{{0, 0, 300}, {1, 1, 1}}) & d::kLocalMappedLights,
      0u);
  MixedLights dark;
  for (auto& l : dark.lights) l.color = {0, 0, 0};
  EXPECT_EQ(
      d::view_light_reach(d::cluster_lists(dark.view, std::nullopt, dark.lights, dark.maps), dark.lights, dark.maps)
          .lists,
      0u);
}

// A transform at `eye` looking at `at` (its -Z towards it).
Transform looking(Vec3 eye, Vec3 at) {
  const Vec3 z = (eye - at).normalize_or_zero(), x = Vec3{0, 1, 0}.cross(z).normalize_or_zero();
  return Transform::from_translation(eye).with_rotation(Quat::from_mat3(x, z.cross(x), z));
}

// The standard shading over pipelines that keep every light list, whatever reaches the draw.
struct EveryList {
  static MaterialShaders shaders() { return {.fragment = pbr::detail::kFragmentShader, .light_lists = false}; }
  void write_bindings(MaterialBindings&) const {}
  friend bool operator==(const EveryList&, const EveryList&) = default;
};
using EveryListMaterial = ExtendedMaterial<StandardMaterial, EveryList>;

// The pipelines that leave out the loops of light lists that cannot reach a draw draw what the ones with
// every loop draw: a ground, boxes near a shadowed lamp and away from it, under a shadowed sun (in four
// cascades and in one, which the shader then neither picks nor blends), beside a black lamp and a black
// sun.
TEST(ClusteredLights, DrawsWithoutTheListsThatCannotReachThemLookAsWithEveryList) {
  for (const bool one_cascade : {false, true}) {
    SCOPED_TRACE(one_cascade ? "the sun's shadow in one cascade" : "in four");
    std::optional<Image> shots[2];
    std::size_t pipelines[2] = {0, 0};
    for (int every = 0; every < 2; ++every) {
      SCOPED_TRACE(every ? "every list" : "the lists that reach");
      auto t = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
      if (!t->renderer() || t->renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
      t->app.add_plugins(MaterialPlugin<EveryListMaterial>{});
      const Handle<Image> target =
          t->images().add(Image::new_render_target(kWidth, kHeight, TextureFormat::Rgba8Unorm));
      StandardMaterial grey;
      grey.base_color = Color::linear_rgba(0.7f, 0.7f, 0.7f);
      grey.perceptual_roughness = 0.6f;
      const auto spawn = [&](Handle<Mesh> mesh, Transform at) {
        if (every)
          t->world().spawn(Mesh3d{mesh},
                           MeshMaterial3d<EveryListMaterial>{
                               t->world().resource_mut<Assets<EveryListMaterial>>().add(EveryListMaterial{grey, {}})},
                           Transform{at});
        else
          t->world().spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{t->materials().add(grey)}, Transform{at});
      };
      spawn(t->meshes().add(ground_mesh(20)), Transform{});
      const auto box = t->meshes().add(box_mesh({0.6f, 0.8f, 0.6f}));
      for (int i = 0; i < 6; ++i) spawn(box, Transform::from_xyz(-8.0f + 3.0f * i, 0.8f, -1.0f));
      t->world().spawn(PointLight{.intensity = 4000.0f, .range = 4.0f, .shadows_enabled = true},
                       Transform::from_xyz(-6.5f, 1.5f, 0.5f));
      t->world().spawn(PointLight{.color = Color::black(), .range = 30.0f}, Transform::from_xyz(4, 1, 0));
      const ecs::Entity sun = t->world().spawn(DirectionalLight{.illuminance = 2000.0f, .shadows_enabled = true},
                                               looking({0, 10, 0}, {3, 0, -2}));
      if (one_cascade) t->world().insert(sun, CascadeShadowConfig{.bounds = {40.0f}});
      t->world().spawn(DirectionalLight{.illuminance = 0.0f}, looking({0, 10, 0}, {-3, 0, 2}));
      Camera cam;
      cam.target = RenderTarget::image(target);
      cam.clear_color = ClearColorConfig::custom(Color::black());
      t->world().spawn(Camera3d{}, std::move(cam),
                       Projection::perspective(kFov, static_cast<float>(kWidth) / kHeight, 0.1f, 100.0f),
                       looking({0, 9, 12}, {0, 0, 0}), Exposure{0.0f}, AmbientLight{Color::white(), 20.0f});
      auto& render = t->app.render_app()->world();
      render.insert_resource(PbrDrawRecords{});
      for (int i = 0; i < 3; ++i) t->app.update();
      shots[every] = t->capture(target);
      ASSERT_TRUE(shots[every]);
      std::set<gpu::PipelineId> distinct;
      for (const auto& c : render.resource<PbrDrawRecords>().cameras)
        for (const auto& [entity, pipeline] : c.main) distinct.insert(pipeline);
      pipelines[every] = distinct.size();
      t->expect_no_errors();
    }
    EXPECT_GT(pipelines[0], pipelines[1]) << "the draws near the lamp and away from it keep other lists";
    ASSERT_EQ(shots[0]->data->size(), shots[1]->data->size());
    const ChannelDifference d = channel_difference(*shots[0]->data, *shots[1]->data, 40);
    EXPECT_LE(d.worst, 1) << "levels apart at the worst";
    EXPECT_GT(d.lit, 20000) << "the lights light the scene";
  }
}

TEST(ClusteredLights, TwoHundredFiftySixLightsLookAsWithEveryLight) {
  ClusterScene s;
  if (!s.start(TextureFormat::Rgba8UnormSrgb)) GTEST_SKIP() << "no Vulkan adapter";
  const auto every = s.shot();
  ASSERT_TRUE(every);
  s.t->world().insert(s.camera, ClusterConfig{});
  const auto listed = s.shot();
  ASSERT_TRUE(listed);
  const ChannelDifference d = channel_difference(*every->data, *listed->data, 30);
  EXPECT_LE(d.worst, 1) << "levels apart at the worst";
  EXPECT_GT(d.lit, 10000) << "the lights light the ground";
  s.t->expect_no_errors();
}

TEST(ClusteredLights, NoFragmentEvaluatesALightItsFroxelDoesNotList) {
  ClusterScene s;
  if (!s.start(TextureFormat::Rgba8Unorm)) GTEST_SKIP() << "no Vulkan adapter";
  s.t->world().insert(s.camera, ClusterConfig{.debug_light_counts = true});
  const auto shot = s.shot();
  ASSERT_TRUE(shot);
  int ground = 0, far_side = 0, far_side_counted = 0, most = 0, missing = 0;
  double total = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const auto p = s.ground_at(x, y);
      if (!p) continue;
      const int count = (*shot->data)[(std::size_t{y} * kWidth + x) * 4];
      // Every light that reaches the point is among those evaluated there.
      int reaching = 0;
      for (const Vec3& l : s.lights) reaching += (*p - l).length() < ClusterScene::kRange;
      if (count < reaching && missing++ < 5)
        ADD_FAILURE() << "at (" << x << ", " << y << "): " << count << " evaluated, " << reaching << " reach it";
      ++ground;
      total += count;
      most = std::max(most, count);
      // The right half of the ground is far from every light: its froxels list none.
      if (p->x > 4.0f) {
        ++far_side;
        far_side_counted += count > 0;
      }
    }
  EXPECT_EQ(missing, 0);
  EXPECT_GT(far_side, 5000);
  EXPECT_EQ(far_side_counted, 0) << "lights reached fragments their froxels do not list";
  EXPECT_LT(total / ground, 24.0) << "a fragment evaluates a few lights, not all " << kLights;
  EXPECT_LT(most, kLights);
  s.t->expect_no_errors();
}

}  // namespace

// Shadow maps on the Vulkan back-end (lavapipe in the test run): a ground under a box lit by a
// shadowed directional light (the shadow across a cascade boundary) and by a shadowed point light (the
// shadow across two cube faces) darkens where a CPU ray test says the box blocks the light, and
// NotShadowCaster and NotShadowReceiver take it away; the shadow filter of each filtering method gives
// what its comparison look-ups are defined as. The validation layers are on; any message fails.

#include <cmath>
#include <functional>
#include <optional>

#include "mesh_shapes.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"
#include "gpu/shader.hpp"

namespace {

using namespace engine;

constexpr std::uint32_t kWidth = 160, kHeight = 120;
constexpr float kFov = 0.9f;

struct Box {
  Vec3 min, max;
  // The nearest t > 0 at which the ray enters the box.
  std::optional<float> hit(Vec3 o, Vec3 d) const {
    float t0 = 1e-4f, t1 = 1e30f;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, lo[3] = {min.x, min.y, min.z},
                hi[3] = {max.x, max.y, max.z};
    for (int a = 0; a < 3; ++a) {
      if (std::fabs(ds[a]) < 1e-9f) {
        if (os[a] < lo[a] || os[a] > hi[a]) return std::nullopt;
        continue;
      }
      float ta = (lo[a] - os[a]) / ds[a], tb = (hi[a] - os[a]) / ds[a];
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      if (t0 > t1) return std::nullopt;
    }
    return t0;
  }
};

Quat look_rotation(Vec3 forward) {
  const Vec3 z = (-forward).normalize_or_zero();
  const Vec3 x = Vec3{0, 1, 0}.cross(z).normalize_or_zero();
  return Quat::from_mat3(x, z.cross(x), z);
}

struct ShadowScene {
  std::unique_ptr<RenderTestApp> t;
  Handle<Image> target;
  Vec3 eye;
  Quat rotation;
  Box box;
  ecs::Entity box_entity{}, ground_entity{}, camera_entity{};

  // Skips (false) without a Vulkan adapter.
  bool start(Vec3 eye_at, Vec3 look_at, Box b) {
    t = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t->renderer() || t->renderer()->backend() != gpu::Backend::Vulkan) return false;
    EXPECT_TRUE(t->renderer()->validation_enabled()) << "the validation layers are not installed";
    target = t->images().add(Image::new_render_target(kWidth, kHeight, TextureFormat::Rgba8UnormSrgb));
    eye = eye_at;
    rotation = look_rotation(look_at - eye_at);
    box = b;
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.8f, 0.8f, 0.8f);
    m.perceptual_roughness = 1.0f;
    auto mat = t->materials().add(m);
    ground_entity = t->world().spawn(Mesh3d{t->meshes().add(ground_mesh(10))}, MeshMaterial3d<StandardMaterial>{mat});
    const Vec3 centre = (b.min + b.max) * 0.5f, half = (b.max - b.min) * 0.5f;
    box_entity = t->world().spawn(Mesh3d{t->meshes().add(box_mesh(half))}, MeshMaterial3d<StandardMaterial>{mat},
                                  Transform::from_translation(centre));
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    camera_entity = t->world().spawn(Camera3d{}, std::move(cam), Projection::perspective(kFov, 1.0f, 0.1f, 100.0f),
                                     Transform::from_translation(eye).with_rotation(rotation), Exposure{0.0f},
                                     AmbientLight{Color::white(), 0.0f});
    return true;
  }

  // The ray through a pixel's centre, in world space.
  Vec3 ray(std::uint32_t x, std::uint32_t y) const {
    const float tan_half = std::tan(kFov * 0.5f), aspect = static_cast<float>(kWidth) / kHeight;
    const float nx = (x + 0.5f) / kWidth * 2 - 1, ny = 1 - (y + 0.5f) / kHeight * 2;
    return rotation.rotate(Vec3{nx * tan_half * aspect, ny * tan_half, -1}).normalize_or_zero();
  }

  struct Agreement {
    int ground = 0, agree = 0, shadowed = 0;
    float share() const { return ground ? static_cast<float>(agree) / static_cast<float>(ground) : 0.0f; }
  };

  // Compares the shadow mask of the picture with the CPU ray test: a ground pixel the camera sees
  // (not through the box) is in shadow when the ray from its point towards the light meets the box.
  // The picture counts a pixel as shadowed below half of its lit value. `on_shadow` sees every
  // shadowed ground point of the reference. With `lit_share`, the light reaches a point only at that
  // share of its point-light value (a spot light's cone), and a point that is then under half of its
  // full picture value is dark too (those within two levels of that half are left out).
  template <class F>
  Agreement compare(const Image& shot, const pbr_reference::Light& light, F&& on_shadow,
                    std::function<float(Vec3)> lit_share = {}) const {
    const pbr_reference::Surface ground{{0.8f, 0.8f, 0.8f}, 1.0f, 0.0f, 0.5f};
    Agreement a;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const Vec3 d = ray(x, y);
        if (d.y >= 0) continue;
        const float tg = -eye.y / d.y;
        const Vec3 p = eye + d * tg;
        if (std::fabs(p.x) > 9.5f || std::fabs(p.z) > 9.5f) continue;
        if (auto tb = box.hit(eye, d); tb && *tb < tg) continue;
        const Vec3 to_light = light.point ? (light.position_or_direction - p) : light.position_or_direction;
        const auto blocked = box.hit(p, to_light.normalize_or_zero());
        const bool shadowed =
            (blocked && (!light.point || *blocked < to_light.length())) || (lit_share && lit_share(p) < 0.5f);
        const Vec3 lit = pbr_reference::shade(ground, p, {0, 1, 0}, eye, &light, 1, {}) * pbr_reference::exposure(0);
        const int want = pbr_reference::to_srgb8(lit.x);
        if (want < 40) continue;  // too dark to tell light from shadow
        const int got = (*shot.data)[(std::size_t{y} * kWidth + x) * 4];
        const bool dark = got * 2 < want;
        ++a.ground;
        a.agree += dark == shadowed;
        if (shadowed) {
          ++a.shadowed;
          on_shadow(p);
        }
      }
    return a;
  }

  // After the pipelines are made, so that the directional maps' bounds take part.
  std::optional<Image> capture() {
    for (int i = 0; i < 3; ++i) t->app.update();
    t->renderer()->wait_for_pipelines();
    return t->capture(target);
  }
};

// The shadow of a floating box under a sun, across the boundary between the first and the second
// cascade (and so over their blend): the picture's shadow matches the ray test on over 98 % of the
// ground pixels, and the shadow reaches into both cascades.
TEST(Shadows, DirectionalShadowAcrossACascadeBoundaryFallsWhereTheRayTestSays) {
  ShadowScene s;
  if (!s.start({0, 6, 8}, {0, 0, 0}, {{-0.75f, 0.5f, -0.75f}, {0.75f, 2.0f, 0.75f}}))
    GTEST_SKIP() << "no Vulkan adapter";
  const Vec3 to_light = Vec3{0.3f, 1.0f, -1.2f}.normalize_or_zero();
  s.t->world().insert_resource(DirectionalLightShadowMap{512});
  const float first_bound = 9.0f, overlap = 0.1f;
  s.t->world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 2.0f, .shadows_enabled = true},
                     Transform::from_rotation(pbr_reference::rotation_to(to_light)),
                     CascadeShadowConfigBuilder{2, 0.1f, 30.0f, first_bound, overlap}.build());
  auto shot = s.capture();
  ASSERT_TRUE(shot);
  const pbr_reference::Light sun{false, to_light, {1, 1, 1}, 2.0f, 0};
  const Vec3 forward = s.rotation.rotate({0, 0, -1});
  int first = 0, blend = 0, second = 0;
  const auto a = s.compare(*shot, sun, [&](Vec3 p) {
    const float depth = (p - s.eye).dot(forward);
    if (depth < first_bound * (1 - overlap))
      ++first;
    else if (depth < first_bound)
      ++blend;
    else
      ++second;
  });
  EXPECT_GT(a.shadowed, 300);
  EXPECT_GT(first, 50);
  EXPECT_GT(blend, 50);
  EXPECT_GT(second, 50);
  EXPECT_GT(a.share(), 0.98f) << a.agree << " of " << a.ground << " ground pixels agree";
  s.t->expect_no_errors();
}

// A point light above a small box: its shadow on the ground spans the map facing down and the one
// facing +X (the faces meet where |x| equals the light's height).
TEST(Shadows, PointLightShadowAcrossTwoCubeFacesFallsWhereTheRayTestSays) {
  ShadowScene s;
  if (!s.start({3, 6, 5}, {3, 0, 0}, {{1.5f, 1.0f, -0.25f}, {2.0f, 1.5f, 0.25f}})) GTEST_SKIP() << "no Vulkan adapter";
  const Vec3 light_at{0, 3, 0};
  s.t->world().insert_resource(PointLightShadowMap{256});
  s.t->world().spawn(PointLight{.color = Color::white(), .intensity = 3000.0f, .range = 30.0f, .shadows_enabled = true},
                     Transform::from_translation(light_at));
  auto shot = s.capture();
  ASSERT_TRUE(shot);
  const pbr_reference::Light lamp{true, light_at, {1, 1, 1}, 3000.0f, 30.0f};
  int down = 0, side = 0;
  const auto a = s.compare(*shot, lamp, [&](Vec3 p) {
    const Vec3 d = p - light_at;
    (std::fabs(d.x) > std::fabs(d.y) ? side : down) += 1;
  });
  EXPECT_GT(down, 50);
  EXPECT_GT(side, 50);
  EXPECT_GT(a.share(), 0.98f) << a.agree << " of " << a.ground << " ground pixels agree";
  s.t->expect_no_errors();
}

// A spot light above a small box, pointing down: the ground is lit inside its cone only, and the box's
// shadow falls inside the cone, both where the ray test (with the cone's smooth edge) says.
TEST(Shadows, SpotLightConeAndShadowFallWhereTheRayTestSays) {
  ShadowScene s;
  if (!s.start({0, 7, 6}, {0, 0, 0}, {{0.2f, 1.5f, -0.6f}, {1.2f, 2.2f, 0.6f}})) GTEST_SKIP() << "no Vulkan adapter";
  const Vec3 light_at{0, 4, 0};
  const float inner = 0.5f, outer = 0.6f;
  const float kIntensity = 250.0f;  // the lit ground under the light stays below white
  s.t->world().insert_resource(PointLightShadowMap{256});
  s.t->world().spawn(SpotLight{.color = Color::white(),
                               .intensity = kIntensity,
                               .range = 30.0f,
                               .shadows_enabled = true,
                               .outer_angle = outer,
                               .inner_angle = inner},
                     Transform::from_translation(light_at).with_rotation(pbr_reference::rotation_to({0, 1, 0})));
  auto shot = s.capture();
  ASSERT_TRUE(shot);
  const pbr_reference::Light lamp{true, light_at, {1, 1, 1}, kIntensity, 30.0f};
  const float cos_inner = std::cos(inner), cos_outer = std::cos(outer);
  int outside = 0;
  const auto cone = [&](Vec3 p) {
    const float c = (p - light_at).normalize_or_zero().dot({0, -1, 0});
    const float t = std::clamp((c - cos_outer) / (cos_inner - cos_outer), 0.0f, 1.0f);
    outside += t == 0.0f;
    return t * t;
  };
  int shadowed_in_cone = 0;
  const auto a = s.compare(
      *shot, lamp, [&](Vec3 p) { shadowed_in_cone += cone(p) >= 0.5f; }, cone);
  // The shadow inside the cone is a large enough part of the ground that a missing one would fail.
  EXPECT_GT(shadowed_in_cone, a.ground / 40) << "the box's shadow inside the cone";
  EXPECT_GT(outside, 1000) << "ground outside the cone";
  EXPECT_GT(a.share(), 0.98f) << a.agree << " of " << a.ground << " ground pixels agree";
  s.t->expect_no_errors();
}

// A ground that shows, at each point, the main pass's shadow filter on the sun's first cascade (red) beside
// the comparison look-ups the camera's method is defined as (green): hardware 2x2 one look-up, gaussian
// the mean of nine one texel apart; blue is their difference times 16.
struct FilterProbe {
  static MaterialShaders shaders() { return {.fragment = "embedded://test/shadow/filter_probe.frag"}; }
  void write_bindings(MaterialBindings&) const {}
  friend bool operator==(const FilterProbe&, const FilterProbe&) = default;
};
using FilterProbeMaterial = ExtendedMaterial<StandardMaterial, FilterProbe>;

void register_filter_probe() {
  gpu::ShaderRegistry::global().insert("embedded://test/shadow/filter_probe.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/pbr/shaders/pbr_fragment.glsl"
float defined_filter(vec2 uv, float layer, float depth) {
  if ((view.counts.z & 1u) == 0u) return texture(directional_shadow_maps, vec4(uv, layer, depth));
  vec2 texel = 1.0 / vec2(textureSize(directional_shadow_maps, 0).xy);
  float sum = 0.0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      sum += texture(directional_shadow_maps, vec4(uv + vec2(x, y) * texel, layer, depth));
  return sum / 9.0;
}
void main() {
  PbrInput p = pbr_input_from_standard_material();
#ifdef PREPASS_PIPELINE
  pbr_output(p);
#else
  Cascade c = cascades[0];
  vec4 clip = c.clip_from_world * vec4(p.world_position + vec3(0.0, 0.3, 0.0), 1.0);
  vec3 ndc = clip.xyz / clip.w;
  vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  float filtered = filtered_shadow(directional_shadow_maps, uv, c.params.z, ndc.z, true);
  float defined = defined_filter(uv, c.params.z, ndc.z);
  out_color = vec4(filtered, defined, min(abs(filtered - defined) * 16.0, 1.0), 1.0);
#endif
}
)");
}

// The box's shadow under a sun seen through the filter probe (a point 0.3 above the ground), with each
// filtering method: the filter equals its definition within a 16th of a level on every ground pixel, and
// the shadow's edge holds values between lit and dark (so that the filter's weights are what is
// compared). A coarse map (128 texels) makes the edge span several pixels; a finer one (1024) leaves
// most points far enough from any change of depth that the map's bounds tell their visibility without a
// look-up. Thin poles cast shadows about a texel wide, which only the texels of a point's own look-ups
// show.
TEST(Shadows, EachShadowFilterGivesTheLookUpsItIsDefinedAs) {
  for (auto [method, map] : {std::pair{ShadowFilteringMethod::Hardware2x2, 128u},
                             {ShadowFilteringMethod::Gaussian, 128u},
                             {ShadowFilteringMethod::Hardware2x2, 1024u},
                             {ShadowFilteringMethod::Gaussian, 1024u}}) {
    SCOPED_TRACE(std::string(method == ShadowFilteringMethod::Gaussian ? "gaussian" : "hardware 2x2") + ", map of " +
                 std::to_string(map));
    register_filter_probe();
    ShadowScene s;
    if (!s.start({0, 6, 8}, {0, 0, 0}, {{-0.75f, 0.5f, -0.75f}, {0.75f, 2.0f, 0.75f}}))
      GTEST_SKIP() << "no Vulkan adapter";
    s.t->app.add_plugins(MaterialPlugin<FilterProbeMaterial>{});
    StandardMaterial base;
    base.base_color = Color::white();
    auto probe = s.t->world().resource_mut<Assets<FilterProbeMaterial>>().add(FilterProbeMaterial{base, {}});
    s.t->world().remove<MeshMaterial3d<StandardMaterial>>(s.ground_entity);
    s.t->world().insert(s.ground_entity, MeshMaterial3d<FilterProbeMaterial>{probe});
    s.t->world().insert(s.camera_entity, ShadowFilteringMethod(method));
    s.t->world().insert_resource(DirectionalLightShadowMap{map});
    std::vector<Box> poles;
    const float half = map == 128 ? 0.15f : 0.02f;
    for (Vec3 at : {Vec3{2.5f, 0, 2.0f}, Vec3{-3.0f, 0, 1.0f}, Vec3{1.3f, 0, -2.7f}, Vec3{-1.8f, 0, -1.2f}}) {
      poles.push_back({at - Vec3{half, 0, half}, at + Vec3{half, 1.6f, half}});
      s.t->world().spawn(Mesh3d{s.t->meshes().add(box_mesh({half, 0.8f, half}))},
                         MeshMaterial3d<StandardMaterial>{s.t->materials().add(base)},
                         Transform::from_translation(at + Vec3{0, 0.8f, 0}));
    }
    const Vec3 to_light = Vec3{0.3f, 1.0f, -1.2f}.normalize_or_zero();
    s.t->world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 2.0f, .shadows_enabled = true},
                       Transform::from_rotation(pbr_reference::rotation_to(to_light)),
                       CascadeShadowConfigBuilder{1, 0.1f, 30.0f, 30.0f, 0.1f}.build());
    auto shot = s.capture();
    ASSERT_TRUE(shot);
    int ground = 0, between = 0, worst = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        // The ground the camera sees, not through the box, away from the ground's edge.
        const Vec3 d = s.ray(x, y);
        if (d.y >= 0) continue;
        const float tg = -s.eye.y / d.y;
        const Vec3 p = s.eye + d * tg;
        if (std::fabs(p.x) > 9.5f || std::fabs(p.z) > 9.5f) continue;
        if (auto tb = s.box.hit(s.eye, d); tb && *tb < tg + 0.05f) continue;
        if (std::any_of(poles.begin(), poles.end(), [&](const Box& b) {
              auto tp = b.hit(s.eye, d);
              return tp && *tp < tg + 0.05f;
            }))
          continue;
        const auto* px = &(*shot->data)[(std::size_t{y} * kWidth + x) * 4];
        ++ground;
        const float defined = Color::srgb_to_linear(px[1] / 255.0f);
        between += defined > 0.1f && defined < 0.9f;
        worst = std::max({worst, static_cast<int>(px[2]), std::abs(px[0] - px[1])});
      }
    EXPECT_GT(ground, kWidth * kHeight / 4);
    EXPECT_GT(between, 40) << "ground pixels on the shadow's soft edge";
    EXPECT_LE(worst, 1) << "the largest difference between the filter and its definition, in levels";
    s.t->expect_no_errors();
  }
}

// With the box marked NotShadowCaster, or the ground NotShadowReceiver, the ground is lit everywhere
// (the ray test's shadow then disagrees with the picture on every shadowed pixel).
TEST(Shadows, NotShadowCasterAndNotShadowReceiverTakeTheShadowAway) {
  for (bool caster : {true, false}) {
    SCOPED_TRACE(caster ? "NotShadowCaster on the box" : "NotShadowReceiver on the ground");
    ShadowScene s;
    if (!s.start({0, 6, 8}, {0, 0, 0}, {{-0.75f, 0.5f, -0.75f}, {0.75f, 2.0f, 0.75f}}))
      GTEST_SKIP() << "no Vulkan adapter";
    if (caster)
      s.t->world().insert(s.box_entity, NotShadowCaster{});
    else
      s.t->world().insert(s.ground_entity, NotShadowReceiver{});
    const Vec3 to_light = Vec3{0.3f, 1.0f, -0.7f}.normalize_or_zero();
    s.t->world().insert_resource(DirectionalLightShadowMap{256});
    s.t->world().spawn(DirectionalLight{.color = Color::white(), .illuminance = 2.0f, .shadows_enabled = true},
                       Transform::from_rotation(pbr_reference::rotation_to(to_light)));
    auto shot = s.capture();
    ASSERT_TRUE(shot);
    const auto a = s.compare(*shot, {false, to_light, {1, 1, 1}, 2.0f, 0}, [](Vec3) {});
    EXPECT_GT(a.shadowed, 300);
    // Every shadowed pixel of the reference is lit in the picture; the others agree.
    EXPECT_LE(a.agree, a.ground - a.shadowed + a.ground / 100);
    s.t->expect_no_errors();
  }
}

}  // namespace

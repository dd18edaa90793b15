/*
 * Stages one patch of four stones in three ways: baked textures for two flat panels and real
 * triangles for the third. run_material_benchmark picks the nearest contact, settles every
 * position while it can still give up, then bakes the stones, uploads the textures and spawns
 * everything through Spawner. Parallax is left out at that point: panel II only carries a
 * BenchmarkParallax component. apply_benchmark_parallax reads that component later and writes the
 * depth map into the panel's material or clears it, so it has to run after the staging and again
 * when the ray-tracing state changes.
 */
#include "app/look/v2a_terrain/material_benchmark.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/frame/rt_config.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_terrain/ground_parallax.hpp"
#include "app/look/placement_order.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::terrain";
using Vec3f = std::array<float, 3>;

// Indexed by panel number. The tally bars beside a panel carry the same name as the panel.
constexpr std::array<std::string_view, 3> kPanelNames = {"I NORMAL ONLY", "II VERIFIED SHALLOW POM (RASTER)",
                                                         "III APPLIED GEOMETRY"};

std::string vec_text(const Vec3f& v) { return fmt::format("({}, {}, {})", v[0], v[1], v[2]); }
std::string optional_text(const std::optional<Vec3f>& v) { return v ? vec_text(*v) : std::string("none"); }

// Rounds before the cast, which would otherwise truncate, and clamps so that values just outside 0
// .. 255 cannot wrap. For example 127.5 becomes 128.
std::uint8_t texel(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// A box of the given half extents around the origin, 24 vertices with face normals.
engine::Mesh box_mesh(Vec3f half) {
  std::vector<Vec3f> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::uint32_t> indices;
  for (int axis = 0; axis < 3; ++axis)
    for (const float side : {1.0f, -1.0f}) {
      // Taking the two other axes in cyclic order makes u cross v point along +axis, so corners
      // listed counter-clockwise in (u, v) face outwards on the positive side.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const auto first = static_cast<std::uint32_t>(positions.size());
      const std::array<std::array<float, 2>, 4> corners = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
      for (const auto& c : corners) {
        Vec3f p{};
        p[axis] = side * half[axis];
        // The extra factor of side mirrors u on the negative faces. Without it their triangles
        // would wind the wrong way round and face into the box.
        p[u] = c[0] * half[u] * side;
        p[v] = c[1] * half[v];
        Vec3f n{};
        n[axis] = side;
        positions.push_back(p);
        normals.push_back(n);
        uvs.push_back({c[0] * 0.5f + 0.5f, c[1] * 0.5f + 0.5f});
      }
      for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(first + i);
    }
  engine::Mesh mesh;
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
  mesh.insert_indices(engine::Indices::u32(std::move(indices)));
  return v2a_env_art::ensure_tangents(std::move(mesh));
}

// Gives every staged object the same yaw, environment tag and parent, so positions passed to spawn
// are relative to in.parent. It holds references to the world and the inputs and must not outlive
// either of them.
struct Spawner {
  ecs::World& world;
  const TerrainReliefInputs& in;
  engine::Quat rotation;
  ecs::Entity spawn(engine::Mesh mesh, const engine::Handle<engine::StandardMaterial>& material, Vec3f at,
                    std::string_view name) {
    const auto handle = world.resource_mut<engine::Assets<engine::Mesh>>().add(std::move(mesh));
    return spawn(handle, material, at, name);
  }
  // Takes an existing handle so that several entities can share one mesh, as the grey cards do.
  // The overload above registers a new mesh and then ends up here.
  ecs::Entity spawn(const engine::Handle<engine::Mesh>& mesh, const engine::Handle<engine::StandardMaterial>& material,
                    Vec3f at, std::string_view name) {
    const ecs::Entity e = world.spawn(v2a_env_art::V2aEnvEntity{}, engine::Mesh3d{mesh},
                                      engine::MeshMaterial3d<engine::StandardMaterial>{material},
                                      engine::Transform::from_xyz(at[0], at[1], at[2]).with_rotation(rotation),
                                      engine::Visibility::Inherited, engine::Name(std::string(name)));
    world.insert(e, engine::ChildOf{in.parent});
    return e;
  }
};

}  // namespace

// The corner order gives triangles whose geometric normal is +y, matching the stored normals. UVs
// equal position / side + 0.5, the same mapping that bake_benchmark uses for its texels and that
// panel III gets, so a texel lands on the same spot of each panel.
engine::Mesh flat_panel_mesh(float side, float height) {
  const float s = side * 0.5f;
  engine::Mesh mesh;
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                        std::vector<Vec3f>{{-s, height, -s}, {-s, height, s}, {s, height, s}, {s, height, -s}});
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3f>(4, Vec3f{0, 1, 0}));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0,
                        std::vector<std::array<float, 2>>{{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  mesh.insert_indices(engine::Indices::u32({0, 1, 2, 0, 2, 3}));
  return v2a_env_art::ensure_tangents(std::move(mesh));
}

// Bytes must hold exactly kBenchmarkBake squared times 4 values, 65536 for 128. The format is the
// plain Unorm one rather than sRGB because the texels are normals and depths, which a gamma decode
// would distort.
engine::Handle<engine::Image> make_benchmark_texture(engine::Assets<engine::Image>& images,
                                                     std::vector<std::uint8_t> bytes) {
  engine::Image image;
  image.size = {kBenchmarkBake, kBenchmarkBake, 1};
  image.format = engine::TextureFormat::Rgba8Unorm;
  image.data = std::move(bytes);
  engine::ImageSamplerDescriptor sampler;
  sampler.mag_filter = sampler.min_filter = engine::FilterMode::Linear;
  sampler.mipmap_filter = engine::FilterMode::Nearest;
  image.sampler = engine::ImageSampler{sampler};
  image.asset_usage = engine::RenderAssetUsages::default_usages();
  return images.add(std::move(image));
}

float benchmark_far_distance() {
  float far = 3.2f;
  if (const char* v = std::getenv("SK_V2A_MATERIAL_FAR_DISTANCE")) {
    const std::string_view text(v);
    float parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text has to parse, so "3.5m" is ignored and the default stays. The finite check is
    // needed because from_chars also accepts "inf" and "nan". A valid but out-of-range value is
    // clamped below: "9" gives 4.5.
    if (ec == std::errc{} && end == text.data() + text.size() && std::isfinite(parsed)) far = parsed;
  }
  return std::min(std::max(far, 2.0f), 4.5f);
}

bool material_benchmark_requested() {
  const char* v = std::getenv("SK_V2A_MATERIAL_BENCHMARK");
  return v && std::string_view(v) == "1";
}

// Casts a vertical ray through each texel centre and keeps the highest upward-facing hit, testing
// every triangle for every texel. Rows run along z and columns along x, matching the panel UVs.
// Texels that hit nothing keep height 0 and a straight-up normal.
BenchmarkBake bake_benchmark(std::span<const std::array<Vec3f, 3>> triangles, float width) {
  BenchmarkBake bake;
  for (const auto& t : triangles)
    for (const Vec3f& v : t)
      if (v[1] > bake.height) bake.height = v[1];
  const std::size_t bytes = std::size_t{kBenchmarkBake} * kBenchmarkBake * 4;
  bake.normal.reserve(bytes);
  bake.depth.reserve(bytes);
  for (std::uint32_t r = 0; r < kBenchmarkBake; ++r)
    for (std::uint32_t c = 0; c < kBenchmarkBake; ++c) {
      // Samples at texel centres. With a width of 1.8, column 0 lies at (0.5 / 128 - 0.5) * 1.8,
      // about -0.893, and column 127 at +0.893.
      const float x = ((static_cast<float>(c) + 0.5f) / kBenchmarkBake - 0.5f) * width;
      const float z = ((static_cast<float>(r) + 0.5f) / kBenchmarkBake - 0.5f) * width;
      float best = 0.0f;
      Vec3f normal{0, 1, 0};
      for (const auto& [a, b, cc] : triangles) {
        const Vec3f e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
        // Twice the signed area of the triangle seen from above. Near zero means the triangle
        // stands on edge or is degenerate: it covers no texel, and dividing by det would blow up s
        // and t.
        const float det = e1[0] * e2[2] - e2[0] * e1[2];
        if (std::fabs(det) < 1e-8f) continue;
        // Solves for the point as a + s * e1 + t * e2 in the xz plane. It is inside when s and t
        // are not negative and their sum is at most 1. The same weights then interpolate the
        // height.
        const float s = ((x - a[0]) * e2[2] - (z - a[2]) * e2[0]) / det;
        const float t = ((z - a[2]) * e1[0] - (x - a[0]) * e1[2]) / det;
        if (!(s >= 0.0f && t >= 0.0f && s + t <= 1.0f)) continue;
        const float h = a[1] + s * e1[1] + t * e2[1];
        Vec3f n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A zero-length normal makes inv infinite and is replaced by a zero vector, which the n[1]
        // > 0 test below rejects.
        n = inv > 0.0f && std::isfinite(inv) ? Vec3f{n[0] * inv, n[1] * inv, n[2] * inv} : Vec3f{0, 0, 0};
        if (h > best && n[1] > 0.0f) {
          best = h;
          normal = n;
        }
      }
      // Stored as x, z, y because u runs along x and v along z, which leaves y as the axis out of
      // the surface. A flat texel becomes 128, 128, 255.
      bake.normal.insert(bake.normal.end(),
                         {texel((normal[0] * 0.5f + 0.5f) * 255.0f), texel((normal[2] * 0.5f + 0.5f) * 255.0f),
                          texel((normal[1] * 0.5f + 0.5f) * 255.0f), 255});
      // Depth counts downwards from the stones' top: the highest point gives 0, half height 128
      // and bare ground 255. With no height at all the whole map is 255, which also avoids
      // dividing by zero.
      const std::uint8_t d = texel((1.0f - (bake.height > 0.0f ? best / bake.height : 0.0f)) * 255.0f);
      bake.depth.insert(bake.depth.end(), {d, d, d, 255});
    }
  return bake;
}

// Each early return comes before the first asset is added or entity spawned, so a failed placement
// leaves no partial staging. New checks belong before the textures are made.
void run_material_benchmark(ecs::World& world, const TerrainReliefInputs& in) {
  auto log = module_logger(kModule);
  std::vector<WallContact> contacts = relief_contacts(in);
  if (contacts.empty()) {
    log->warn("material benchmark: no valid real doorway/wall contact");
    return;
  }
  sort_nearest_first(contacts, in.reference, [](const WallContact& c) { return Vec3f{c.x, c.y, c.z}; });
  const WallContact source = contacts.front();
  const bool chapel = in.level_type == 1;
  const float width = chapel ? 1.1f : 1.8f, spacing = chapel ? 1.25f : 2.05f;
  // Maps contact space to level space, with z pointing away from the wall and x along it. The
  // contact's own height is not added, so callers set y themselves.
  auto local = [&](float lx, float ly, float lz) {
    const Vec3f r = rotate_y(source.yaw, {lx, ly, lz});
    return Vec3f{source.x + r[0], r[1], source.z + r[2]};
  };
  float forward = 2.5f, offset = 0.0f;
  if (chapel) {
    bool found = false;
    // Tries the nearest distance first and, at each distance, the centred layout before shifts to
    // either side. All three panels have to fit at once. With o = 0.25 and a spacing of 1.25 the
    // centres tested are -1.0, 0.25 and 1.5.
    for (const float d : {1.6f, 1.9f, 2.2f}) {
      for (const float o : {0.0f, -0.25f, 0.25f, -0.5f, 0.5f}) {
        bool clear = true;
        for (const float k : {-1.0f, 0.0f, 1.0f}) {
          // The radius is slightly more than half the 1.1 panel width, so a panel's edges are
          // tested with a small margin.
          const Vec3f c = local(o + k * spacing, 0, d);
          clear = clear && is_clear_floor(in.analysis, c[0], c[2], 0.5555f);
        }
        if (clear) {
          forward = d;
          offset = o;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found) {
      log->warn("material benchmark: no complete three-panel floor footprint at chapel source");
      return;
    }
  }
  std::array<Vec3f, 3> centres{};
  for (int k = -1; k <= 1; ++k) {
    centres[static_cast<std::size_t>(k + 1)] = local(static_cast<float>(k) * spacing + offset, 0, forward);
    centres[static_cast<std::size_t>(k + 1)][1] = 0.035f;
  }
  const float far = chapel ? benchmark_far_distance() : 6.0f;
  Vec3f near_point = local(0, 0, 0.7f), far_point = local(0, 0, far);
  near_point[1] = far_point[1] = 0.04f;
  std::optional<Vec3f> outside, hero;
  if (chapel) {
    // The cards are 0.65 wide, so this radius is half a card plus a small margin. Both the near
    // and the far card are required; the outside card and the hero spot that follow are optional
    // and simply stay empty when no candidate fits.
    if (!is_clear_floor(in.analysis, near_point[0], near_point[2], 0.32825f) ||
        !is_clear_floor(in.analysis, far_point[0], far_point[2], 0.32825f)) {
      log->warn("material benchmark: chapel calibration swatch footprint is not clear floor (requested far={})", far);
      return;
    }
    for (const float d : {6.0f, 5.9f, 5.8f}) {
      Vec3f p = local(0, 0, d);
      if (is_clear_floor(in.analysis, p[0], p[2], 0.32825f)) {
        p[1] = 0.04f;
        outside = p;
        break;
      }
    }
    for (const auto& o :
         std::array<std::array<float, 2>, 4>{{{-2.5f, 0.4f}, {-3.5f, 1.3f}, {-3.5f, 2.0f}, {-2.5f, 0.8f}}}) {
      const Vec3f p = local(o[0], 0, o[1]);
      // Moves the spot to the centre of its grid cell, for example 7.3 to 7.5. With a radius of
      // 0.303 all nine probes then fall within that one cell.
      const Vec3f snapped{std::floor(p[0]) + 0.5f, 0.0f, std::floor(p[2]) + 0.5f};
      if (is_clear_floor(in.analysis, snapped[0], snapped[2], 0.303f)) {
        hero = snapped;
        break;
      }
    }
  }

  // The stones: four instances of the finer level, scaled to the panel and the model scale.
  std::vector<ReliefInstance> stones;
  // Footprints scale with the panel and heights with the model scale, each relative to the values
  // at which the factor is 1. A 1.1 wide panel gives fit of about 0.61, which moves the stone
  // centres from 0.4 to about 0.24.
  const float fit = width / 1.8f, lift = in.model_scale / 0.75f;
  for (const float z : {-0.4f, 0.4f})
    for (const float x : {-0.4f, 0.4f})
      stones.push_back({x * fit, 0, z * fit, 0.34f * fit, 0.024f * lift, 0.34f * fit, x * z * 0.37f});
  const ReliefTemplateLod& lod0 = in.templates.lods.at(0);
  std::vector<std::array<Vec3f, 3>> triangles;
  // Uses the same transform as build_relief_mesh does for panel III, so the baked maps and the
  // real geometry describe identical stones.
  for (const ReliefInstance& s : stones)
    for (const auto& t : lod0.triangles) triangles.push_back(transform_relief_triangle(t, lod0.positions, s));
  BenchmarkBake bake = bake_benchmark(triangles, width);
  const float height = bake.height;

  auto& images = world.resource_mut<engine::Assets<engine::Image>>();
  const auto normal_texture = make_benchmark_texture(images, std::move(bake.normal));
  const auto depth_texture = make_benchmark_texture(images, std::move(bake.depth));
  const engine::StandardMaterial base = relief_material(in.base_ground, 0);
  Spawner spawner{world, in, engine::Quat::from_rotation_y(source.yaw)};
  auto add_material = [&](engine::StandardMaterial m) {
    return world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(m));
  };
  for (std::size_t i = 0; i < 3; ++i) {
    engine::StandardMaterial m = base;
    if (i < 2) m.normal_map_texture = normal_texture;
    const auto material = add_material(std::move(m));
    engine::Mesh mesh;
    if (i < 2) {
      // The flat panels sit level with the stones' tops because parallax only sinks inwards from
      // the surface. Depth 1 then reaches the level where panel III has its ground.
      mesh = flat_panel_mesh(width, height);
    } else {
      mesh = build_relief_mesh(lod0, stones);
      const auto positions = *mesh.attribute_values<Vec3f>(engine::Mesh::ATTRIBUTE_POSITION);
      std::vector<std::array<float, 2>> uvs;
      uvs.reserve(positions.size());
      // Replaces the mesh's world-scale UVs with the flat panels' mapping so that the ground
      // texture lines up across all three. Tangents depend on the UVs and have to be rebuilt
      // afterwards.
      for (const Vec3f& p : positions) uvs.push_back({p[0] / width + 0.5f, p[2] / width + 0.5f});
      mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
      mesh = v2a_env_art::ensure_tangents(std::move(mesh));
    }
    const ecs::Entity panel = spawner.spawn(std::move(mesh), material, centres[i], kPanelNames[i]);
    // Dividing by the width turns the height into UV units, because one UV unit spans the panel. A
    // height of 0.036 on a 1.8 panel would give 0.02.
    if (i == 1) world.insert(panel, BenchmarkParallax{material, depth_texture, height / width});
    engine::StandardMaterial tally;
    tally.base_color = engine::Color::linear_rgba(0.45f, 0.45f, 0.45f, 1);
    tally.perceptual_roughness = 1.0f;
    tally.metallic = 0.0f;
    const auto tally_material = add_material(std::move(tally));
    // Panel i gets i + 1 bars, centred on the panel and just beyond its edge farthest from the
    // wall. For panel III the offsets are -0.075, 0 and 0.075.
    for (std::size_t m = 0; m <= i; ++m) {
      const Vec3f r = rotate_y(
          source.yaw, {(static_cast<float>(m) - static_cast<float>(i) / 2.0f) * 0.075f, 0.005f, width / 2.0f + 0.12f});
      spawner.spawn(box_mesh({0.0175f, 0.004f, 0.085f}), tally_material,
                    {centres[i][0] + r[0], centres[i][1] + r[1], centres[i][2] + r[2]}, kPanelNames[i]);
    }
    // The stone mesh does not bring a ground with it, so a flat square at the panel's base fills
    // the joints between the stones.
    if (i == 2)
      spawner.spawn(flat_panel_mesh(width, 0.0f), add_material(base), centres[i], "Applied geometry joint substrate");
  }
  // Fully rough, non-metallic and without reflectance, so the brightness of a card comes from
  // diffuse light on a linear 0.18 grey and not from highlights.
  engine::StandardMaterial card;
  card.base_color = engine::Color::linear_rgba(0.18f, 0.18f, 0.18f, 1);
  card.perceptual_roughness = 1.0f;
  card.metallic = 0.0f;
  card.reflectance = 0.0f;
  const auto card_material = add_material(std::move(card));
  const auto card_mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(flat_panel_mesh(0.65f, 0.0f));
  spawner.spawn(card_mesh, card_material, near_point, "GRAY NEAR");
  spawner.spawn(card_mesh, card_material, far_point, "GRAY FAR");
  if (outside) spawner.spawn(card_mesh, card_material, *outside, "GRAY OUTSIDE CUTOFF CONTROL (not ratio denominator)");

  const std::string panels =
      fmt::format("[{}, {}, {}]", vec_text(centres[0]), vec_text(centres[1]), vec_text(centres[2]));
  const std::string cards = fmt::format("[(GRAY NEAR, {}), (GRAY FAR, {})]", vec_text(near_point), vec_text(far_point));
  // The applied height is in level units, and dividing it by the model scale gives the depth in
  // metres. Optional spots that were not found print as "none".
  log->info(
      "MATERIAL_BENCHMARK: panels I normal/II POM/III geometry={}; neutral18pct={}; source_ground={}; yaw={}; "
      "applied_height_tiles={}; depth_metres={}; panel_width={}; calibration_far_tiles={}; outside18pct={}; "
      "hero_clear={}; calibration_policy={}; geometry comes from Blender source; POM raster only, RT panel II "
      "explicitly uses normal-only",
      panels, cards, vec_text({source.x, source.y, source.z}), source.yaw, height, height / in.model_scale, width, far,
      optional_text(outside), optional_text(hero),
      chapel ? "near0.7/far inside window range5.22/native composite lighting unchanged/outside control separate"
             : "near0.7/far6/native composite lighting unchanged");
}

void apply_benchmark_parallax(ecs::World& world) {
  const bool rt =
      ray_tracing_active(world.get_resource<raytrace::RtConfig>(), world.get_resource<raytrace::RtSupport>());
  std::vector<BenchmarkParallax> panels;
  // Copies the components out first, so that materials are changed only after the walk over the
  // world has ended.
  engine::render::detail::for_each<const BenchmarkParallax&>(world,
                                                             [&](const BenchmarkParallax& p) { panels.push_back(p); });
  if (panels.empty()) return;
  const auto* store = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  if (store) {
    for (const BenchmarkParallax& p : panels) {
      const engine::StandardMaterial* m = store->get(p.material);
      // Skips a missing material and one that is already in the wanted state: no depth map with
      // ray tracing on, this panel's depth map with it off. Repeated calls therefore write nothing
      // until the state flips.
      if (!m || (rt ? !m->depth_map.has_value() : m->depth_map == p.depth_map)) continue;
      engine::StandardMaterial* w = world.resource_mut<engine::Assets<engine::StandardMaterial>>().get_mut(p.material);
      if (rt) {
        w->depth_map.reset();
        w->parallax_depth_scale = 0.0f;
      } else {
        w->depth_map = p.depth_map;
        w->parallax_depth_scale = p.depth_scale;
      }
      w->max_parallax_layer_count = 8;
      // Looked up again because the store was just opened for writing through the world, and the
      // next panel reads through this pointer.
      store = world.get_resource<engine::Assets<engine::StandardMaterial>>();
    }
  }
  // The report starts as "off", so a run that begins without ray tracing logs nothing. The
  // sequence off, on, on, off logs twice, at the two changes.
  if (!world.get_resource<BenchmarkParallaxReport>()) world.insert_resource(BenchmarkParallaxReport{});
  if (world.get_resource<BenchmarkParallaxReport>()->ray_tracing != rt) {
    module_logger(kModule)->info(
        "MATERIAL_BENCHMARK: panelII verified_mesh_depth={} steps=8 RT_secondary_policy=normal_only", !rt);
    world.resource_mut<BenchmarkParallaxReport>().ray_tracing = rt;
  }
}

}  // namespace skarvendel_host::app::v2a_env::terrain

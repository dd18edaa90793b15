/*
 * Turns a level's analysis into relief entities under one parent: thin surface details (the
 * story), raised stones at wall contacts, and soot smears. relief_step gathers the inputs from a
 * request and build_terrain_relief finds the contacts once, then hands them to the story and the
 * raised ground. Geometry is built around a local origin, and the entity's transform carries it to
 * its place in the world. Jitter comes from hashes of fixed seeds, indices and contact positions,
 * so the same inputs give the same relief. The plugin installs relief_step as a resource and
 * schedules the systems that later adjust the spawned entities.
 */
#include "app/look/v2a_terrain/relief_scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string_view>

#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "app/look/v2a_terrain/ground_parallax.hpp"
#include "app/look/v2a_terrain/house_scan_services.hpp"
#include "app/look/v2a_terrain/material_benchmark.hpp"
#include "app/look/v2a_terrain/relief_lods.hpp"
#include "app/look/placement_order.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::terrain";
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;

using v2a_env_art::LevelAnalysis;
using Vec3f = std::array<float, 3>;

// Indexed by the same kind number as Story::kinds, so both must keep the same order.
constexpr std::array<std::string_view, 4> kStoryNames = {"dry wagon wheel impressions", "matte doorway leaf litter",
                                                         "textured shallow forge wet-soil puddles",
                                                         "damp masonry base seams"};

Vec3f add(Vec3f a, Vec3f b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f scaled(Vec3f a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Saturating float to a signed 32-bit integer; NaN gives 0.
std::int32_t saturating_int(float v) {
  // NaN has to be caught first: it fails both range tests below, and casting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}
std::uint32_t as_bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The shortest rotation taking +Y onto the unit direction d.
engine::Quat rotation_from_up(Vec3f d) {
  const float dot = d[1];
  // For a direction pointing straight down the cross product and 1 + cos both vanish, leaving
  // nothing to normalize. A half turn about X takes +Y to -Y instead.
  if (dot < -0.999999f) return engine::Quat::from_axis_angle({1, 0, 0}, kPi);
  // +Y x d = (d.z, 0, -d.x); the half-way quaternion (axis, 1 + cos).
  return engine::Quat{d[2], 0.0f, -d[0], 1.0f + dot}.normalize();
}

Vec3f rotate_by(const engine::Quat& q, Vec3f v) {
  const engine::Vec3 r = q.rotate({v[0], v[1], v[2]});
  return {r.x, r.y, r.z};
}

// Takes the first match in the analysis order; further places of the same model are ignored. The
// pointer refers into analysis.places.
const Place* first_place(const LevelAnalysis& analysis, std::string_view model) {
  for (const Place& p : analysis.places)
    if (p.model == model) return &p;
  return nullptr;
}

float radians(float degrees) { return degrees * kPi / 180.0f; }

// The entity starts on its near mesh, so callers pass a lod with showing_far false. lod.near is
// read by the spawn before lod is moved into the component.
ecs::Entity spawn_relief(ecs::World& world, const TerrainReliefInputs& in, ReliefLod lod,
                         const engine::Handle<engine::StandardMaterial>& material, engine::Transform transform,
                         std::string name) {
  const ecs::Entity e = world.spawn(v2a_env_art::V2aEnvEntity{}, engine::Mesh3d{lod.near},
                                    engine::MeshMaterial3d<engine::StandardMaterial>{material}, std::move(transform),
                                    engine::Visibility::Inherited, engine::Name(std::move(name)));
  world.insert(e, engine::ChildOf{in.parent}, std::move(lod));
  return e;
}

// The story buffers, relative to the centre.
struct Story {
  // 0 wheel ruts, 1 leaf litter, 2 puddles, 3 wall seams; each kind becomes at most one mesh and
  // one entity.
  std::array<ReliefBuffers, 4> kinds;
  float cx = 0, cz = 0;
  // Stores positions relative to (cx, cz), which build_story adds back through the entity
  // transform. The centre must be set before the first patch, or patches would end up displaced.
  void patch(std::size_t kind, Vec3f at, float a, float b, float yaw, std::uint32_t n, std::uint32_t seed) {
    push_relief_patch(kinds[kind], {at[0] - cx, at[1], at[2] - cz}, a, b, yaw, n, seed);
  }
};

// Lays two parallel tracks of three short patches each beyond the wagon's low-x end.
void wagon_ruts(Story& story, const TerrainReliefInputs& in) {
  const Place* wagon = first_place(in.analysis, "wagon");
  if (!wagon) return;
  const auto model = in.models.find("wagon");
  if (model == in.models.end()) return;
  const float s = in.model_scale * wagon->scale, w = radians(wagon->yaw);
  const auto& lo = model->second.bounds_min;
  const auto& hi = model->second.bounds_max;
  for (const float side : {-1.0f, 1.0f}) {
    // The sideways offset is 0.28 of the scaled depth: with a depth of 2 the tracks lie 0.56 to
    // either side of the wagon's origin. The 0.72 gap is in world units and does not grow with the
    // scale.
    Vec3f p = add({wagon->at[0], 0.0f, wagon->at[1]},
                  rotate_y(w, {lo[0] * s - 0.72f, 0.0f, (hi[2] - lo[2]) * side * s * 0.28f}));
    p[1] += 0.015f;
    // One test covers the whole track: the outer patch centres are 0.48 away and reach 0.3
    // further, so 0.78 lies inside the 0.95 radius.
    if (!is_clear_floor(in.analysis, p[0], p[2], 0.95f)) continue;
    for (std::uint32_t k = 0; k < 3; ++k) {
      const float t = static_cast<float>(k) - 1.0f;
      story.patch(0, add(p, scaled(rotate_y(w, {1, 0, 0}), t * 0.48f)), 0.3f, 0.045f, w, 4, 13 + k);
    }
  }
}

// Scatters up to five leaves beside the first cottage's door. Without a root, a lookup or a
// doorway record there is no litter, as no door position is guessed here.
void doorway_litter(Story& story, const TerrainReliefInputs& in) {
  const Place* cottage = first_place(in.analysis, "cottage2");
  if (!cottage || !in.root || !in.doorway_of) return;
  const auto model = in.models.find("cottage2");
  if (model == in.models.end()) return;
  const std::optional<ModelDoorway> door = in.doorway_of(*in.root / model->second.glb, model->second);
  if (!door) return;
  const float s = in.model_scale * cottage->scale, w = radians(cottage->yaw);
  const Vec3f r = rotate_y(w, {door->direction[0], door->direction[1], door->direction[2]});
  // Horizontal direction along the wall, at right angles to the outward r: r = (0, 0, 1) gives e =
  // (1, 0, 0).
  const Vec3f e = {r[2], 0.0f, -r[0]};
  // direction[3] is the door's half width. At scale 1 a half width of 0.6 gives 0.45 + 0.3 = 0.75,
  // which puts the litter's centre 0.15 past the door's edge.
  const float c_off = s * door->direction[3] * 0.75f + 0.3f;
  Vec3f litter = add(add(add({cottage->at[0], 0.0f, cottage->at[1]},
                             rotate_y(w, {door->position[0] * s, 0.0f, door->position[2] * s})),
                         scaled(r, 0.4f)),
                     scaled(e, c_off));
  // Replaces the summed height, so the litter starts 0.018 above y = 0 and follows any vertical
  // part of the outward direction.
  litter[1] = 0.018f + 0.4f * r[1];
  for (std::uint32_t m = 0; m < 5; ++m) {
    const std::uint32_t h = relief_mix((m * 0x8DA6B343u) ^ 0x3893F87Fu);
    // a spreads a leaf 0 to 0.42 outwards, and b spreads it -0.22 to 0.212 along the wall.
    const float a = static_cast<float>((h >> 8) % 31u) * 0.014f;
    const float b = static_cast<float>(h % 37u) * 0.012f - 0.22f;
    Vec3f point = add(add(litter, scaled(r, a)), scaled(e, b));
    point[1] = litter[1] + a * r[1];
    if (!is_clear_floor(in.analysis, point[0], point[2], 0.1f)) continue;
    // Three vertices make each leaf a single triangle; 0.01745 turns whole degrees into radians.
    story.patch(1, point, 0.05f, 0.095f, static_cast<float>(h % 360u) * 0.01745f, 3, h);
  }
}

void forge_puddles(Story& story, const TerrainReliefInputs& in) {
  // Puddles borrow the dirt material, so they are left out unless it has both a colour and a
  // normal texture.
  if (!in.dirt || !in.dirt->base_color_texture || !in.dirt->normal_map_texture) return;
  const Place* forge = first_place(in.analysis, "forge");
  if (!forge) return;
  const float s = in.model_scale * forge->scale, w = radians(forge->yaw);
  Vec3f a = add({forge->at[0], 0.0f, forge->at[1]}, rotate_y(w, {1.2f * s, 0.0f, 1.25f * s}));
  a[1] += 0.009f;
  constexpr std::array<std::array<float, 2>, 2> kSizes = {{{0.22f, 0.075f}, {0.16f, 0.055f}}};
  for (std::uint32_t j = 0; j < 2; ++j) {
    const float fj = static_cast<float>(j);
    const Vec3f p = add(a, rotate_y(w, {0.4f * fj, 0.0f, 0.035f * fj}));
    const auto [ha, hb] = kSizes[j];
    // The radius is the half diagonal of the ellipse's bounding box, about 0.232 for the first
    // puddle, so the test holds for any yaw.
    if (!is_clear_floor(in.analysis, p[0], p[2], std::sqrt(ha * ha + hb * hb))) continue;
    story.patch(2, p, ha, hb, w + 0.25f, 5, 71 + j);
  }
}

// Puts a thin seven-sided plate on the wall at either side of a contact, with the normal facing
// away from the wall.
void wall_seams(Story& story, const TerrainReliefInputs& in, const std::vector<WallContact>& contacts) {
  const std::size_t limit = in.level_type == 0 ? 1 : 2;
  std::uint32_t k = 0;
  for (const WallContact& c : contacts) {
    if (k >= limit) break;
    const float dx = c.x - story.cx, dz = c.z - story.cz;
    // Contacts 14 units or more from the story centre are passed over without using up the limit.
    // The negated comparison rejects a NaN distance too.
    if (!(dx * dx + c.y * c.y + dz * dz < 196.0f)) continue;
    const Vec3f d = rotate_y(c.yaw, {0, 0, 1});
    const Vec3f e = {d[2], 0.0f, -d[0]};
    const std::uint32_t base = 0x272FB51Du + k * 0x8DA6B343u;
    // The contact uses its slot here, even if both of its sides then fail the floor test. Both
    // sides share base, so their outlines have the same jitter.
    ++k;
    const engine::Quat to_wall = rotation_from_up(d);
    for (const float side : {-1.0f, 1.0f}) {
      Vec3f p0 = add(add({c.x, c.y, c.z}, scaled(d, -0.1f)), scaled(e, 0.94f * side));
      p0[1] = 0.16f - 0.1f * d[1];
      // The seam centre lies 0.1 behind the contact, so the floor is tested in front of it. The
      // circle's centre is 0.25 out from the contact with radius 0.25, so it just reaches back to
      // the contact point.
      if (!is_clear_floor(in.analysis, p0[0] + 0.35f * d[0], p0[2] + 0.35f * d[2], 0.25f)) continue;
      ReliefBuffers& b = story.kinds[3];
      const auto first = static_cast<std::uint32_t>(b.positions.size());
      for (std::uint32_t i = 0; i < 7; ++i) {
        const float theta = 2.0f * kPi * static_cast<float>(i) / 7.0f;
        // Scales each corner by 0.82 to 1.00, so the outline is uneven but never exceeds the
        // nominal size.
        const float jitter = static_cast<float>(relief_mix((i * 0xD8163841u) ^ base) % 19u) * 0.01f + 0.82f;
        const Vec3f v =
            add(p0, rotate_by(to_wall, {0.4f * jitter * std::cos(theta), 0.0f, 0.13f * jitter * std::sin(theta)}));
        const Vec3f stored = {v[0] - story.cx, v[1], v[2] - story.cz};
        b.positions.push_back(stored);
        b.normals.push_back(d);
        // A mostly upward normal takes its texture coordinates from x and z. Otherwise u runs
        // along the wall and v follows the height, at the same 0.55 density as the flat patches.
        if (d[1] > 0.5f)
          b.uvs.push_back({stored[0] * 0.55f, stored[2] * 0.55f});
        else
          b.uvs.push_back({(stored[0] * d[2] - stored[2] * d[0]) * 0.55f, -stored[1] * 0.55f});
      }
      for (std::uint32_t t = 1; t <= 5; ++t) {
        // Growing theta turns from +X to +Z, whose cross product is -Y. Swapping the last two
        // corners makes the faces point along d, like the stored normals.
        b.indices.push_back(first);
        b.indices.push_back(first + t + 1);
        b.indices.push_back(first + t);
      }
    }
  }
}

// Builds one entity per non-empty kind and returns the triangle total. A town without a forge, or
// another level without contacts, has no centre and gets no story at all, ruts and litter
// included.
std::uint64_t build_story(ecs::World& world, const TerrainReliefInputs& in, const std::vector<WallContact>& contacts) {
  Story story;
  if (in.level_type == 0) {
    const Place* forge = first_place(in.analysis, "forge");
    if (!forge) return 0;
    story.cx = forge->at[0];
    story.cz = forge->at[1];
    wagon_ruts(story, in);
    doorway_litter(story, in);
    forge_puddles(story, in);
  } else {
    if (contacts.empty()) return 0;
    story.cx = contacts[0].x;
    story.cz = contacts[0].z;
  }
  // Runs after the centre is chosen, since it measures distances to the centre and stores
  // positions relative to it.
  wall_seams(story, in, contacts);

  std::uint64_t total = 0;
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  for (std::size_t kind = 0; kind < story.kinds.size(); ++kind) {
    ReliefBuffers& b = story.kinds[kind];
    if (b.indices.size() < 3) continue;
    total += b.indices.size() / 3;
    const engine::StandardMaterial& tmpl = kind == 2 && in.dirt ? *in.dirt : in.base_ground;
    engine::StandardMaterial m = relief_material(tmpl, 0);
    // Ruts and litter drop the ground's textures and show a plain, fully rough colour.
    if (kind <= 1) {
      m.base_color_texture.reset();
      m.normal_map_texture.reset();
      m.metallic_roughness_texture.reset();
      m.occlusion_texture.reset();
      m.base_color =
          kind == 0 ? engine::Color::srgba(0.23f, 0.19f, 0.14f, 1) : engine::Color::srgba(0.23f, 0.14f, 0.055f, 1);
      m.perceptual_roughness = 1.0f;
      m.reflectance = kind == 0 ? 0.1f : 0.08f;
    } else if (kind == 2) {
      const float repeat = in.dirt ? std::max(in.dirt_repeat, 0.05f) : 1.0f;
      // Replaces the patch coordinates with world position over repeat, so the texture runs on
      // across separate puddles: centre 10, local x 1 and repeat 2 give u = 5.5. It must precede
      // relief_buffers_mesh, which copies the coordinates and derives tangents. The 0.05 minimum
      // keeps a zero repeat from dividing by zero.
      for (std::size_t i = 0; i < b.positions.size(); ++i)
        b.uvs[i] = {(b.positions[i][0] + story.cx) / repeat, (b.positions[i][2] + story.cz) / repeat};
      m.metallic_roughness_texture.reset();
      const engine::Color c = tmpl.base_color;
      m.base_color = engine::Color::linear_rgba(c.r * 0.58f, c.g * 0.6f, c.b * 0.62f, 1.0f);
      m.perceptual_roughness = 0.3f;
      m.reflectance = 0.35f;
    } else {
      m.base_color = engine::Color::srgba(0.43f, 0.40f, 0.35f, 1);
      m.perceptual_roughness = 0.68f;
    }
    engine::Mesh mesh = relief_buffers_mesh(b);
    const std::uint32_t triangles = triangle_count(mesh);
    const auto handle = meshes.add(std::move(mesh));
    // Both levels of detail use the same mesh, so a distance swap changes nothing visible; -1
    // keeps the story out of the patch count.
    spawn_relief(world, in, ReliefLod{handle, handle, triangles, triangles, -1, false}, materials.add(std::move(m)),
                 engine::Transform::from_xyz(story.cx, 0.0f, story.cz),
                 fmt::format("V2A bounded {}", kStoryNames[kind]));
  }
  module_logger(kModule)->info(
      "V2A surface story: {} triangles, at most 4 shared material instances; opaque dielectric PBR/RT geometry", total);
  return total;
}

// A stone of a raised-ground patch, in the contact's frame.
struct Stone {
  // radius is the floor clearance raised_ground demands around the stone, and surface picks its
  // material: 0 ground-coloured, 1 pale, 2 dark red.
  ReliefInstance instance;
  float radius = 0;
  std::uint8_t surface = 0;
};

// Lays out candidate stones in eight rows of six going out from the wall, thins them with noise,
// then adds fixed border stones. Only c.x feeds the noise, so contacts with equal x and equal
// flags get the same layout.
std::vector<Stone> patch_stones(const WallContact& c, bool first_cathedral, bool town) {
  std::vector<Stone> stones;
  const float fx = std::floor(c.x);
  const std::int32_t x7 = saturating_int(c.x * 7.0f);
  // Hash terms of the two whole-number columns around c.x. Unsigned arithmetic wraps, so adding
  // the factor once equals multiplying the next column's number, also for negative x.
  const std::uint32_t x0 = as_bits(saturating_int(fx)) * 0xD8163841u, x1 = x0 + 0xD8163841u;
  const float tx = relief_smoothstep(c.x - fx);
  auto corner = [](std::uint32_t q, std::uint32_t x) {
    return static_cast<float>(relief_mix(q ^ x) & 0xFFFFu) / 65535.0f;
  };
  for (std::int32_t r = 0; r < 8; ++r) {
    const float dpt = static_cast<float>(r) * 0.36f + 0.25f;
    const float v = dpt * 2.1f, fv = std::floor(v);
    const std::uint32_t q0 = as_bits(saturating_int(fv)) * 0x8DA6B343u, q1 = q0 + 0x8DA6B343u;
    const float ty = relief_smoothstep(v - fv);
    // Blends the four surrounding corner values, first by depth and then by x, so the patch
    // outline varies smoothly. The wobble stays within 0.175 either way.
    const float a = corner(q0, x0) + (corner(q1, x0) - corner(q0, x0)) * ty;
    const float b = corner(q0, x1) + (corner(q1, x1) - corner(q0, x1)) * ty;
    const float wobble = (a + (b - a) * tx - 0.5f) * 0.35f;
    // Full density holds up to depth 1.65 and then fades. The last row, at 0.25 + 7 * 0.36 = 2.77,
    // has fall 0.77 and keeps a density of about 0.13.
    const float fall = std::clamp((dpt - 1.65f) / 1.45f, 0.0f, 1.0f);
    const float sink = relief_smoothstep(std::clamp((dpt - 0.4f) / 2.6f, 0.0f, 1.0f));
    const float density = 1.0f - relief_smoothstep(fall);
    // Before the wobble, the half width shrinks from 1.1 near the wall to about 0.69 in the last
    // row.
    const float half_width = 1.1f - 0.42f * sink + wobble;
    const float drop = -0.038f * sink;
    const std::uint32_t row_seed = as_bits(r + x7) * 0xD8163841u;
    const float row_offset = r % 2 == 0 ? 0.07f : -0.05f;
    const bool path = first_cathedral && r >= 2;
    const float wave = std::sin(dpt * 1.7f) * 0.2f;
    for (std::uint32_t m = 0; m < 6; ++m) {
      const std::uint32_t h = relief_mix((m * 0x8DA6B343u + 0x0BE24E97u) ^ row_seed);
      // Columns run from -0.9 to 0.9 before the row offset, which shifts neighbouring rows by 0.12
      // against each other so that stones do not line up.
      const float u = (static_cast<float>(m) - 2.5f) * 0.36f + row_offset;
      // 1 at 0.4 or more inside the outline, falling to 0 at its border and beyond.
      const float edge = std::clamp((half_width - std::fabs(u)) / 0.4f, 0.0f, 1.0f);
      // The remainder acts as a percentage: a product of 0.5 keeps roughly half of the candidates.
      // At 0 a remainder of 0 still passes, so a rare stone can lie outside the outline. From the
      // third row on, two of 17 remainders are dropped as well.
      if (static_cast<float>(h % 100u) * 0.01f > density * edge || (r >= 2 && h % 17u < 2u)) continue;
      Stone s;
      // One hash supplies the jitter, sizes and yaw through different remainders and shifts.
      // Position moves by at most 0.084 sideways and 0.066 in depth; stones near the outline sit
      // up to 0.025 lower.
      s.instance = {u + static_cast<float>(h % 29u) * 0.006f - 0.084f,
                    drop - (1.0f - edge) * 0.025f,
                    dpt + static_cast<float>((h >> 5) % 23u) * 0.006f - 0.066f,
                    static_cast<float>(h % 11u) * 0.006f + 0.105f,
                    static_cast<float>((h >> 8) % 7u) * 0.006f + 0.04f,
                    static_cast<float>((h >> 16) % 9u) * 0.006f + 0.115f,
                    static_cast<float>((h >> 12) % 51u) * 0.019f - 0.46f};
      s.surface = r >= 3 && u > 0.35f && h % 5u < 2u ? 1 : 0;
      // A band 0.54 wide winds along a sine curve. This comes after the pale choice, so the path
      // wins where both apply.
      if (path && std::fabs(u - wave) < 0.27f) s.surface = 2;
      // The larger horizontal scale times the square root of 2 covers the corners of a footprint
      // of plus and minus sx by sz at any yaw.
      s.radius = std::max(s.instance.sx, s.instance.sz) * kSqrt2;
      stones.push_back(s);
    }
  }
  // These fixed stones skip the noise, ten in a town and eight elsewhere, but must still pass the
  // floor test in raised_ground.
  for (const float side : {-1.0f, 1.0f}) {
    if (town) stones.push_back({{0.38f * side, 0, 0.035f, 0.36f, 0.085f, 0.16f, 0.025f * side}, 0.36f * kSqrt2, 0});
    stones.push_back({{1.03f * side, 0, -0.04f, 0.2f, 0.1f, 0.16f, 0.14f * side}, 0.2f * kSqrt2, 1});
    for (int k = 0; k < 3; ++k) {
      const float fk = static_cast<float>(k);
      const float sx = 0.07f + 0.015f * fk;
      stones.push_back({{(1.09f + 0.06f * fk) * side, 0, 0.63f + 0.62f * fk, sx, 0.04f, 0.09f, side * fk},
                        std::max(sx, 0.09f) * kSqrt2,
                        0});
    }
  }
  return stones;
}

// Groups each contact's surviving stones by surface and spawns one entity per non-empty group, so
// a patch has at most three entities sharing one patch index.
void raised_ground(ecs::World& world, const TerrainReliefInputs& in, const std::vector<WallContact>& contacts,
                   ReliefCounts& counts) {
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  std::array<engine::Handle<engine::StandardMaterial>, 3> surface_materials;
  for (std::uint8_t j = 0; j < 3; ++j) surface_materials[j] = materials.add(relief_material(in.base_ground, j));
  const ReliefTemplateLod& lod0 = in.templates.lods.at(0);
  // A template with a single level of detail serves as both near and far; at(0) throws if there is
  // none.
  const ReliefTemplateLod& lod1 = in.templates.lods.size() > 1 ? in.templates.lods[1] : lod0;
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    const WallContact& c = contacts[i];
    std::array<std::vector<ReliefInstance>, 3> surfaces;
    for (const Stone& s : patch_stones(c, i == 0 && in.level_type == 1, in.level_type == 0)) {
      // The world position serves only the floor test. The stone keeps its contact-frame position,
      // because the entity's transform below applies the same yaw and offset; baking it in here
      // would move the stone twice.
      const Vec3f at = add({c.x, c.y, c.z}, rotate_y(c.yaw, {s.instance.x, s.instance.y, s.instance.z}));
      if (!is_clear_floor(in.analysis, at[0], at[2], s.radius)) continue;
      surfaces[s.surface].push_back(s.instance);
    }
    auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
    for (std::size_t j = 0; j < surfaces.size(); ++j) {
      if (surfaces[j].empty()) continue;
      engine::Mesh near = build_relief_mesh(lod0, surfaces[j]);
      engine::Mesh far = build_relief_mesh(lod1, surfaces[j]);
      const std::uint32_t near_triangles = triangle_count(near), far_triangles = triangle_count(far);
      counts.near_triangles += near_triangles;
      ReliefLod lod{meshes.add(std::move(near)),
                    meshes.add(std::move(far)),
                    near_triangles,
                    far_triangles,
                    static_cast<std::int64_t>(i),
                    false};
      engine::Transform t =
          engine::Transform::from_xyz(c.x, c.y, c.z).with_rotation(engine::Quat::from_rotation_y(c.yaw));
      const ecs::Entity e = spawn_relief(world, in, std::move(lod), surface_materials[j], t,
                                         fmt::format("V2A raised ground patch {} surface {}", i, j));
      // The same fixed box serves each surface whatever stones survived, so changes to the reach
      // of patch_stones must be matched here.
      world.insert(e, engine::Aabb{{0.0f, 0.035f, 1.45f}, {1.7f, 0.125f, 1.75f}});
    }
  }
  counts.patches = contacts.size();
}

void soot(ecs::World& world, const TerrainReliefInputs& in, ReliefCounts& counts) {
  std::vector<SootSource> sources =
      in.level_type == 1 ? in.cathedral_soot : forge_soot_sources(in.analysis, in.models, in.model_scale);
  // Sorting comes before the cut, so the six sources nearest to the reference are the ones kept.
  sort_nearest_first(sources, in.reference, [](const SootSource& s) {
    return Vec3f{s.position.x, s.position.y, s.position.z};
  });
  if (sources.size() > 6) sources.resize(6);
  engine::StandardMaterial m = relief_material(in.base_ground, 0);
  m.base_color = engine::Color::srgba(0.075f, 0.067f, 0.059f, 1);
  m.perceptual_roughness = 1.0f;
  m.reflectance = 0.06f;
  const auto material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(m));
  const ReliefTemplateLod& lod0 = in.templates.lods.at(0);
  const ReliefTemplateLod& lod1 = in.templates.lods.size() > 1 ? in.templates.lods[1] : lod0;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const SootSource& s = sources[k];
    // Flattened along local +Y, the axis rotation_from_up turns onto the source's normal, so the
    // smear lies against its surface.
    const ReliefInstance smear{0, 0, 0, 0.2f, 0.002f, s.length, 0.04f};
    engine::Mesh near = build_relief_mesh(lod0, std::span(&smear, 1));
    engine::Mesh far = build_relief_mesh(lod1, std::span(&smear, 1));
    const std::uint32_t near_triangles = triangle_count(near), far_triangles = triangle_count(far);
    auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
    ReliefLod lod{meshes.add(std::move(near)), meshes.add(std::move(far)), near_triangles, far_triangles, -1, false};
    const engine::Transform t = engine::Transform::from_translation(s.position)
                                    .with_rotation(rotation_from_up({s.normal.x, s.normal.y, s.normal.z}));
    const ecs::Entity e =
        spawn_relief(world, in, std::move(lod), material, t, fmt::format("V2A source-bound opaque soot {}", k));
    world.insert(e, engine::Aabb{{0.0f, 0.0f, 0.0f}, {0.23f, 0.01f, 0.47f}});
    // Wall soot fades with the wall it sits on.
    if (std::fabs(s.normal.y) < 0.5f) world.insert(e, FadeArchitecture{0});
  }
  counts.soot = sources.size();
}

}  // namespace

// Only the exact value 0 turns the relief off; an unset variable or other text leaves it on.
bool relief_enabled() {
  const char* v = std::getenv("SK_V2A_RELIEF");
  return !(v && std::string_view(v) == "0");
}

// Gives each forge one flat smear, unlike the story, which uses only the first. The offset scales
// and turns with the forge, while the height and length stay fixed.
std::vector<SootSource> forge_soot_sources(const LevelAnalysis& analysis, const std::map<std::string, EnvModel>&,
                                           float model_scale) {
  std::vector<SootSource> out;
  for (const Place& p : analysis.places) {
    if (p.model != "forge") continue;
    const float s = model_scale * p.scale;
    const Vec3f at = add({p.at[0], 0.0f, p.at[1]}, rotate_y(radians(p.yaw), {-1.63f * s, 0.0f, -1.11f * s}));
    out.push_back({{at[0], 0.007f, at[2]}, {0.0f, 1.0f, 0.0f}, 0.43f});
  }
  return out;
}

std::vector<WallContact> relief_contacts(const TerrainReliefInputs& in) {
  ContactInputs contact_inputs{in.root, in.level_type, in.analysis,  in.models, in.model_scale, in.reference, {},
                               {},      in.doorway_of, in.anchors_of};
  // contact_inputs only views these vectors, so they must live until find_wall_contacts returns.
  // In levels other than type 1 both views stay empty.
  std::vector<LevelDoorway> doorways;
  std::vector<WallRun> runs;
  if (in.level_type == 1) {
    runs = level_wall_runs(in.captured, in.analysis);
    doorways = level_doorways(in.captured, in.analysis);
    contact_inputs.doorways = doorways;
    contact_inputs.wall_runs = runs;
  }
  return find_wall_contacts(contact_inputs);
}

ReliefCounts build_terrain_relief(ecs::World& world, const TerrainReliefInputs& in) {
  ReliefCounts counts;
  // Comes before the switch is read, so a requested benchmark runs even with the relief turned
  // off.
  if (material_benchmark_requested()) run_material_benchmark(world, in);
  if (!relief_enabled()) return counts;
  // Tells a level that was processed but got no relief apart from one skipped by the switch.
  counts.built = true;
  const std::vector<WallContact> contacts = relief_contacts(in);
  counts.story_triangles = build_story(world, in, contacts);
  raised_ground(world, in, contacts, counts);
  soot(world, in, counts);
  module_logger(kModule)->info(
      "V2A raised ground: {} bounded patches, {} near triangles, real raster/RT geometry (SK_V2A_RELIEF=0 for "
      "comparison)",
      counts.patches, counts.near_triangles);
  return counts;
}

std::optional<ModelDoorway> measured_doorway(const std::filesystem::path& file, const EnvModel& model) {
  const auto opening = v2a_env_art::prefetch_cached_keyed(file, model, load_model_doorway);
  if (!opening) return std::nullopt;
  const auto& n = opening->normal;
  // The record wants a half width: an opening 1.2 wide is stored as 0.6.
  return ModelDoorway{opening->threshold, {n[0], n[1], n[2], opening->width * 0.5f}};
}

std::optional<std::vector<ModelAnchor>> body_anchors(const std::filesystem::path& file) {
  const auto anchors = v2a_env_art::prefetch_cached_list(file, load_model_anchors);
  // No cached list gives nullopt, whereas an empty list stays an empty list; the height of each
  // anchor is dropped.
  if (!anchors) return std::nullopt;
  std::vector<ModelAnchor> out;
  for (const v2a_env::LocalLightAnchor& a : *anchors)
    out.push_back({static_cast<std::uint8_t>(a.kind), a.at[0], a.at[2]});
  return out;
}

// Needs the EnvTextures resource, which holds the relief template. Cathedral soot is worked out
// only for level type 1, since soot() finds the forge sources itself for other types.
ReliefCounts relief_step(ecs::World& world, const v2a_env_art::ReliefRequest& r) {
  const ReliefTemplate& templates = relief_templates(world.resource_mut<v2a_env_art::EnvTextures>().relief_template);
  const TerrainReliefInputs in{r.parent,
                               r.root,
                               r.captured.level_type,
                               r.analysis,
                               r.captured,
                               r.contract.models,
                               r.contract.scale,
                               r.reference,
                               templates,
                               r.base_ground,
                               r.dirt,
                               r.dirt_repeat,
                               r.captured.level_type == 1 ? v2a_env_art::cathedral_soot_sources(r.captured, r.analysis)
                                                          : std::vector<SootSource>{},
                               measured_doorway,
                               body_anchors};
  return build_terrain_relief(world, in);
}

void TerrainReliefPlugin::build(engine::App& app) {
  // Must exist before relief_step runs, as that asks for it without checking.
  app.init_resource<v2a_env_art::EnvTextures>();
  app.world().insert_resource(
      v2a_env_art::ReliefStep{[](ecs::World& world, const v2a_env_art::ReliefRequest& r) { relief_step(world, r); }});
  // All four systems added here run after EnvSet::Apply and the ray-tracing set, so keep both
  // constraints when adding another.
  app.add_systems(engine::Update,
                  ecs::system(&apply_ground_parallax, "skarvendel_host::app::v2a_env::terrain::apply_ground_parallax")
                      .after(v2a_env_art::EnvSet::Apply)
                      .after<raytrace::RtSystems>());
  // Lets readers find zeroed numbers before the first update_relief_lods run.
  app.init_resource<ReliefSceneStats>();
  app.add_systems(engine::Update,
                  ecs::system(&update_relief_lods, "skarvendel_host::app::v2a_env::terrain::update_relief_lods")
                      .after(v2a_env_art::EnvSet::Apply)
                      .after<raytrace::RtSystems>());
  app.add_systems(engine::Update, ecs::system(&sync_terrain_rt_proxies,
                                              "skarvendel_host::app::v2a_env::terrain::sync_terrain_rt_proxies")
                                      .after(v2a_env_art::EnvSet::Apply)
                                      .after<raytrace::RtSystems>());
  app.add_systems(engine::Update, ecs::system(&apply_benchmark_parallax,
                                              "skarvendel_host::app::v2a_env::terrain::apply_benchmark_parallax")
                                      .after(v2a_env_art::EnvSet::Apply)
                                      .after<raytrace::RtSystems>());
}

}  // namespace skarvendel_host::app::v2a_env::terrain

/*
 * Shapes the environment details as lists of oriented boxes, turns each list into a single mesh,
 * and files meshes and materials in the engine's stores. The box-list functions are pure layout:
 * fixed numbers, or hashes of lattice and row positions, so nothing here depends on earlier calls.
 * `build_box_mesh` turns such lists into triangles; the lancet pane is the one shape written out
 * vertex by vertex. `build_environment_detail_assets` ties it together and returns a record
 * holding just the handles. Several meshes are modelled in one shared local frame, so moving one
 * part means moving its partner too.
 */
#include "app/look/v2a_env_art/detail_assets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "app/look/v2a_env_art/box_services.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

using engine::Vec3;

// The size is the full extent on each axis, and the angle is in radians; `build_box_mesh` applies
// it about Z, tilting the box in the x-y plane.
BoxEntry box(Vec3 centre, Vec3 size, float angle = 0.0f) { return {centre, size, angle}; }

// Two boxes mirrored across x = 0, the one at -x first.
void mirrored(std::vector<BoxEntry>& out, Vec3 centre, Vec3 size) {
  // Both boxes get the same size and no angle, so a tilted pair has to be pushed by hand with
  // opposite angles, as the lancet frame's gable is.
  out.push_back(box({-centre.x, centre.y, centre.z}, size));
  out.push_back(box(centre, size));
}

// Filled by position in the braces below, so reordering or inserting a field silently shifts every
// look's numbers. Trailing fields may be left out: the stone look stops at roughness 0.91 and
// stays non-metallic and one-sided.
struct MaterialLook {
  std::array<float, 3> base;                     // sRGB
  std::optional<std::array<float, 3>> emissive;  // linear
  float roughness, metallic = 0.0f;
  bool two_sided = false;
};

engine::StandardMaterial material_of(const MaterialLook& look) {
  engine::StandardMaterial m;
  m.base_color = engine::Color::srgb(look.base[0], look.base[1], look.base[2]);
  // Without an emissive colour the engine's default stays. The values are linear and may exceed 1,
  // as the flames' do, while the base colour goes through the sRGB constructor.
  if (look.emissive)
    m.emissive = engine::Color::linear_rgba((*look.emissive)[0], (*look.emissive)[1], (*look.emissive)[2]);
  m.perceptual_roughness = look.roughness;
  m.metallic = look.metallic;
  if (look.two_sided) {
    // Both settings serve a pane seen from either side: the empty cull mode keeps its back faces
    // drawn, and `double_sided` concerns how those faces are lit.
    m.double_sided = true;
    m.cull_mode = std::nullopt;
  }
  return m;
}

}  // namespace

// Corners are not shared between faces, because each face needs its own normal and texture
// coordinates. That gives 6 x 4 = 24 vertices and 6 x 6 = 36 indices per box, which the
// reservations match exactly.
engine::Mesh build_box_mesh(std::span<const BoxEntry> boxes) {
  std::vector<Vec3> positions, normals;
  std::vector<engine::Vec2> uvs;
  std::vector<std::uint32_t> indices;
  positions.reserve(boxes.size() * 24);
  normals.reserve(boxes.size() * 24);
  uvs.reserve(boxes.size() * 24);
  indices.reserve(boxes.size() * 36);
  constexpr std::array<Vec3, 6> kFaces = {Vec3{1, 0, 0},  Vec3{-1, 0, 0}, Vec3{0, 1, 0},
                                          Vec3{0, -1, 0}, Vec3{0, 0, 1},  Vec3{0, 0, -1}};
  for (const BoxEntry& b : boxes) {
    const float c = std::cos(b.yaw), s = std::sin(b.yaw);
    // The turn about Z, then the move to the centre.
    const auto turned = [&](Vec3 p) { return Vec3{p.x * c - p.y * s, p.x * s + p.y * c, p.z}; };
    const Vec3 half = b.size * 0.5f;
    for (const Vec3 n : kFaces) {
      // Two axes across the face, so that (u x v) points along n.
      const Vec3 u = std::abs(n.y) > 0.5f ? Vec3{n.y, 0, 0} : Vec3{-n.z, 0, n.x};
      // v is n x u, which makes u x v equal n. For n = +X, u is +Z and v is -Y. The faces along Y
      // need their own u, since the other formula would give them a zero vector.
      const Vec3 v = {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
      // The face's extents along u and v set its texture size, so that texture density follows box size.
      const float extent_u = std::abs(u.x) * b.size.x + std::abs(u.y) * b.size.y + std::abs(u.z) * b.size.z;
      const float extent_v = std::abs(v.x) * b.size.x + std::abs(v.y) * b.size.y + std::abs(v.z) * b.size.z;
      // A pure rotation keeps the normal at unit length, so it needs no renormalising.
      const Vec3 normal = turned(n);
      // Must be read before the four corners are pushed: it is the index of the face's first
      // vertex.
      const auto base = static_cast<std::uint32_t>(positions.size());
      // The corners run counter-clockwise seen from outside, so the two triangles 0-1-2 and 0-2-3
      // face outward. Changing this order flips the faces.
      for (const auto& [p, q] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
        const Vec3 local = {(n.x + p * u.x + q * v.x) * half.x, (n.y + p * u.y + q * v.y) * half.y,
                            (n.z + p * u.z + q * v.z) * half.z};
        positions.push_back(b.centre + turned(local));
        normals.push_back(normal);
        // Coordinates run from 0 to half the extent, so one texture repeat covers two units: a
        // face 0.4 wide spans 0 to 0.2.
        uvs.push_back({(p + 1) * 0.25f * extent_u, (q + 1) * 0.25f * extent_v});
      }
      indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  }
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::move(positions));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::move(normals));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, std::move(uvs));
  mesh.insert_indices(engine::Indices::u32(std::move(indices)));
  return mesh;
}

std::vector<BoxEntry> build_pier_boxes(bool broken) {
  std::vector<BoxEntry> out;
  out.push_back(box({0, 0.09f, 0}, {0.58f, 0.18f, 0.43f}));
  // Courses are 0.205 high at a pitch of 0.215, which leaves a 0.01 joint. The first starts at
  // 0.1775, just inside the base, whose top is at 0.18.
  for (int j = 0; j < 7; ++j) {
    // In a broken pier, courses 5 and 6 shrink to 0.28 x 0.24 and shift 0.0385 along x; their
    // height and spacing stay the same.
    const float f = broken && j >= 5 ? 0.11f : 0.0f;
    const float angle = broken && j == 5 ? 0.035f : 0.0f;
    out.push_back(
        box({f * 0.35f, 0.28f + 0.215f * static_cast<float>(j), -0.025f}, {0.39f - f, 0.205f, 0.35f - f}, angle));
  }
  if (!broken) out.push_back(box({0, 1.82f, 0}, {0.59f, 0.18f, 0.46f}));
  return out;
}

std::vector<BoxEntry> build_arch_boxes(float half_width, float spring_height, float rise, float depth) {
  std::vector<BoxEntry> out;
  const float z = -0.3f * depth;
  for (const float side : {-1.0f, 1.0f}) {
    // The jamb's inner face lies 0.005 outside `half_width`, so the clear opening is slightly
    // wider than twice that value.
    out.push_back(box({side * (half_width + 0.085f), spring_height * 0.5f, z}, {0.16f, spring_height, depth}));
    // Point 0 is the jamb's top and point 5 the crown at x = 0. The height follows a parabola that
    // flattens toward the crown: with half width 0.8, spring height 1.6 and rise 0.6, point 1 on
    // the right is (0.64, 1.816).
    const auto point = [&](int k) {
      const float t = static_cast<float>(k) / 5.0f;
      return std::pair{side * (1.0f - t) * half_width, spring_height + (2.0f * t - t * t) * rise};
    };
    for (int k = 0; k < 5; ++k) {
      const auto [x0, y0] = point(k);
      const auto [x1, y1] = point(k + 1);
      const float dx = x1 - x0, dy = y1 - y0;
      // Each segment is lifted by 0.075, nearly half its thickness, so its underside follows the
      // curve. On the right side dx is negative and the angle exceeds a quarter turn, which is
      // harmless because a box looks the same after a half turn.
      out.push_back(box({(x0 + x1) * 0.5f, (y0 + y1) * 0.5f + 0.075f, z},
                        {0.98f * std::sqrt(dx * dx + dy * dy), 0.16f, depth}, std::atan2(dy, dx)));
    }
  }
  return out;
}

std::vector<BoxEntry> chip_scatter_boxes() {
  std::vector<BoxEntry> out;
  for (std::int32_t i = -3; i <= 3; ++i)
    for (std::int32_t j = -3; j <= 3; ++j) {
      // The casts make negative lattice steps wrap modulo 2^32, which is well defined for unsigned
      // arithmetic, so each cell gets its own fixed seed.
      const auto ui = static_cast<std::uint32_t>(i), uj = static_cast<std::uint32_t>(j);
      const std::uint32_t h = scatter_hash((0x31771A67u - uj * 0x72594CBDu) ^ (ui * 0xD8163841u + 0x17647639u));
      if (h % 5 == 0) continue;
      // The jitter is at most 0.016 either way on a pitch of 0.145, and x and z take different
      // bits of the hash.
      const float x = static_cast<float>(j) * 0.145f + static_cast<float>(h % 17) * 0.002f - 0.016f;
      const float z = static_cast<float>(i) * 0.145f + static_cast<float>((h >> 8) % 17) * 0.002f - 0.016f;
      // Trims the square lattice to a disc of radius about 0.47. Corner cells always go, while a
      // cell such as (3, 1) stays or goes by its jitter.
      if (x * x + z * z > 0.22f) continue;
      out.push_back(
          box({x, static_cast<float>(h % 7) * 0.004f, z},
              {static_cast<float>(h & 3) * 0.012f + 0.085f, 0.035f, static_cast<float>((h >> 4) & 3) * 0.012f + 0.075f},
              static_cast<float>(h % 360)));
    }
  return out;
}

// The heap's pieces are the seeded box pile of the variant's number.
std::vector<BoxEntry> debris_boxes(std::uint32_t variant) { return box_pile_layout(variant, 0, 7); }

std::vector<BoxEntry> masonry_course_boxes() {
  std::vector<BoxEntry> out;
  mirrored(out, {0.525f, 0.5f, -0.52f}, {0.05f, 1.0f, 1.04f});
  constexpr std::array<float, 4> kEdges = {-0.5f, -1.0f / 6.0f, 1.0f / 6.0f, 0.5f};
  constexpr std::array<std::uint32_t, 4> kSlots = {0x9EACB47Fu, 0x2C5367C2u, 0xB9FA1B05u, 0x47A0CE48u};
  // Even rows hold three bricks of width 1/3. Odd rows shift left by 1/6 and clip at -0.5 and 0.5,
  // giving widths 1/6, 1/3, 1/3, 1/6.
  for (std::uint32_t r = 0; r < 6; ++r) {
    const std::uint32_t start = 0xAEDB5C0Fu + r * 0xD8163841u;
    const float offset = r % 2 == 1 ? 1.0f / 6.0f : 0.0f;
    const float y = (static_cast<float>(r) + 0.5f) / 6.0f;
    for (std::size_t q = 0; q < 4; ++q) {
      const float left = std::max(kEdges[q] - offset, -0.5f);
      const float right = std::min(kEdges[q] - offset + 1.0f / 3.0f, 0.5f);
      const float width = right - left;
      // Drops the fourth slot of even rows, which is clipped to zero width; once the joint is
      // subtracted its size would be negative.
      if (width < 0.04f) continue;
      const std::uint32_t h = scatter_hash(start ^ kSlots[q]);
      // The 0.012 taken off width and height is the joint between bricks. The hash moves each
      // brick up to 0.024 forward and tilts it by at most 0.004 radians.
      out.push_back(box({(left + right) * 0.5f, y, -1.025f + static_cast<float>(h % 7) * 0.004f},
                        {width - 0.012f, 1.0f / 6.0f - 0.012f, 0.075f},
                        static_cast<float>((h >> 8) % 5) * 0.002f - 0.004f));
    }
  }
  return out;
}

engine::Mesh lancet_glass_mesh() {
  std::vector<Vec3> positions;
  for (const auto& [x, y] :
       {std::pair{-0.37f, -0.55f}, {0.37f, -0.55f}, {0.37f, 0.55f}, {0.0f, 0.99f}, {-0.37f, 0.55f}})
    positions.push_back({x, y, 0.02f});
  // Sized from `positions`, so this has to come before that vector is moved into the mesh.
  std::vector<Vec3> normals(positions.size(), Vec3{0, 0, 1});
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::move(positions));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::move(normals));
  // The first two triangles fill the rectangle up to y = 0.55 and the third is the point, all
  // counter-clockwise seen from +Z. The pane has no texture coordinates; the looks here use plain
  // colours.
  mesh.insert_indices(engine::Indices::u32({0, 1, 2, 0, 2, 4, 4, 2, 3}));
  return mesh;
}

EnvironmentDetailAssets build_environment_detail_assets(engine::Assets<engine::Mesh>& meshes,
                                                        engine::Assets<engine::StandardMaterial>& materials) {
  const auto boxes = [&](const std::vector<BoxEntry>& list) { return meshes.add(build_box_mesh(list)); };
  const auto look = [&](const MaterialLook& l) { return materials.add(material_of(l)); };
  EnvironmentDetailAssets a;

  std::vector<BoxEntry> stand = {box({0, -0.21f, 0}, {0.34f, 0.06f, 0.29f}), box({0, 0.21f, 0}, {0.38f, 0.08f, 0.33f}),
                                 box({0, 0.34f, -0.06f}, {0.045f, 0.22f, 0.045f}),
                                 box({0, 0.43f, -0.19f}, {0.045f, 0.045f, 0.3f})};
  for (const float x : {-0.14f, 0.14f})
    for (const float z : {-0.115f, 0.115f}) stand.push_back(box({x, 0, z}, {0.03f, 0.4f, 0.03f}));
  a.hooked_stand = boxes(stand);
  a.upright_block = boxes({box({0, 0, 0}, {0.235f, 0.34f, 0.19f})});
  std::vector<BoxEntry> basket = {box({0, -0.28f, -0.07f}, {0.12f, 0.5f, 0.12f}),
                                  box({0, -0.08f, 0.07f}, {0.33f, 0.09f, 0.31f})};
  mirrored(basket, {0.13f, 0.02f, 0.07f}, {0.045f, 0.23f, 0.31f});
  basket.push_back(box({0, 0.02f, -0.07f}, {0.3f, 0.23f, 0.045f}));
  basket.push_back(box({0, 0.02f, 0.21f}, {0.3f, 0.23f, 0.045f}));
  a.bracket_basket = boxes(basket);
  a.flat_block = boxes({box({0, 0.04f, 0.07f}, {0.24f, 0.08f, 0.22f})});
  a.chip_scatter = boxes(chip_scatter_boxes());
  std::vector<BoxEntry> frame;
  mirrored(frame, {0.42f, 0, 0}, {0.09f, 1.2f, 0.14f});
  frame.push_back(box({0, -0.58f, 0}, {0.9f, 0.11f, 0.14f}));
  frame.push_back(box({0, 0.15f, 0.04f}, {0.04f, 1.5f, 0.1f}));
  frame.push_back(box({0, 0.1f, 0.04f}, {0.8f, 0.04f, 0.1f}));
  // These thin strips begin at z = 0.035, in front of the pane at 0.02, while the thicker bars
  // above pass through the pane's plane.
  mirrored(frame, {0.22f, 0.02f, 0.07f}, {0.025f, 1.06f, 0.07f});
  frame.push_back(box({0, -0.23f, 0.07f}, {0.79f, 0.025f, 0.07f}));
  // The gable's two halves lean inward: the left one runs from about (-0.41, 0.54) to (-0.01,
  // 1.0), close to the pane's tip at 0.99.
  frame.push_back(box({-0.21f, 0.77f, 0}, {0.09f, 0.62f, 0.14f}, -0.71f));
  frame.push_back(box({0.21f, 0.77f, 0}, {0.09f, 0.62f, 0.14f}, 0.71f));
  a.lancet_frame = boxes(frame);
  a.lancet_glass = meshes.add(lancet_glass_mesh());

  a.iron = look({{0.12f, 0.105f, 0.085f}, std::nullopt, 0.55f, 0.72f});
  a.flame_warm = look({{0.95f, 0.61f, 0.24f}, {{4.0f, 2.1f, 0.55f}}, 0.5f});
  a.flame_hot = look({{0.7f, 0.15f, 0.025f}, {{8.0f, 1.5f, 0.12f}}, 0.5f});
  a.crimson_glass = look({{0.85f, 0.065f, 0.015f}, {{6.0f, 0.14f, 0.025f}}, 0.5f, 0.0f, true});
  a.moonlight_glass = look({{0.43f, 0.58f, 0.78f}, {{2.4f, 4.1f, 7.0f}}, 0.34f, 0.0f, true});

  a.block_column = boxes(column_boxes(false));
  a.broken_block_column = boxes(column_boxes(true));
  a.opening_lintel =
      boxes({box({0, 1.78f, -0.08f}, {1.0f, 0.12f, 0.28f}), box({0, 1.89f, -0.08f}, {1.0f, 0.1f, 0.38f})});
  a.arch_wide = boxes(arch_boxes(0.8f, 1.6f, 0.6f, 0.36f));
  a.arch_medium = boxes(arch_boxes(0.43f, 1.12f, 0.45f, 0.28f));
  a.arch_small = boxes(arch_boxes(0.31f, 0.65f, 0.48f, 0.21f));
  // Position in the vector is the variant number, so the order of these pushes matters.
  for (std::uint32_t v = 0; v < 3; ++v) a.debris_variants.push_back(boxes(debris_boxes(v)));
  a.fallen_timbers = boxes({box({-0.22f, 0.025f, 0}, {0.12f, 0.05f, 0.62f}, 0.03f),
                            box({0.02f, 0.052f, 0.07f}, {0.11f, 0.05f, 0.82f}, -0.05f),
                            box({0.21f, 0.028f, -0.09f}, {0.13f, 0.05f, 0.47f}, 0.07f)});

  a.stone = look({{0.31f, 0.29f, 0.25f}, std::nullopt, 0.91f});
  a.timber = look({{0.19f, 0.13f, 0.075f}, std::nullopt, 0.97f});
  a.soot = look({{0.055f, 0.044f, 0.035f}, std::nullopt, 0.99f});

  a.masonry_courses = boxes(masonry_course_boxes());
  // The courses mesh has no floor of its own. As a separate mesh this slab can take another
  // material, whereas `bay_shell` joins walls and floor in one.
  a.bay_floor = boxes({box({0, 0.01f, -0.52f}, {1.05f, 0.02f, 1.08f})});
  std::vector<BoxEntry> shell;
  mirrored(shell, {0.525f, 0.5f, -0.5f}, {0.05f, 1.0f, 1.0f});
  shell.push_back(box({0, 0.01f, -0.5f}, {1.05f, 0.02f, 1.0f}));
  a.bay_shell = boxes(shell);

  a.ember = look({{0.48f, 0.19f, 0.04f}, {{1.8f, 0.48f, 0.055f}}, 0.82f});
  a.ember_deep = look({{0.4f, 0.035f, 0.012f}, {{1.45f, 0.055f, 0.012f}}, 0.72f});

  a.ember_heap =
      boxes({box({0, 0.03f, 0}, {0.5f, 0.06f, 0.4f}), box({0.08f, 0.08f, -0.05f}, {0.2f, 0.05f, 0.18f}, 0.4f),
             box({-0.12f, 0.07f, 0.08f}, {0.16f, 0.05f, 0.14f}, -0.3f)});
  std::vector<BoxEntry> reveal = {box({0, 0.6f, -0.1f}, {0.92f, 1.5f, 0.05f})};
  mirrored(reveal, {0.48f, 0.6f, -0.05f}, {0.06f, 1.5f, 0.12f});
  a.lancet_reveal = boxes(reveal);
  std::vector<BoxEntry> returns = {box({0, 0.01f, -0.5f}, {1.0f, 0.02f, 1.0f})};
  mirrored(returns, {0.5f, 0.5f, -0.5f}, {0.08f, 1.0f, 1.0f});
  a.chamber_returns = boxes(returns);
  a.votive_core_cottage = boxes({box({0, 0.05f, 0}, {0.12f, 0.1f, 0.12f})});
  a.votive_core_cathedral = boxes({box({0, 0.08f, 0}, {0.1f, 0.16f, 0.1f})});
  // Modelled in the frame of `bracket_basket`: it is centred on the basket at z = 0.07 and starts
  // at y = 0.02, below the rim at 0.135.
  a.fixture_flame =
      boxes({box({0, 0.12f, 0.07f}, {0.16f, 0.2f, 0.16f}), box({0, 0.27f, 0.07f}, {0.08f, 0.12f, 0.08f})});
  a.torch_bracket = boxes({box({0, 0, -0.02f}, {0.1f, 0.26f, 0.04f}), box({0, -0.04f, 0.08f}, {0.04f, 0.04f, 0.2f}),
                           box({0, 0.02f, 0.19f}, {0.09f, 0.1f, 0.09f})});
  // Shares the frame of `torch_bracket`: the flame starts at y = 0.05, sunk 0.02 into the cup,
  // whose top is at 0.07.
  a.torch_flame =
      boxes({box({0, 0.13f, 0.19f}, {0.07f, 0.16f, 0.07f}), box({0, 0.25f, 0.19f}, {0.035f, 0.1f, 0.035f})});
  a.flame_torch = look({{0.98f, 0.52f, 0.16f}, {{5.0f, 2.2f, 0.4f}}, 0.5f});
  return a;
}

}  // namespace skarvendel_host::app::v2a_env_art

/*
 * Turns entity kinds, sprite frames and clock times into the pixels, materials, meshes and poses
 * that draw them. An entity without a frame takes the placeholder route, where one table row per
 * kind feeds both the painted image and the quad's size. A sprite frame takes the other route: its
 * two keys name cache entries whose contents the material and quad builders can make, while its
 * placement scales and shifts the quad. These functions hold no state of their own; the run
 * counter alone changes anything, namely the cache passed to it. The rest picks potion images and
 * shapes, colours and animates the fire plate.
 */
#include "app/world/entities/visuals.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>

namespace skarvendel_host::app::entities {

namespace {

constexpr float kPixelsAcross = 45.254833f;  // 32 x sqrt(2) classic pixels per world unit
constexpr float kPixelsUp = 39.191837f;      // 16 x sqrt(6)

// One row per kind, in the order of EntityKind because the kind is the index. The colour and shape
// go into the painted image, and width and height are the quad's size in world units.
struct KindLook {
  std::uint8_t r, g, b;
  enum Shape : std::uint8_t { Figure, Blob, Block } shape;
  float width, height;
};
constexpr KindLook kKinds[kEntityKinds] = {
    {120, 150, 230, KindLook::Figure, 0.95f, 1.75f}, {200, 60, 50, KindLook::Figure, 1.05f, 1.55f},
    {90, 190, 110, KindLook::Figure, 0.95f, 1.75f},  {150, 105, 60, KindLook::Block, 0.9f, 0.9f},
    {235, 200, 80, KindLook::Blob, 0.55f, 0.4f},     {255, 150, 60, KindLook::Blob, 0.55f, 0.55f},
    {110, 40, 40, KindLook::Block, 0.9f, 0.6f},
};

// A kind of 7 or more falls back to row 0, so a bad number cannot read past the table.
const KindLook& look_of(std::uint8_t kind) { return kKinds[kind < kEntityKinds ? kind : 0]; }

constexpr std::uint8_t kMissile = static_cast<std::uint8_t>(EntityKind::Missile);
constexpr std::uint8_t kMonster = static_cast<std::uint8_t>(EntityKind::Monster);

}  // namespace

// Works out a brightness for each pixel from its place in the shape and multiplies the kind's
// colour by it. Pixels outside the shape keep the zero fill, so their alpha of 0 falls below the
// material's mask threshold.
std::vector<std::uint8_t> placeholder_pixels(std::uint8_t kind) {
  const KindLook& k = look_of(kind);
  std::vector<std::uint8_t> out(32 * 64 * 4, 0);
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 32; ++j) {
      // Samples at pixel centres: x runs from -0.484375 to 0.484375 and v from 0.0078125 in the
      // top row to 0.9921875 in the bottom one, which keeps the shapes symmetric about x = 0.
      const float x = (j + 0.5f) / 32.0f - 0.5f, v = (i + 0.5f) / 64.0f;
      // Empty means outside the shape; a value is the brightness factor.
      std::optional<float> b;
      switch (k.shape) {
        case KindLook::Figure: {
          // The head is an ellipse around v = 0.16 that spans roughly v 0.09 to 0.23. The body
          // starts at 0.27, so a transparent gap separates the two.
          const float hx = 2 * x, hy = 6 * (v - 0.16f);
          // The half width shrinks from 0.36 at the shoulders to about 0.32 at v = 0.6, then steps
          // out to about 0.37 for the lower part.
          float half = 0.36f - 0.12f * (v - 0.27f);
          if (v > 0.6f) half += 0.05f;
          if (hx * hx + hy * hy < 0.18f)
            b = 1.15f;
          else if (v > 0.27f && std::abs(x) < half)
            b = 1.0f - 0.35f * v;
          break;
        }
        case KindLook::Blob: {
          // e is the squared distance from the centre, scaled so that 1 touches the image's edges.
          // Brightness falls from 1.3 in the middle to 0.82 at the rim, where e = 0.8.
          const float e = (2 * x) * (2 * x) + (2 * (v - 0.5f)) * (2 * (v - 0.5f));
          if (e < 0.8f) b = 1.3f - 0.6f * e;
          break;
        }
        case KindLook::Block:
          // The top 35 % of the image stays empty; the bright band down to the middle reads as a
          // top face and the darker rest as the front.
          if (std::abs(x) < 0.46f && v > 0.35f) b = v < 0.5f ? 1.2f : 0.85f;
          break;
      }
      if (!b) continue;
      std::uint8_t* p = &out[(static_cast<std::size_t>(i) * 32 + j) * 4];
      const auto channel = [&](std::uint8_t c) {
        // Bright factors can leave the byte range: a red of 235 near a blob's centre comes to
        // about 305. The clamp must come before the cast, since converting an out-of-range float
        // to an integer is undefined.
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(c) * *b, 0.0f, 255.0f));
      };
      p[0] = channel(k.r);
      p[1] = channel(k.g);
      p[2] = channel(k.b);
      p[3] = 255;
    }
  }
  return out;
}

// A missile's glow takes precedence over the highlight of style 1, but style 2 still darkens its
// base colour.
engine::StandardMaterial placeholder_material(std::uint8_t kind, std::uint8_t style,
                                              engine::Handle<engine::Image> image) {
  const bool missile = kind == kMissile;
  engine::StandardMaterial m;
  m.base_color = style == 2 ? engine::Color::srgba(0.35f, 0.3f, 0.3f, 1.0f) : engine::Color::linear_rgba(1, 1, 1, 1);
  m.base_color_texture = image;
  if (missile)
    m.emissive = engine::Color::linear_rgba(6.0f, 2.5f, 0.6f, 1.0f);
  else if (style == 1)
    m.emissive = engine::Color::linear_rgba(0.9f, 0.25f, 0.2f, 1.0f);
  else
    m.emissive = engine::Color::black();
  // The image also shapes the glow, so that it follows the painted shading. A black emissive
  // colour needs no texture.
  if (missile || style == 1) m.emissive_texture = image;
  // Placeholder alpha is either 0 or 255, so a threshold of one half separates shape from
  // background without blending.
  m.alpha_mode = engine::AlphaMode::mask(0.5f);
  m.perceptual_roughness = 0.9f;
  m.cull_mode = std::nullopt;
  m.double_sided = true;
  m.unlit = missile;
  return m;
}

QuadPlacement frame_placement(engine::Vec2 size, engine::Vec2 anchor) {
  // A frame without a size, as in a default SpriteFrame, still gets a quad of one pixel instead of
  // a zero scale.
  const float w = std::max(size.x, 1.0f), h = std::max(size.y, 1.0f);
  return {{w / kPixelsAcross, h / kPixelsUp, 1.0f},
          (2 * anchor.y - h) / (2 * kPixelsUp),
          (0.5f * w - anchor.x) / kPixelsAcross};
}

QuadPlacement placeholder_placement(std::uint8_t kind, bool dead, bool unique) {
  const KindLook& k = look_of(kind);
  // Missiles leave before the other flags are looked at, so neither dead nor unique changes them.
  if (kind == kMissile) return {{k.width, k.height, 1.0f}, 0.0f, 0.0f};
  // A dead entity's placeholder lies low: 35 % of its kind's standing height.
  const bool large = unique && kind == kMonster;
  const float width = large ? 1.3125f : k.width;
  // A dead unique monster keeps its larger width, but its height comes from the table: 1.55 x 0.35
  // = 0.5425, with the centre at half of that.
  if (dead) return {{width, k.height * 0.35f, 1.0f}, k.height * 0.35f / 2, 0.0f};
  const float height = large ? 1.9375f : k.height;
  return {{width, height, 1.0f}, height / 2, 0.0f};
}

// Whatever this reads from its arguments has to be reflected in frame_material_key; otherwise two
// frames that need different materials would share one cache entry. Style 2 yields the same
// material as style 0, so the key does not tell them apart.
engine::StandardMaterial frame_material(const SpriteFrame& frame, std::uint8_t kind, std::uint8_t style) {
  engine::StandardMaterial m;
  m.base_color = engine::Color::linear_rgba(frame.tint[0], frame.tint[1], frame.tint[2], 1);
  m.base_color_texture = frame.image;
  m.emissive_texture = frame.image;
  // The highlight replaces only the glow; the tint stays in the base colour.
  if (style == 1)
    m.emissive = engine::Color::linear_rgba(0.9f, 0.3f, 0.2f, 1);
  else if (frame.tinted)
    m.emissive = engine::Color::linear_rgba(frame.tint[0], frame.tint[1], frame.tint[2], 1);
  else
    m.emissive = engine::Color::linear_rgba(0.3f, 0.3f, 0.3f, 1);
  m.alpha_mode = engine::AlphaMode::mask(0.5f);
  m.perceptual_roughness = 0.95f;
  m.cull_mode = std::nullopt;
  m.double_sided = true;
  m.unlit = kind == kMissile;
  return m;
}

engine::Mesh quad_mesh(engine::Vec2 uv_scale, engine::Vec2 uv_offset) {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  const std::vector<engine::Vec3> positions{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  std::vector<engine::Vec2> uvs;
  // Texture rows count downwards while y points up, hence the flipped v. With scale (0.25, 0.5)
  // and offset (0.5, 0), the lower left corner gets (0.5, 0.5) and the upper right one (0.75, 0).
  for (const engine::Vec3& p : positions)
    uvs.push_back({(0.5f + p.x) * uv_scale.x + uv_offset.x, (0.5f - p.y) * uv_scale.y + uv_offset.y});
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>(4, engine::Vec3{0, 0, 1}));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
  // Both triangles run counterclockwise seen from +z, in agreement with the normals.
  mesh.insert_indices(engine::Indices::u32({0, 1, 2, 0, 2, 3}));
  return mesh;
}

std::size_t FrameMaterialKeyHash::operator()(const FrameMaterialKey& k) const {
  std::size_t h = std::hash<engine::AssetId<engine::Image>>{}(k.image);
  // Multiplication binds tighter than the xor, so each step scales the old hash and then mixes in
  // the next word, which makes the order of the words count.
  for (std::uint32_t b : k.bits) h = h * 1000003u ^ b;
  return h * 31u + (k.missile ? 1u : 0u) + (k.highlighted ? 2u : 0u) + (k.tinted ? 4u : 0u);
}

std::size_t QuadMeshKeyHash::operator()(const QuadMeshKey& k) const {
  std::size_t h = 0;
  for (std::uint32_t b : k.bits) h = h * 1000003u ^ b;
  return h;
}

FrameMaterialKey frame_material_key(const SpriteFrame& frame, std::uint8_t kind, std::uint8_t style) {
  FrameMaterialKey k;
  k.image = frame.image.id();
  // Comparing bits makes key equality exact: a NaN equals itself and can be found again, while 0.0
  // and -0.0 merely take separate entries.
  for (std::size_t i = 0; i < 3; ++i) k.bits[i] = std::bit_cast<std::uint32_t>(frame.tint[i]);
  k.missile = kind == kMissile;
  k.highlighted = style == 1;
  k.tinted = frame.tinted;
  return k;
}

// The image is left out on purpose of the key: frames from different images share a quad when
// their rectangles agree.
QuadMeshKey quad_mesh_key(const SpriteFrame& frame) {
  const float values[4] = {frame.uv_scale.x, frame.uv_scale.y, frame.uv_offset.x, frame.uv_offset.y};
  QuadMeshKey k;
  for (std::size_t i = 0; i < 4; ++i) k.bits[i] = std::bit_cast<std::uint32_t>(values[i]);
  return k;
}

void count_billboard_run(BillboardMaterialCache& cache) {
  ++cache.runs;
  const auto idle_for = [&](std::uint64_t runs) {
    return [&cache, runs](const auto& entry) {
      const std::uint64_t last = entry.second.last_use;
      // An entry stamped ahead of the counter counts as idle for 0 runs; plain unsigned
      // subtraction would wrap to a huge number and drop it.
      return (cache.runs > last ? cache.runs - last : 0) > runs;
    };
  };
  // The counter has already advanced, so an entry stamped in the previous run has a distance of 1
  // and stays, while a distance of 2 goes. The map may remain above the limit if enough entries
  // are in use.
  if (cache.materials.size() > kIdleQuadLimit) std::erase_if(cache.materials, idle_for(1));
  if (cache.meshes.size() > kIdleQuadLimit) std::erase_if(cache.meshes, idle_for(1));
  if (cache.runs % 240 != 0) return;
  // The sweep comes only every 240 runs, so an entry leaves after 600 to 839 idle runs. One last
  // used at run 1 survives run 480 and goes at run 720.
  std::erase_if(cache.materials, idle_for(599));
  std::erase_if(cache.meshes, idle_for(599));
}

// Callers have two cases to check: a null pointer for a number without a potion image, and an
// empty optional for an image that is absent. The pointer refers into `images` and lasts no longer
// than it.
const std::optional<engine::Handle<engine::Image>>* potion_image(const PotionImages& images, std::uint32_t graphic) {
  switch (graphic) {
    case 32:
    case 35: return &images.health;
    case 0:
    case 39:
    case 40: return &images.mana;
    case 37: return &images.rejuvenation;
    case 33: return &images.full_rejuvenation;
    default: return nullptr;
  }
}

bool shows_fire_plate(std::uint32_t missile_type) {
  return missile_type == 1 || missile_type == 6 || missile_type == 27;
}

// Each level turns a triangle into four and adds one point per edge, starting from 12 points and
// 20 faces: one level gives 42 points and 80 faces, two give 162 and 320.
engine::Mesh icosphere(float radius, std::uint32_t subdivisions) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<engine::Vec3> points{{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                   {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::uint32_t> faces{0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                   4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                                   6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  const auto unit = [](engine::Vec3 p) {
    const float n = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return engine::Vec3{p.x / n, p.y / n, p.z / n};
  };
  // Unit length here and in every midpoint lets the same points serve as normals later and scale
  // by the radius alone.
  for (auto& p : points) p = unit(p);
  for (std::uint32_t level = 0; level < subdivisions; ++level) {
    // Lets the two faces at an edge share its midpoint. It starts empty at each level, because the
    // split edges are gone from the next one.
    std::unordered_map<std::uint64_t, std::uint32_t> middles;
    const auto middle = [&](std::uint32_t a, std::uint32_t b) {
      // Neighbouring faces walk their common edge in opposite directions; sorting the ends gives
      // 5-11 and 11-5 the same key.
      const std::uint64_t key = (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
      if (auto it = middles.find(key); it != middles.end()) return it->second;
      const engine::Vec3 pa = points[a], pb = points[b];
      points.push_back(unit({(pa.x + pb.x) / 2, (pa.y + pb.y) / 2, (pa.z + pb.z) / 2}));
      return middles[key] = static_cast<std::uint32_t>(points.size() - 1);
    };
    std::vector<std::uint32_t> next;
    for (std::size_t i = 0; i < faces.size(); i += 3) {
      const std::uint32_t a = faces[i], b = faces[i + 1], c = faces[i + 2];
      const std::uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      // Three corner triangles and the middle one, each in the winding of the face they replace.
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    faces = std::move(next);
  }
  std::vector<engine::Vec3> positions;
  std::vector<engine::Vec2> uvs;
  for (const auto& p : points) {
    positions.push_back({p.x * radius, p.y * radius, p.z * radius});
    uvs.push_back({0.5f + std::atan2(p.z, p.x) / (2 * std::numbers::pi_v<float>),
                   0.5f - std::asin(std::clamp(p.y, -1.0f, 1.0f)) / std::numbers::pi_v<float>});
  }
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, points);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
  mesh.insert_indices(engine::Indices::u32(std::move(faces)));
  return mesh;
}

// Unlike the billboard materials, this one is opaque and cuts nothing out by the image's alpha.
engine::StandardMaterial fire_plate_material(engine::Handle<engine::Image> image) {
  engine::StandardMaterial m;
  m.base_color = engine::Color::srgba(1.0f, 0.28f, 0.035f, 1.0f);
  m.base_color_texture = image;
  m.emissive_texture = image;
  m.emissive = engine::Color::linear_rgba(8.0f, 1.5f, 0.03f, 1.0f);
  m.unlit = true;
  m.double_sided = true;
  m.cull_mode = std::nullopt;
  m.alpha_mode = engine::AlphaMode::opaque();
  return m;
}

// The pose depends on the time alone, so plates given the same time move in step. The product
// applies the z spin first and then the y turn; the scale swings between 0.78 and 1.02.
std::pair<engine::Quat, float> fire_plate_pose(float seconds) {
  const engine::Quat q =
      engine::Quat::from_rotation_y(3.2f * seconds) * engine::Quat::from_axis_angle({0, 0, 1}, 1.8f * seconds);
  return {q, 0.9f + 0.12f * std::sin(14.0f * seconds)};
}

}  // namespace skarvendel_host::app::entities

// The outline materials on the Vulkan back-end (lavapipe in the test run, validation layers on), in small
// offscreen scenes: the ring round a sphere is the width in pixels at two zooms and two resolutions, as
// a CPU reverse-Z depth map of the same projection says; width 0 draws nothing; shell pixels over floor
// within the tolerance are removed and those farther behind drawn; the sprite outline round an alpha
// disc matches the CPU rule texel for texel, and a billboard's frame in a GPU-only sRGB atlas gets its rim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <chrono>
#include <thread>

#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "mesh_shapes.hpp"
#include "nerith_look/outline.hpp"
#include "render_fixture.hpp"

namespace nerith_look::outline {
namespace {

using namespace engine;

constexpr float kFov = 0.6f;
constexpr float kRadius = 0.5f;

struct Shot {
  std::optional<Image> image;
  std::uint32_t w = 0, h = 0;
  bool ok = false;
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    const auto* p = &(*image->data)[(std::size_t{y} * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  bool red(std::uint32_t x, std::uint32_t y) const {
    const auto p = at(x, y);
    return p[0] > 120 && p[1] < 60 && p[2] < 60;
  }
};

struct Scene {
  std::unique_ptr<RenderTestApp> t;
  Handle<Image> target;
  std::uint32_t w = 0, h = 0;
  bool start(std::uint32_t width, std::uint32_t height) {
    w = width;
    h = height;
    t = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t->renderer() || t->renderer()->backend() != gpu::Backend::Vulkan) return false;
    t->app.add_plugins(OutlineMaterialPlugin{});
    target = t->images().add(Image::new_render_target(w, h, TextureFormat::Rgba8UnormSrgb));
    return true;
  }
  void camera(Transform at) {
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    t->world().spawn(Camera3d{}, std::move(cam), DepthPrepass{},
                     Projection::perspective(kFov, static_cast<float>(w) / static_cast<float>(h), 0.1f, 100.0f),
                     std::move(at));
  }
  // An unlit mesh in `colour` and, when `outline` is given, its shell as a child.
  void model(Mesh mesh, Transform at, Color colour, std::optional<ModelOutlineMaterial> outline) {
    StandardMaterial m;
    m.base_color = colour;
    m.unlit = true;
    auto handle = t->meshes().add(std::move(mesh));
    const ecs::Entity e =
        t->world().spawn(Mesh3d{handle}, MeshMaterial3d<StandardMaterial>{t->materials().add(m)}, std::move(at));
    if (!outline) return;
    auto o = t->world().resource_mut<Assets<ModelOutlineMaterial>>().add(*outline);
    const ecs::Entity shell = t->world().spawn(Mesh3d{handle}, MeshMaterial3d<ModelOutlineMaterial>{o}, Transform{});
    t->world().insert(shell, ChildOf{e});
  }
  Shot shot() {
    for (int i = 0; i < 3; ++i) t->app.update();
    Shot s;
    s.image = t->capture(target);
    s.w = w;
    s.h = h;
    s.ok = s.image.has_value();
    t->expect_no_errors();
    return s;
  }
};

ModelOutlineMaterial red_outline(float width, float tolerance) { return {{1, 0, 0, 1}, {width, tolerance, 0, 0}}; }

// The CPU reverse-Z depth map of a sphere of kRadius at the origin seen from (0, 0, distance) down -Z:
// per pixel, the depth of the nearest hit (1 at the near plane 0.1, 0 at infinity), 0 where the ray misses.
std::vector<double> sphere_depth(std::uint32_t w, std::uint32_t h, double distance) {
  std::vector<double> depth(std::size_t{w} * h, 0.0);
  const double t = std::tan(kFov / 2.0), aspect = static_cast<double>(w) / h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double nx = (x + 0.5) / w * 2 - 1, ny = 1 - (y + 0.5) / h * 2;
      const double dx = nx * t * aspect, dy = ny * t, dz = -1;
      // |o + s d|² = r² with o = (0, 0, distance).
      const double a = dx * dx + dy * dy + 1, b = 2 * distance * dz, c = distance * distance - kRadius * kRadius;
      const double disc = b * b - 4 * a * c;
      if (disc < 0) continue;
      const double s = (-b - std::sqrt(disc)) / (2 * a);  // view depth of the hit along -Z is s
      depth[std::size_t{y} * w + x] = 0.1 / s;            // reversed: near / view depth
    }
  return depth;
}

// Per pixel, the distance in pixels from its centre to the nearest pixel on the other side of the depth
// map's outline: for an uncovered pixel the nearest covered one, for a covered pixel the nearest uncovered.
std::vector<double> distance_to_cover(const std::vector<double>& depth, std::uint32_t w, std::uint32_t h) {
  std::vector<std::pair<int, int>> edge, outer;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool covered = depth[std::size_t{y} * w + x] > 0;
      bool border = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
      for (auto [ox, oy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        if (!border && (depth[std::size_t(int(y) + oy) * w + std::size_t(int(x) + ox)] > 0) != covered) border = true;
      if (border) (covered ? edge : outer).emplace_back(int(x), int(y));
    }
  std::vector<double> out(std::size_t{w} * h, 0.0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& other = depth[std::size_t{y} * w + x] > 0 ? outer : edge;
      double best = 1e9;
      for (auto [ex, ey] : other) best = std::min(best, std::hypot(double(ex) - x, double(ey) - y));
      out[std::size_t{y} * w + x] = best;
    }
  return out;
}

// Run of outline pixels from the sphere's edge outwards along the centre row and column, each way.
std::vector<int> rim_runs(const Shot& s, const std::vector<double>& depth) {
  std::vector<int> runs;
  const int cx = int(s.w / 2), cy = int(s.h / 2);
  for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
    int x = cx, y = cy;
    while (depth[std::size_t(y) * s.w + std::size_t(x)] > 0) x += dx, y += dy;  // leave the sphere
    int run = 0;
    while (x >= 0 && y >= 0 && x < int(s.w) && y < int(s.h) && s.red(std::uint32_t(x), std::uint32_t(y)))
      ++run, x += dx, y += dy;
    runs.push_back(run);
  }
  return runs;
}

TEST(OutlineGpu, TheModelRingIsTheWidthInPixelsAtEveryZoomAndResolution) {
  struct Case {
    std::uint32_t w, h;
    double distance;
    float width;
  };
  const Case cases[] = {{160, 90, 3.0, 3.0f}, {160, 90, 6.0, 3.0f}, {320, 180, 3.0, 3.0f}, {320, 180, 6.0, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.distance << ", width " << c.width);
    Scene sc;
    if (!sc.start(c.w, c.h)) GTEST_SKIP() << "no Vulkan adapter";
    sc.camera(Transform::from_xyz(0, 0, float(c.distance)));
    sc.model(sphere_mesh(kRadius, 48, 24), Transform{}, Color::white(), red_outline(c.width, 0.05f));
    const Shot s = sc.shot();
    ASSERT_TRUE(s.ok);
    const auto depth = sphere_depth(c.w, c.h, c.distance);
    const auto dist = distance_to_cover(depth, c.w, c.h);
    int rim = 0, stray = 0, missing = 0, over = 0;
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const std::size_t i = std::size_t{y} * c.w + x;
        const bool red = s.red(x, y);
        rim += red;
        if (depth[i] > 0.0) {
          // The shell never covers the sphere's own front (the mesh lies within the true sphere by a
          // fraction of a pixel at its outline).
          over += red && dist[i] > 1.0;
        } else if (red && dist[i] > c.width + 1.0) {
          ++stray;
        } else if (!red && dist[i] <= c.width - 1.0) {
          ++missing;
        }
      }
    EXPECT_GT(rim, 0);
    EXPECT_EQ(over, 0) << "shell pixels over the sphere";
    EXPECT_EQ(stray, 0) << "outline pixels more than the width + 1 from the sphere";
    EXPECT_EQ(missing, 0) << "pixels within the width - 1 of the sphere without outline";
    for (int run : rim_runs(s, depth)) {
      EXPECT_GE(run, int(c.width) - 1);
      EXPECT_LE(run, int(c.width) + 1);
    }
  }
}

TEST(OutlineGpu, ZeroWidthDrawsNothing) {
  Scene sc;
  if (!sc.start(160, 90)) GTEST_SKIP() << "no Vulkan adapter";
  sc.camera(Transform::from_xyz(0, 0, 3));
  sc.model(sphere_mesh(kRadius, 48, 24), Transform{}, Color::white(), red_outline(0.0f, 0.05f));
  const Shot s = sc.shot();
  ASSERT_TRUE(s.ok);
  int red = 0;
  for (std::uint32_t y = 0; y < s.h; ++y)
    for (std::uint32_t x = 0; x < s.w; ++x) red += s.red(x, y);
  EXPECT_EQ(red, 0);
}

// A sphere resting on a floor seen from above at a slant: the ring over the floor near the contact lies
// within a small tolerance of the floor and is removed only with a large one; the ring over the
// background is drawn with both.
TEST(OutlineGpu, ShellPixelsOverFloorWithinTheToleranceAreRemoved) {
  std::array<int, 2> over_floor{}, over_background{};
  for (int i = 0; i < 2; ++i) {
    const float tolerance = i == 0 ? 0.05f : 50.0f;
    Scene sc;
    if (!sc.start(160, 90)) GTEST_SKIP() << "no Vulkan adapter";
    Transform cam = Transform::from_xyz(0, 2.0f, 3.0f);
    cam.rotation = Quat::from_axis_angle({1, 0, 0}, -0.55f);
    sc.camera(cam);
    Transform floor;
    floor.rotation = Quat::from_axis_angle({1, 0, 0}, -1.5707964f);
    floor.translation = {0, 0, -1.0f};
    floor.scale = {1.2f, 1.5f, 1};
    sc.model(quad_mesh(1.0f), floor, Color::linear_rgba(0, 0, 1), std::nullopt);
    sc.model(sphere_mesh(kRadius, 48, 24), Transform::from_xyz(0, kRadius, 0), Color::white(),
             red_outline(3.0f, tolerance));
    const Shot s = sc.shot();
    ASSERT_TRUE(s.ok);
    // Over the floor: red pixels whose neighbours within 5 pixels show floor blue; over the background:
    // red pixels with black within 5 pixels and no blue.
    for (std::uint32_t y = 5; y + 5 < s.h; ++y)
      for (std::uint32_t x = 5; x + 5 < s.w; ++x) {
        if (!s.red(x, y)) continue;
        bool blue = false, black = false;
        for (int oy = -5; oy <= 5; ++oy)
          for (int ox = -5; ox <= 5; ++ox) {
            const auto p = s.at(x + ox, y + oy);
            if (p[2] > 120 && p[0] < 60) blue = true;
            if (p[0] < 20 && p[1] < 20 && p[2] < 20) black = true;
          }
        if (blue && !black) ++over_floor[i];
        if (black && !blue) ++over_background[i];
      }
  }
  EXPECT_GT(over_floor[0], 20) << "the floor far behind the sphere's top is not within 0.05";
  EXPECT_EQ(over_floor[1], 0) << "within 50 every shell pixel over the floor goes";
  EXPECT_GT(over_background[0], 0);
  EXPECT_GT(over_background[1], 0) << "over the background the ring stays";
}

// The sprite outline round a disc in the left frame of a 32 x 16 atlas whose right frame is opaque,
// on a face-on card of 2 screen pixels per source pixel, against the CPU rule.
struct SpriteCase {
  const char* what;
  float width_px;  // size.z
  float margin;    // size.w, source pixels
  bool atlas;      // false: the white fallback
};

Image disc_atlas() {
  Image img = Image::new_fill(32, 16, Rgba8{255, 255, 255, 255}, TextureFormat::Rgba8Unorm);
  img.format = TextureFormat::Rgba16Float;  // so that an alpha of exactly 0.5 is held
  img.data = std::vector<std::uint8_t>(32 * 16 * 8, 0);
  auto put = [&](int x, int y, float a) {
    // Half floats: 1.0 is 0x3C00, 0.5 0x3800, 0.25 0x3400, 0 0.
    const std::uint16_t one = 0x3C00, alpha = a == 1.0f ? 0x3C00 : a == 0.5f ? 0x3800 : a == 0.25f ? 0x3400 : 0;
    auto* p = &(*img.data)[(std::size_t(y) * 32 + std::size_t(x)) * 8];
    for (int c = 0; c < 3; ++c) std::memcpy(p + c * 2, &one, 2);
    std::memcpy(p + 6, &alpha, 2);
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      float a = 0;
      if (x >= 16) {
        a = 1;  // the other frame: opaque everywhere
      } else {
        const float d = std::hypot(x + 0.5f - 8, y + 0.5f - 8);
        a = d < 4 ? 1.0f : d < 5 ? 0.5f : d < 6 ? 0.25f : 0.0f;
      }
      put(x, y, a);
    }
  img.sampler = ImageSampler::nearest();
  return img;
}

float cpu_alpha(const Image& atlas, bool use_atlas, float qx, float qy) {
  const float tx = qx / 16, ty = qy / 16;
  if (tx < 0 || ty < 0 || tx > 1 || ty > 1) return 0;
  if (!use_atlas) return 1;
  const int x = std::min(int(tx * 16), 15), y = std::min(int(ty * 16), 15);  // the left frame, nearest
  const auto* p = &(*atlas.data)[(std::size_t(y) * 32 + std::size_t(x)) * 8 + 6];
  std::uint16_t bits = 0;
  std::memcpy(&bits, p, 2);
  return bits == 0x3C00 ? 1.0f : bits == 0x3800 ? 0.5f : bits == 0x3400 ? 0.25f : 0.0f;
}

TEST(OutlineGpu, TheSpriteRimFollowsTheFrameAlphaOnly) {
  const SpriteCase cases[] = {
      {"disc, margin 4", 3.0f, 4.0f, true},
      {"disc, narrow margin cuts the rim", 3.0f, 0.5f, true},
      {"no atlas traces the rectangle", 2.0f, 4.0f, false},
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scene sc;
    if (!sc.start(64, 64)) GTEST_SKIP() << "no Vulkan adapter";
    const float card_px = 2.0f * (16 + 2 * c.margin);  // 2 screen pixels per source pixel
    Camera cam;
    cam.target = RenderTarget::image(sc.target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    sc.t->world().spawn(Camera3d{}, std::move(cam), Projection::orthographic(1.0f), Transform::from_xyz(0, 0, 5));
    const Image atlas = disc_atlas();
    SpriteOutlineMaterial m;
    m.frame = {0.5f, 1.0f, 0.0f, 0.0f};
    m.colour = {0, 1, 0, 0.2f};
    m.size = {16, 16, c.width_px, c.margin};
    if (c.atlas) m.atlas = sc.t->images().add(atlas);
    auto handle = sc.t->world().resource_mut<Assets<SpriteOutlineMaterial>>().add(m);
    Transform card;
    card.scale = {card_px / 2, card_px / 2, 1};  // quad_mesh(1) is 2 x 2 units; 1 unit per pixel
    sc.t->world().spawn(Mesh3d{sc.t->meshes().add(quad_mesh(1.0f))}, MeshMaterial3d<SpriteOutlineMaterial>{handle},
                        std::move(card));
    const Shot s = sc.shot();
    ASSERT_TRUE(s.ok);
    // The CPU rule per pixel: p from the card coordinate, r = (1/2 source pixel per screen pixel) x width.
    int rim = 0, differ = 0, not_full = 0;
    const float r = 0.5f * c.width_px;
    for (std::uint32_t y = 0; y < 64; ++y)
      for (std::uint32_t x = 0; x < 64; ++x) {
        const float u = (x + 0.5f - (32 - card_px / 2)) / card_px, v = (y + 0.5f - (32 - card_px / 2)) / card_px;
        bool want = false;
        if (u >= 0 && u <= 1 && v >= 0 && v <= 1) {
          const float px = u * (16 + 2 * c.margin) - c.margin, py = v * (16 + 2 * c.margin) - c.margin;
          if (cpu_alpha(atlas, c.atlas, px, py) < 0.5f) {
            float cover = 0;
            const float offsets[8][2] = {{r, 0}, {-r, 0}, {0, r}, {0, -r}, {r, r}, {-r, -r}, {r, -r}, {-r, r}};
            for (auto& o : offsets) cover = std::max(cover, cpu_alpha(atlas, c.atlas, px + o[0], py + o[1]));
            want = cover >= 0.5f;
          }
        }
        const auto p = s.at(x, y);
        const bool got = p[1] > 20;
        rim += got;
        differ += got != want;
        if (got && p[1] != 255) ++not_full;
      }
    EXPECT_GT(rim, 0);
    EXPECT_EQ(differ, 0) << "pixels where the GPU rim and the CPU rule disagree";
    EXPECT_EQ(not_full, 0) << "the rim is written with alpha 1 whatever the colour's alpha";
  }
}

// The sprite outline as a game's billboards use it: an sRGB atlas held on the GPU only, the frame a cell
// away from the atlas's corner, the card a child of the scaled billboard seen through a perspective camera
// with a depth prepass. A square opaque in the cell's middle gets a rim round it and nowhere else.
TEST(OutlineGpu, ABillboardsFrameInAnSrgbAtlasGetsItsRim) {
  Scene sc;
  if (!sc.start(96, 96)) GTEST_SKIP() << "no Vulkan adapter";
  constexpr std::uint32_t kAtlasW = 64, kAtlasH = 32, kCellX = 32, kCellY = 8, kCell = 16;
  Image atlas = Image::new_fill(kAtlasW, kAtlasH, Rgba8{220, 0, 0, 0}, TextureFormat::Rgba8UnormSrgb);
  for (std::uint32_t y = kCellY + 4; y < kCellY + 12; ++y)
    for (std::uint32_t x = kCellX + 4; x < kCellX + 12; ++x)
      (*atlas.data)[(std::size_t{y} * kAtlasW + x) * 4 + 3] = 255;
  atlas.sampler = ImageSampler::nearest();
  atlas.asset_usage = RenderAssetUsages::RENDER_WORLD;
  const Handle<Image> atlas_handle = sc.t->images().add(std::move(atlas));
  sc.camera(Transform::from_xyz(0, 0, 4));
  // The billboard: a unit quad whose texture coordinates run from its top left, scaled to the frame.
  const auto quad = [](std::array<float, 4> uv) {
    Mesh m;
    const std::vector<Vec3> positions{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    std::vector<Vec2> uvs;
    for (const Vec3& p : positions) uvs.push_back({(0.5f + p.x) * uv[0] + uv[2], (0.5f - p.y) * uv[1] + uv[3]});
    m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
    m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 0, 1}));
    m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
    m.insert_indices(Indices::u32({0, 1, 2, 0, 2, 3}));
    return m;
  };
  const std::array<float, 4> frame{float(kCell) / kAtlasW, float(kCell) / kAtlasH, float(kCellX) / kAtlasW,
                                   float(kCellY) / kAtlasH};
  StandardMaterial sprite;
  sprite.base_color_texture = atlas_handle;
  sprite.unlit = true;
  sprite.alpha_mode = AlphaMode::mask(0.5f);
  Transform board;
  board.scale = {1.0f, 1.0f, 1.0f};
  const ecs::Entity billboard =
      sc.t->world().spawn(Mesh3d{sc.t->meshes().add(quad(frame))},
                          MeshMaterial3d<StandardMaterial>{sc.t->materials().add(sprite)}, std::move(board));
  constexpr float kMargin = 4.0f;
  SpriteOutlineMaterial m;
  m.frame = frame;
  m.colour = {0, 1, 0, 1};
  m.size = {float(kCell), float(kCell), 2.0f, kMargin};
  m.atlas = atlas_handle;
  auto handle = sc.t->world().resource_mut<Assets<SpriteOutlineMaterial>>().add(m);
  Transform card;
  card.translation = {0, 0, 0.002f};
  card.scale = {(kCell + 2 * kMargin) / kCell, (kCell + 2 * kMargin) / kCell, 1};
  const ecs::Entity outline = sc.t->world().spawn(Mesh3d{sc.t->meshes().add(quad({1, 1, 0, 0}))},
                                                  MeshMaterial3d<SpriteOutlineMaterial>{handle}, std::move(card));
  sc.t->world().insert(outline, ChildOf{billboard});
  const Shot s = sc.shot();
  ASSERT_TRUE(s.ok);
  // The opaque square's box on screen, from the sprite's own (red) pixels.
  int red_count = 0, rim = 0, far = 0;
  std::uint32_t x0 = 96, y0 = 96, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < 96; ++y)
    for (std::uint32_t x = 0; x < 96; ++x)
      if (s.at(x, y)[0] > 60 && s.at(x, y)[1] < 30) {
        ++red_count;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  ASSERT_GT(red_count, 0) << "the billboard shows its frame";
  for (std::uint32_t y = 0; y < 96; ++y)
    for (std::uint32_t x = 0; x < 96; ++x) {
      const auto p = s.at(x, y);
      if (!(p[1] > 200 && p[0] < 30)) continue;
      ++rim;
      const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      const bool near = x + 3 >= x0 && x <= x1 + 3 && y + 3 >= y0 && y <= y1 + 3;
      far += inside || !near;
    }
  EXPECT_GT(rim, 4 * int(x1 - x0)) << "a rim round the square";
  EXPECT_EQ(far, 0) << "rim pixels over the square or more than the width away from it";
}

// The skinned walker of the glTF fixtures, its body drawn unlit white with a shell that shares its skin:
// at two poses of its walk the ring hugs that pose's silhouette, and not the other's.
ecs::Entity child_named(RenderTestApp& t, ecs::Entity parent, std::string_view name) {
  for (auto c : t.world().get<ecs::Children>(parent)->list)
    if (auto* n = t.world().get<ecs::Name>(c); n && n->value == name) return c;
  ADD_FAILURE() << "no child " << name;
  return parent;
}

TEST(OutlineGpu, TheSkinnedWalkersRingFollowsItsPose) {
  Scene sc;
  if (!sc.start(96, 96)) GTEST_SKIP() << "no Vulkan adapter";
  auto& t = *sc.t;
  t.app.add_plugins(GltfPlugin{});
  t.world().resource<EmbeddedAssets>().insert("walker.glb", fixtures::gltf_scenes::walker_glb());
  auto gltf = t.world().resource<AssetServer>().load<Gltf>("embedded://walker.glb");
  bool loaded = false;
  for (int i = 0; i < 4000 && !loaded; ++i) {
    t.app.update();
    const auto& server = t.world().resource<AssetServer>();
    if (!server.recursive_dependency_load_state(gltf.untyped_id()).is_loading()) {
      ASSERT_TRUE(server.load_state(gltf.untyped_id()).is_loaded());
      loaded = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(loaded);
  const Gltf& g = *t.world().resource<Assets<Gltf>>().get(gltf);
  auto [graph, walk] = AnimationGraph::from_clip(g.named_animations.at("walk"));
  auto graph_handle = t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
  const ecs::Entity root = t.world().spawn(SceneRoot(*g.default_scene));
  t.app.update();
  const ecs::Entity walker = child_named(t, root, "walker");
  const ecs::Entity body = child_named(t, child_named(t, walker, "body"), "body_mesh");
  t.world().insert(walker, AnimationGraphHandle{graph_handle});
  t.world().get_mut<AnimationPlayer>(walker)->play(walk).pause().seek_to(0.4f);
  StandardMaterial white;
  white.unlit = true;
  t.world().get_mut<MeshMaterial3d<StandardMaterial>>(body)->handle = t.materials().add(white);
  auto outline = t.world().resource_mut<Assets<ModelOutlineMaterial>>().add(red_outline(2.0f, 0.05f));
  const ecs::Entity shell =
      t.world().spawn(Mesh3d{t.world().get<Mesh3d>(body)->handle}, MeshMaterial3d<ModelOutlineMaterial>{outline},
                      Transform{}, SkinnedMesh{*t.world().get<SkinnedMesh>(body)});
  t.world().insert(shell, ChildOf{body});
  Transform cam = Transform::from_xyz(0.0f, 1.0f, 4.0f);
  sc.camera(cam);

  struct Pose {
    std::vector<bool> white, red;
  };
  auto pose = [&](float time) {
    t.world().get_mut<AnimationPlayer>(walker)->animation_mut(walk)->seek_to(time);
    const Shot s = sc.shot();
    Pose p;
    EXPECT_TRUE(s.ok);
    if (!s.ok) return p;
    for (std::uint32_t y = 0; y < s.h; ++y)
      for (std::uint32_t x = 0; x < s.w; ++x) {
        const auto c = s.at(x, y);
        p.white.push_back(c[0] > 150 && c[1] > 150 && c[2] > 150);
        p.red.push_back(s.red(x, y));
      }
    return p;
  };
  // Red pixels farther than `reach` pixels from every white pixel of `of`.
  auto astray = [](const Pose& rim, const Pose& of, double reach) {
    int n = 0;
    for (int i = 0; i < 96 * 96; ++i) {
      if (!rim.red[std::size_t(i)]) continue;
      bool near = false;
      for (int j = 0; j < 96 * 96 && !near; ++j)
        if (of.white[std::size_t(j)] && std::hypot(i % 96 - j % 96, i / 96 - j / 96) <= reach) near = true;
      n += !near;
    }
    return n;
  };
  const Pose a = pose(0.4f), b = pose(0.8f);
  ASSERT_EQ(a.red.size(), 96u * 96u);
  ASSERT_EQ(b.red.size(), 96u * 96u);
  EXPECT_GT(std::count(a.red.begin(), a.red.end(), true), 40);
  EXPECT_EQ(astray(a, a, 3.5), 0) << "the ring round the first pose";
  EXPECT_EQ(astray(b, b, 3.5), 0) << "the ring round the second pose";
  EXPECT_GT(astray(b, a, 3.5), 0) << "the second pose's ring is not the first's";
}

}  // namespace
}  // namespace nerith_look::outline

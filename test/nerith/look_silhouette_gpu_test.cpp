// The occluded-actor silhouette on the Vulkan back-end (lavapipe in the test run, validation layers on),
// in small offscreen scenes of boxes: every pixel is checked against a CPU reference of the same
// projection that ray-casts the scene and applies the silhouette rule in double precision (depth behind,
// the 0.05 tie, feet + 0.15, the radius, the listed actors' cylinders, facing and grazing colours,
// blending over the scene). Pixels where the reference changes within one pixel are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nerith_look/silhouette.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace nerith_look::silhouette {
namespace {

using namespace engine;

constexpr std::uint32_t kW = 128, kH = 96;
constexpr double kFov = 0.8;

struct D3 {
  double x = 0, y = 0, z = 0;
  D3 operator+(D3 b) const { return {x + b.x, y + b.y, z + b.z}; }
  D3 operator-(D3 b) const { return {x - b.x, y - b.y, z - b.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(D3 b) const { return x * b.x + y * b.y + z * b.z; }
  D3 cross(D3 b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
  double length() const { return std::sqrt(dot(*this)); }
  D3 unit() const { return *this * (1.0 / length()); }
  Vec3 f() const { return {float(x), float(y), float(z)}; }
};

// An axis-aligned box; its mesh has outward normals and counter-clockwise fronts.
struct Box {
  D3 min, max;
  D3 colour{0.5, 0.5, 0.5};  // linear, unlit
  bool prepass = true;       // drawn into the depth prepass (else only into the main pass's depth)
};

Mesh box_mesh(D3 lo, D3 hi) {
  std::vector<Vec3> positions, normals;
  std::vector<float> uvs;
  std::vector<std::uint16_t> indices;
  const D3 c = (lo + hi) * 0.5, h = (hi - lo) * 0.5;
  const D3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Each face: its normal and two in-plane axes u, v with u x v = n.
  const int faces[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  for (int a = 0; a < 3; ++a)
    for (double sign : {1.0, -1.0}) {
      const D3 n = axes[faces[a][0]] * sign;
      D3 u = axes[faces[a][1]], v = axes[faces[a][2]];
      if (sign < 0) std::swap(u, v);
      const double hn = std::abs(n.dot(h)), hu = u.dot(h), hv = v.dot(h);
      const D3 centre = c + n * hn;
      const auto base = static_cast<std::uint16_t>(positions.size());
      for (auto [su, sv] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}) {
        positions.push_back((centre + u * (su * hu) + v * (sv * hv)).f());
        normals.push_back(n.f());
        uvs.push_back(float(su * 0.5 + 0.5));
        uvs.push_back(float(sv * 0.5 + 0.5));
      }
      for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
    }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_indices(Indices::u16(indices));
  return m;
}

// The entry of a ray into a box: its distance along `d` and the face's outward normal.
struct Hit {
  double t = 1e30;
  D3 n;
};
std::optional<Hit> enter(D3 o, D3 d, D3 lo, D3 hi) {
  double t0 = -1e30, t1 = 1e30;
  D3 n;
  const double os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, los[3] = {lo.x, lo.y, lo.z},
               his[3] = {hi.x, hi.y, hi.z};
  for (int a = 0; a < 3; ++a) {
    if (std::abs(ds[a]) < 1e-12) {
      if (os[a] < los[a] || os[a] > his[a]) return std::nullopt;
      continue;
    }
    double ta = (los[a] - os[a]) / ds[a], tb = (his[a] - os[a]) / ds[a];
    double sign = -1;
    if (ta > tb) std::swap(ta, tb), sign = 1;
    if (ta > t0) {
      t0 = ta;
      n = D3{};
      (a == 0 ? n.x : a == 1 ? n.y : n.z) = sign;
    }
    t1 = std::min(t1, tb);
  }
  if (t0 > t1 || t0 <= 0) return std::nullopt;
  return Hit{t0, n};
}

// An actor: a box from its feet (-0.5..0.5 across, 0..2 up) drawn in `colour`; its silhouette copy when
// `twin`; listed in the actor data with the cylinder radius `radius` when `listed`.
struct Actor {
  D3 feet;
  bool twin = true;
  bool listed = true;
  double radius = 0.5;
  D3 colour{0.0, 0.0, 0.6};
  bool prepass = true;  // its own box drawn into the depth prepass
};
constexpr D3 kActorLo{-0.5, 0, -0.5}, kActorHi{0.5, 2, 0.5};

struct Case {
  std::string name;
  D3 eye, target, up{0, 1, 0};
  std::vector<Box> walls;
  std::vector<Actor> actors;
  SilhouetteUniform u{{0.9f, 0.3f, 0.1f, 1.0f}, {0.3f, 0.6f, 0.4f, 0.0f}, {0, 0, 0, 0}};
  bool double_sided = false;
  bool tinted = true;  // the reference has tinted pixels (else none)
};

struct NoPrepass {
  static MaterialShaders shaders() { return {}; }
  void write_bindings(MaterialBindings&) const {}
  void adjust_properties(MaterialProperties& p) const { p.prepass = false; }
  friend bool operator==(const NoPrepass&, const NoPrepass&) = default;
};
using NoPrepassMaterial = ExtendedMaterial<StandardMaterial, NoPrepass>;

struct Basis {
  D3 x, y, z;  // the camera's axes; it looks down -z
};
Basis basis(const Case& c) {
  const D3 z = (c.eye - c.target).unit(), x = c.up.cross(z).unit();
  return {x, z.cross(x), z};
}

// The expected linear colour of each pixel, and a key of what it shows (for leaving out boundaries).
struct Reference {
  std::vector<D3> colour;
  std::vector<int> key;
  int tinted = 0;
};

Reference reference(const Case& c) {
  Reference r;
  r.colour.resize(std::size_t{kW} * kH);
  r.key.resize(r.colour.size());
  const Basis b = basis(c);
  const double t = std::tan(kFov / 2), aspect = double(kW) / kH;
  std::vector<Box> boxes = c.walls;
  for (const Actor& a : c.actors) boxes.push_back({a.feet + kActorLo, a.feet + kActorHi, a.colour, a.prepass});
  for (std::uint32_t py = 0; py < kH; ++py)
    for (std::uint32_t px = 0; px < kW; ++px) {
      const double nx = (px + 0.5) / kW * 2 - 1, ny = 1 - (py + 0.5) / kH * 2;
      const D3 d = b.x * (nx * t * aspect) + b.y * (ny * t) - b.z;
      // The nearest surface of the main pass and of the prepass.
      double main_t = 1e30, pre_t = 1e30;
      int main_box = -1;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto h = enter(c.eye, d, boxes[i].min, boxes[i].max);
        if (!h) continue;
        if (h->t < main_t) main_t = h->t, main_box = int(i);
        if (boxes[i].prepass) pre_t = std::min(pre_t, h->t);
      }
      D3 colour = main_box >= 0 ? boxes[std::size_t(main_box)].colour : D3{};
      int key = main_box + 1;
      // The copies, farther first as the blended draws go.
      std::vector<std::pair<double, std::size_t>> twins;
      for (std::size_t i = 0; i < c.actors.size(); ++i)
        if (c.actors[i].twin)
          if (auto h = enter(c.eye, d, c.actors[i].feet + kActorLo, c.actors[i].feet + kActorHi))
            twins.emplace_back(h->t, i);
      std::sort(twins.rbegin(), twins.rend());
      for (auto [tt, i] : twins) {
        const Actor& a = c.actors[i];
        const Hit h = *enter(c.eye, d, a.feet + kActorLo, a.feet + kActorHi);
        if (!(h.t > main_t + 1e-9)) continue;  // the depth test behind
        if (c.u.colour[3] <= 0 || pre_t >= 1e29) continue;
        const D3 surface = c.eye + d * pre_t, fragment = c.eye + d * h.t;
        if ((surface - c.eye).length() > (fragment - c.eye).length() - 0.05) continue;
        double best = 1e9, feet = a.feet.y;
        for (const Actor& o : c.actors)
          if (o.listed) {
            const double dist = std::hypot(o.feet.x - a.feet.x, o.feet.z - a.feet.z);
            if (dist < best) best = dist, feet = o.feet.y;
          }
        feet += 0.15;
        if (surface.y < feet || fragment.y < feet) continue;
        const double tx = c.eye.x - a.feet.x, tz = c.eye.z - a.feet.z, len = std::hypot(tx, tz);
        if (len < 0.0001) continue;
        if (!((surface.x - a.feet.x) * tx / len + (surface.z - a.feet.z) * tz / len > c.u.shape[0])) continue;
        bool inside = false;
        for (const Actor& o : c.actors) {
          const double height = surface.y - o.feet.y;
          if (o.listed && height > -0.3 && height < 2.6 &&
              std::hypot(surface.x - o.feet.x, surface.z - o.feet.z) < o.radius)
            inside = true;
        }
        if (inside) continue;
        const double facing = std::clamp(std::abs(h.n.dot((c.eye - fragment).unit())), 0.0, 1.0);
        const double edge = (1 - facing) * (1 - facing);
        const double alpha = c.u.colour[3] * std::clamp(double(c.u.shape[1]) + c.u.shape[2] * edge, 0.0, 1.0);
        const D3 tint = D3{c.u.colour[0], c.u.colour[1], c.u.colour[2]} * (0.65 + 0.7 * edge);
        colour = tint * alpha + colour * (1 - alpha);
        key += 100 * int(i + 1) + 10000 * int(h.n.x + 2 + 3 * (h.n.y + 1) + 9 * (h.n.z + 1));
        ++r.tinted;
      }
      r.colour[std::size_t{py} * kW + px] = colour;
      r.key[std::size_t{py} * kW + px] = key;
    }
  return r;
}

struct Drawn {
  bool ok = false;  // a Vulkan adapter
  std::optional<Image> shot;
};

// Runs after the first frames, before the capture, with the actors' entities in the case's order.
using AfterFirstFrames = std::function<void(RenderTestApp&, const std::vector<ecs::Entity>&)>;

Drawn draw(const Case& c, const AfterFirstFrames& after = {}) {
  Drawn out;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return out;
  out.ok = true;
  t.app.add_plugins(SilhouetteMaterialPlugin{}, MaterialPlugin<NoPrepassMaterial>{});
  auto target = t.images().add(Image::new_render_target(kW, kH, TextureFormat::Rgba8UnormSrgb));
  auto unlit = [](D3 colour) {
    StandardMaterial m;
    m.base_color = Color::linear_rgba(float(colour.x), float(colour.y), float(colour.z));
    m.unlit = true;
    return m;
  };
  for (const Box& w : c.walls) {
    auto mesh = t.meshes().add(box_mesh(w.min, w.max));
    if (w.prepass)
      t.world().spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{t.materials().add(unlit(w.colour))}, Transform{});
    else
      t.world().spawn(Mesh3d{mesh},
                      MeshMaterial3d<NoPrepassMaterial>{t.world().resource_mut<Assets<NoPrepassMaterial>>().add(
                          NoPrepassMaterial{unlit(w.colour), {}})},
                      Transform{});
  }
  std::vector<float> list(4 + 4 * c.actors.size(), 0.0f);
  for (const Actor& a : c.actors)
    if (a.listed) {
      const std::size_t at = 4 * std::size_t(1 + list[0]);
      list[at] = float(a.feet.x), list[at + 1] = float(a.feet.y), list[at + 2] = float(a.feet.z);
      list[at + 3] = float(a.radius);
      list[0] += 1;
    }
  ShaderStorageBuffer buffer = ShaderStorageBuffer::zeroed(list.size() * 4, "actors");
  std::memcpy(buffer.data.data(), list.data(), buffer.data.size());
  const auto actors = t.world().resource_mut<Assets<ShaderStorageBuffer>>().add(std::move(buffer));
  auto mesh = t.meshes().add(box_mesh(kActorLo, kActorHi));
  std::vector<ecs::Entity> actor_entities;
  for (const Actor& a : c.actors) {
    Transform at = Transform::from_translation(a.feet.f());
    const ecs::Entity e =
        a.prepass
            ? t.world().spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{t.materials().add(unlit(a.colour))},
                              Transform(at))
            : t.world().spawn(Mesh3d{mesh},
                              MeshMaterial3d<NoPrepassMaterial>{t.world().resource_mut<Assets<NoPrepassMaterial>>().add(
                                  NoPrepassMaterial{unlit(a.colour), {}})},
                              Transform(at));
    actor_entities.push_back(e);
    if (!a.twin) continue;
    StandardMaterial base = unlit(a.colour);
    base.alpha_mode = AlphaMode::blend();
    base.double_sided = c.double_sided;
    if (c.double_sided) base.cull_mode = std::nullopt;
    auto m = t.world().resource_mut<Assets<SilhouetteMaterial>>().add(SilhouetteMaterial{base, {c.u, actors}});
    const ecs::Entity twin = t.world().spawn(Mesh3d{mesh}, MeshMaterial3d<SilhouetteMaterial>{m}, Transform{});
    t.world().insert(twin, ChildOf{e});
  }
  const Basis b = basis(c);
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), DepthPrepass{},
                  Projection::perspective(float(kFov), float(kW) / float(kH), 0.1f, 100.0f),
                  Transform::from_translation(c.eye.f()).with_rotation(Quat::from_mat3(b.x.f(), b.y.f(), b.z.f())));
  for (int i = 0; i < 3; ++i) t.app.update();
  if (after) after(t, actor_entities);
  out.shot = t.capture(target);
  t.expect_no_errors();
  return out;
}

// Compares a drawn frame with the reference; returns the number of tinted pixels it compared.
int compare(const Case& c, const Drawn& d, const Reference& r) {
  int mismatched = 0, compared = 0;
  for (std::uint32_t y = 1; y + 1 < kH; ++y)
    for (std::uint32_t x = 1; x + 1 < kW; ++x) {
      const std::size_t i = std::size_t{y} * kW + x;
      bool boundary = false;
      for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox)
          boundary |= r.key[std::size_t(int(y) + oy) * kW + std::size_t(int(x) + ox)] != r.key[i];
      if (boundary) continue;
      const auto* p = &(*d.shot->data)[i * 4];
      const int want[3] = {pbr_reference::to_srgb8(float(r.colour[i].x)), pbr_reference::to_srgb8(float(r.colour[i].y)),
                           pbr_reference::to_srgb8(float(r.colour[i].z))};
      bool ok = true;
      for (int ch = 0; ch < 3; ++ch) ok &= std::abs(int(p[ch]) - want[ch]) <= 3;
      if (!ok && ++mismatched <= 5)
        ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << int(p[0]) << " " << int(p[1]) << " "
                      << int(p[2]) << ", expected " << want[0] << " " << want[1] << " " << want[2];
      compared += r.key[i] >= 100;
    }
  EXPECT_EQ(mismatched, 0) << c.name;
  return compared;
}

// The actor stands at the origin; the camera looks at it from 6 units away, a little from the right.
Case behind_wall(std::string name) {
  Case c;
  c.name = std::move(name);
  c.eye = {1.2, 1.6, 6};
  c.target = {0, 1, 0};
  c.walls = {{{-3, 0, 1.9}, {0.2, 3, 2.0}, {0.5, 0.5, 0.5}}, {{-6, -0.1, -6}, {6, 0, 6}, {0.2, 0.3, 0.2}}};
  c.actors = {{{0, 0, 0}}};
  return c;
}

TEST(SilhouetteGpu, EveryPixelFollowsTheRuleOfTheReference) {
  std::vector<Case> cases;
  cases.push_back(behind_wall("a wall hides the left of the actor"));
  {
    Case c = behind_wall("a double-sided source still draws no back faces");
    c.double_sided = true;
    cases.push_back(c);
  }
  {
    Case c = behind_wall("facing and grazing faces at full fill");
    c.u.shape = {0.3f, 1.0f, 0.0f, 0.0f};
    c.eye = {4.5, 1.6, 6};  // the side face at a grazing angle, the front face facing
    c.walls[0] = {{-3, 0, 1.9}, {3, 3, 2.0}, {0.5, 0.5, 0.5}};
    cases.push_back(c);
  }
  {
    // The wall hides the left half, the second actor the right half, where nothing is tinted.
    Case c = behind_wall("a second listed actor in front covers the hiding surface");
    c.eye = {0, 1.6, 6};
    c.actors.push_back({{0.5, 0, 3.2}, false, true, 0.8, {0.6, 0.6, 0.0}});
    c.walls[0] = {{-3, 0, 1.9}, {0.0, 3, 2.0}, {0.5, 0.5, 0.5}};
    cases.push_back(c);
  }
  {
    Case c = behind_wall("a low kerb below feet + 0.15 hides nothing");
    c.eye = {0.5, 0.05, 6};
    c.target = {0, 0.05, 0};
    c.walls = {{{-3, 0, 1.9}, {3, 0.12, 2.0}, {0.5, 0.5, 0.5}}};
    c.tinted = false;
    cases.push_back(c);
  }
  {
    // Seen straight from the front, the wall's face stands 0.9 ahead of the origin.
    Case c = behind_wall("a wall within the radius hides nothing");
    c.eye = {0, 1.6, 6};
    c.walls[0] = {{-3, 0, 0.8}, {0.0, 3, 0.9}, {0.5, 0.5, 0.5}};
    c.u.shape[0] = 0.91f;
    c.tinted = false;
    cases.push_back(c);
  }
  {
    Case c = behind_wall("the same wall past a smaller radius");
    c.eye = {0, 1.6, 6};
    c.walls[0] = {{-3, 0, 0.8}, {0.0, 3, 0.9}, {0.5, 0.5, 0.5}};
    c.u.shape[0] = 0.89f;
    cases.push_back(c);
  }
  {
    // The depth test passes behind the wall, but the prepass holds nothing there.
    Case c = behind_wall("where the prepass holds nothing nothing is tinted");
    c.walls[0].prepass = false;
    c.walls.erase(c.walls.begin() + 1);
    c.actors[0].prepass = false;
    c.tinted = false;
    cases.push_back(c);
  }
  {
    Case c = behind_wall("strength 0 draws nothing");
    c.u.colour[3] = 0.0f;
    c.tinted = false;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a camera straight above the actor";
    c.eye = {0, 8, 0};
    c.target = {0, 0, 0};
    c.up = {0, 0, -1};
    c.walls = {{{-1, 3, -1}, {0.2, 3.1, 1}, {0.5, 0.5, 0.5}}};
    c.actors = {{{0, 0, 0}}};
    c.tinted = false;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reference r = reference(c);
    EXPECT_EQ(r.tinted > 0, c.tinted) << "the scene tests what it says";
    const Drawn d = draw(c);
    if (!d.ok) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(d.shot);
    const int compared = compare(c, d, r);
    if (c.tinted) {
      EXPECT_GT(compared, 30) << "tinted pixels away from any boundary";
    }
  }
}

// Facing pixels are 0.65 x the tint (grazing ones are checked per pixel above): the front face at full
// fill, read straight from the frame (an opaque tint over the wall).
TEST(SilhouetteGpu, FacingPixelsAre065TimesTheTint) {
  Case c = behind_wall("facing");
  c.eye = {0, 1, 6};
  c.target = {0, 1, 0};
  c.walls[0] = {{-3, 0, 1.9}, {3, 3, 2.0}, {0.5, 0.5, 0.5}};
  c.u.colour = {0.4f, 0.2f, 0.1f, 1.0f};
  c.u.shape = {0.3f, 1.0f, 0.0f, 0.0f};
  const Drawn d = draw(c);
  if (!d.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(d.shot);
  const auto* p = &(*d.shot->data)[(std::size_t{kH / 2} * kW + kW / 2) * 4];
  EXPECT_NEAR(p[0], pbr_reference::to_srgb8(0.4f * 0.65f), 2);
  EXPECT_NEAR(p[1], pbr_reference::to_srgb8(0.2f * 0.65f), 2);
  EXPECT_NEAR(p[2], pbr_reference::to_srgb8(0.1f * 0.65f), 2);
}

std::optional<double> resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return std::nullopt;
}

// An actor that takes a new place on every frame costs no memory per place. A driver may fold uniform
// values that decide a branch into a new compiled copy of the shader and keep every copy; the software
// driver did so for the camera-to-origin test, some 50 KB for each position the actor took.
TEST(SilhouetteGpu, AnActorMovingEveryFrameDoesNotGrowTheProcess) {
  constexpr int kWarmUp = 30, kMoving = 400;
  constexpr double kGrowthMib = 8;
  std::optional<double> before, after;
  const Drawn d = draw(behind_wall("moving"), [&](RenderTestApp& t, const std::vector<ecs::Entity>& actors) {
    for (int frame = 0; frame < kWarmUp + kMoving; ++frame) {
      // Measured from where the pipelines of the first frames are made: their compiled code is not a
      // cost of the places the actor takes.
      if (frame == kWarmUp) {
        t.renderer()->wait_for_pipelines();
        before = resident_mib();
      }
      t.world().get_mut<Transform>(actors[0])->translation.x = 0.001f * float(frame);
      t.app.update();
    }
    after = resident_mib();
  });
  if (!d.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(before && after);
  EXPECT_LT(*after - *before, kGrowthMib) << "over " << kMoving << " frames of a moving actor";
}

}  // namespace
}  // namespace nerith_look::silhouette

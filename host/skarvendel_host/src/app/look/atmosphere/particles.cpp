/*
 * Animates small effects with a fixed pool of cards whose poses are computed anew from the tick, a
 * seed and a card number, so no card carries motion state. Each frame update_atmosphere_particles
 * has collect_emitter_slots gather and rank the emitters, then card_placement gives each card its
 * local motion and card_pose its transform, mesh and material. Only missile positions and
 * directions, the last tick and the level revision persist, in ParticleTracks. Nothing is drawn
 * until build_atmosphere_assets has stored the shared handles.
 */
#include "app/look/atmosphere/particles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/look/atmosphere/local_haze.hpp"
#include "app/world/camera/camera.hpp"
#include "app/frame/float_order.hpp"
#include "app/world/lights/light_mapping.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/world/scene_routines/scene_routines.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::atmosphere {

namespace {

using engine::Quat;
using engine::Vec3;

constexpr std::uint8_t kEntityObject = 3, kEntityMissile = 5;
constexpr std::uint8_t kLightSkip = 0x01, kLightKeepHeight = 0x02;
constexpr float kMissileLeastHeight = 0.45f, kLightLeastHeight = 1.2f;
constexpr float kSplashMarkLift = 0.015f;
// Neighbouring cards start 0.618034 of a cycle and 2.399963 rad (about 137.5 degrees) apart. These
// golden-ratio steps spread any number of cards without clumps. A tick counts as 0.05 s, so a
// speed of 0.8 advances 0.04 of a cycle per tick.
constexpr double kGoldenStep = 0.618034, kTickSeconds = 0.05;
constexpr float kGoldenAngle = 2.399963f;
constexpr float kPi = std::numbers::pi_v<float>;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Frame axes turned by q: R's matrix times q's columns.
engine::Affine3 turned_frame(const engine::Affine3& root, Quat q, Vec3 origin) {
  // transform_vector leaves out the root's translation, so its turn and scale reach the axes while
  // the origin is given separately, already in world space.
  return {root.transform_vector(q.rotate({1, 0, 0})), root.transform_vector(q.rotate({0, 1, 0})),
          root.transform_vector(q.rotate({0, 0, 1})), origin};
}

// For emitters without a direction of their own: up stays the root's up.
engine::Affine3 root_frame(const engine::Affine3& root, Vec3 origin) {
  return {root.x_axis, root.y_axis, root.z_axis, origin};
}

// Lower ranks first: missile effects and rings, then embers, then the hero's motes. The rank
// decides what is lost when there are more emitters than slots.
int priority(ParticleKind kind) {
  if (kind == ParticleKind::Ember) return 1;
  if (kind == ParticleKind::Mote) return 2;
  return 0;
}

// Takes half the angle, as a quaternion stores it, so callers must halve the turn they want.
Quat z_turn(float half_angle) { return {0, 0, std::sin(half_angle), std::cos(half_angle)}; }

}  // namespace

std::optional<ParticleKind> particle_kind_of_missile(std::uint32_t type) {
  // The missile's light class picks its particles; of the fire class, the fire bolts, fireballs and flash
  // bursts (5, 14, 48) throw embers, the rest trail flames.
  const std::optional<std::uint8_t> light = lights::missile_light_class(type);
  if (!light) return std::nullopt;
  switch (*light) {
    case 0: return type == 5 || type == 14 || type == 48 ? ParticleKind::Ember : ParticleKind::FlameTrail;
    case 1: return ParticleKind::Streak;
    case 2: return ParticleKind::Splash;
    case 3: return ParticleKind::StarTrail;
    case 4: return ParticleKind::Helix;
    default: return std::nullopt;  // the two portals (10, 65)
  }
}

// Cards of a slot numbered at or past this count are hidden. card_placement relies on the numbers
// too: the twelve embers split into 6, 4 and 2.
std::uint32_t kind_card_count(ParticleKind kind) {
  switch (kind) {
    case ParticleKind::Mote: return 8;
    case ParticleKind::BlueRing:
    case ParticleKind::RedRing: return 24;
    default: return 12;
  }
}

// Cycles per second. At 0.8 a card repeats every 1.25 s or 25 ticks, while the ember's smoke cards
// (10 and 11) at 0.12 take about 8.3 s.
double kind_speed(ParticleKind kind, std::uint32_t card) {
  switch (kind) {
    case ParticleKind::Ember: return card >= 10 ? 0.12 : 0.8;
    case ParticleKind::Mote: return 0.12;
    case ParticleKind::FlameTrail: return 0.8;
    case ParticleKind::Streak: return 4.0;
    case ParticleKind::Splash: return 0.42;
    case ParticleKind::StarTrail: return 1.15;
    case ParticleKind::Helix: return 0.62;
    case ParticleKind::BlueRing:
    case ParticleKind::RedRing: return 0.3;
  }
  return 0.0;
}

// On unless the value is "0" or "off" in any letter case. Nothing is trimmed, so "off" with a
// space beside it leaves the particles on.
bool particles_switch_on(std::optional<std::string_view> value) {
  if (!value) return true;
  if (*value == "0") return false;
  if (value->size() != 3) return true;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return !(lower((*value)[0]) == 'o' && lower((*value)[1]) == 'f' && lower((*value)[2]) == 'f');
}

bool particles_enabled() {
  // The variable is read at the first call only, so later changes to it have no effect.
  static const bool on = [] {
    const char* v = std::getenv("SKARVENDEL_PARTICLES");
    return particles_switch_on(v ? std::optional<std::string_view>(v) : std::nullopt);
  }();
  return on;
}

// A pure function of its arguments: the same tick gives the same card, so everything stands still
// while the tick does. Offsets are in the emitter's frame, before its turn and scale.
CardPlacement card_placement(ParticleKind kind, std::uint32_t c, std::uint32_t seed, std::uint32_t tick) {
  // The seed is cut to 0..1023 to keep u small, as the sines below would lose precision on large
  // floats.
  const float u = static_cast<float>((seed % 1024u) + c);
  // Summed in double so that a high tick keeps its fraction. A flame trail card with u = 1 at tick
  // 10 has 0.618034 + 10 * 0.05 * 0.8 = 1.018034, so its phase is 0.018034.
  const double cycle =
      static_cast<double>(u) * kGoldenStep + static_cast<double>(tick) * kTickSeconds * kind_speed(kind, c);
  const float p = static_cast<float>(cycle - std::floor(cycle));
  const float a = 2.0f * p + kGoldenAngle * u;
  // m shrinks with age but stops at 0.05. n swells from 0 to 1 and back, so cards sized by it have
  // no size when the phase wraps and do not pop. The max removes the tiny negative that sin can
  // give near pi.
  const float m = std::max(1.0f - p, 0.05f), n = std::max(std::sin(kPi * p), 0.0f);
  CardPlacement out;
  out.phase = p;
  Vec3& o = out.offset;
  float &w = out.width, &h = out.height;
  switch (kind) {
    case ParticleKind::Ember:
      // Cards 0 to 5 are flame tongues close to the source, 6 to 9 are small sparks that rise
      // higher, and 10 and 11 are smoke that widens and drifts along +x.
      if (c < 6) {
        o = {0.07f * std::sin(a), 0.75f * p, 0.07f * std::cos(a)};
        w = 0.055f * m;
        h = 0.16f * m;
      } else if (c < 10) {
        o = {0.14f * std::sin(a), 0.2f + 1.4f * p, 0.14f * std::cos(a)};
        w = h = 0.012f * (1.0f - p);
      } else {
        const float spread = 0.05f + 0.24f * p;
        o = {0.2f * p + spread * std::sin(a), 0.45f + 1.8f * p, spread * std::cos(a)};
        w = h = n * (0.07f + 0.24f * p);
      }
      break;
    case ParticleKind::Mote:
      o = {1.8f * std::sin(a), 0.3f + 1.5f * p, 1.8f * std::cos(a)};
      w = h = 0.009f * n;
      break;
    case ParticleKind::FlameTrail:
      // Card 0 is a head of constant size. The others drift along +z, which lies behind the
      // missile because its frame's -z points along the motion.
      if (c == 0) {
        w = 0.12f;
        h = 0.16f;
      } else {
        o = {0.035f * p * std::sin(a), 0.035f * p * std::cos(a), 0.84f * p};
        const float fade = std::pow(1.0f - p, 1.3f);
        w = 0.07f * fade;
        h = 0.13f * fade;
      }
      break;
    case ParticleKind::Streak:
      if (c == 0) {
        w = 0.017f;
        h = 0.19f;
      } else {
        // The trail weaves as it falls back, at different rates in x and y. The cards start
        // between 0.1 and 0.135 in height and taper to 40 percent by the end of the cycle.
        o = {0.065f * std::sin(u + 19.0f * p), 0.028f * std::cos(27.0f * p + u), 0.96f * p};
        w = 0.009f * (1.0f - 0.6f * p);
        h = (0.1f + 0.035f * std::fabs(std::sin(1.3f * u))) * (1.0f - 0.6f * p);
      }
      break;
    case ParticleKind::Splash: {
      // Droplets hop outward: the radius grows from 0.12 to 0.32 while the height peaks at
      // mid-cycle.
      const float r = 0.12f + 0.2f * p;
      o = {r * std::sin(a), 0.015f + 0.22f * std::sin(kPi * p), r * std::cos(a)};
      w = 0.04f * n;
      h = 0.065f * n;
      break;
    }
    case ParticleKind::StarTrail:
      if (c == 0) {
        w = h = 0.2f;
      } else {
        o = {0.12f * p * std::sin(a), 0.12f * p * std::cos(a), 0.68f * p};
        w = h = 0.115f * (1.0f - p) * (1.0f - p);
      }
      break;
    case ParticleKind::Helix:
      if (c == 0) {
        w = h = 0.09f;
      } else {
        // The angle advances 9 rad here plus the 2 rad already in a, so a card winds about 1.75
        // times round the axis in one cycle.
        o = {0.11f * std::sin(9.0f * p + a), 0.11f * std::cos(9.0f * p + a), 0.62f * p};
        w = h = 0.055f * (1.0f - p);
      }
      break;
    case ParticleKind::BlueRing:
    case ParticleKind::RedRing:
      // Card 0 carries the whole ring mesh at scale 1. The other 23 circle on an ellipse of 0.55
      // by 0.8, the same as the mesh's outer edge, and round the same centre 0.8 above the origin.
      if (c == 0) {
        o = {0, 0.8f, 0};
        w = h = 1.0f;
      } else {
        // The turn is reduced in double before it becomes a float, so the motion stays smooth at
        // high ticks. One round takes about 209 ticks, and the cards sit 15 degrees apart.
        const double turn = std::fmod(0.03 * static_cast<double>(tick), 2.0 * std::numbers::pi);
        const float b = static_cast<float>(turn) + static_cast<float>(c) * 2.0f * kPi / 24.0f;
        o = {0.55f * std::cos(b), 0.8f + 0.8f * std::sin(b), 0.035f * std::sin(3.0f * b)};
        w = h = 0.035f + 0.025f * p;
      }
      break;
  }
  return out;
}

// Puts a placement into the world through the slot's frame, facing the camera by default, then
// overrides the rotation for trails, stars and the splash's floor marks. The root height is used
// only by those marks.
CardPose card_pose(const EmitterSlot& slot, std::uint32_t c, std::uint32_t tick, Quat view, float root_height) {
  const CardPlacement place = card_placement(slot.kind, c, slot.seed, tick);
  const engine::Affine3& f = slot.frame;
  const auto at = [&](Vec3 o) { return f.translation + f.x_axis * o.x + f.y_axis * o.y + f.z_axis * o.z; };
  CardPose pose;
  engine::Transform& t = pose.transform;
  t.translation = at(place.offset);
  t.rotation = view;
  t.scale = {place.width, place.height, place.width};
  switch (slot.kind) {
    case ParticleKind::Ember: pose.material = c >= 10 ? CardMaterial::Smoke : CardMaterial::Ember; break;
    case ParticleKind::Mote: pose.material = CardMaterial::Mote; break;
    case ParticleKind::FlameTrail: pose.material = CardMaterial::Ember; break;
    case ParticleKind::Streak: pose.material = CardMaterial::Streak; break;
    case ParticleKind::Splash: pose.material = CardMaterial::Splash; break;
    case ParticleKind::StarTrail:
      pose.material = CardMaterial::Star;
      pose.mesh = CardMesh::Star;
      break;
    case ParticleKind::Helix: pose.material = CardMaterial::Helix; break;
    case ParticleKind::BlueRing:
    case ParticleKind::RedRing:
      pose.material = slot.kind == ParticleKind::BlueRing ? CardMaterial::BlueRing : CardMaterial::RedRing;
      if (c == 0) pose.mesh = CardMesh::Ring;
      break;
  }
  if (slot.kind == ParticleKind::FlameTrail || slot.kind == ParticleKind::Streak) {
    // Point the card's long side along the missile's motion on screen.
    const Quat inverse{-view.x, -view.y, -view.z, view.w};
    const Vec3 v = inverse.rotate(f.z_axis * -1.0f);
    // A missile flying almost straight at or away from the camera has no usable screen direction,
    // and its card just faces the view. Otherwise motion to the right, v = (1, 0), gives a half
    // angle of -pi/4, a turn of -90 degrees that takes the card's up to the right.
    if (v.x * v.x + v.y * v.y > 0.001f) t.rotation = view * z_turn(-0.5f * std::atan2(v.x, v.y));
  } else if (slot.kind == ParticleKind::StarTrail) {
    // The star turns by half the phase in radians, about 29 degrees over one cycle.
    t.rotation = view * z_turn(place.phase / 4.0f);
  } else if (slot.kind == ParticleKind::Splash && c >= 8) {
    // Floor marks: laid flat just above the root's ground plane.
    const float n = std::max(std::sin(kPi * place.phase), 0.0f);
    // A turn of -90 degrees round x takes the card's +z normal to +y.
    t.rotation = {-0.7071068f, 0, 0, 0.7071068f};
    t.scale = Vec3::splat(0.08f * n);
    t.translation = at({place.offset.x, kSplashMarkLift, place.offset.z});
    // Only y is replaced. The splash frame is tilted with the camera and sits at the missile's
    // height, so its own y would leave the marks in the air.
    t.translation.y = root_height + kSplashMarkLift;
  }
  return pose;
}

// Gathers emitters from missiles, marked entities, warm lights and the local hero, drops those out
// of range, ranks the rest and returns at most kMaxEmitterSlots. in.scene must not be null. The
// missile tracks are updated on the way.
std::vector<EmitterSlot> collect_emitter_slots(const EmitterInputs& in, ParticleTracks& state) {
  std::vector<EmitterSlot> slots;
  slots.reserve(kMaxEmitterSlots);
  const SceneState& scene = *in.scene;
  const engine::Affine3& root = in.root;
  // state.tick still holds the previous frame's tick, as the caller stores the new one only after
  // this call. Frames drawn within one tick therefore leave the directions alone.
  const bool advanced = scene.tick != state.tick;
  for (const HostEntity& e : scene.entities) {
    if (e.kind != kEntityMissile) continue;
    const auto kind = particle_kind_of_missile(e.type);
    if (!kind) continue;
    const Vec3 p{e.x, std::max(e.height, kMissileLeastHeight), e.z};
    if (!finite(p)) continue;  // a broken record makes no card
    // try_emplace keeps an existing track. A missile seen for the first time points along -z until
    // it has moved.
    auto [it, added] = state.tracks.try_emplace(e.id, MissileTrack{p, {0, 0, -1}});
    MissileTrack& track = it->second;
    if (!added && advanced) {
      const Vec3 d = p - track.position;
      // The stored position advances only after a move of more than 0.01 units. Smaller steps add
      // up until they pass it, so slow missiles still get a direction and jitter does not turn
      // them.
      if (d.length_squared() > 0.0001f) {
        const Vec3 dir = d * (1.0f / d.length());
        track.direction = finite(dir) ? dir : Vec3{0, 0, -1};
        track.position = p;
      }
    }
    // Embers and splashes spread along the camera's axes. The other kinds need the flight
    // direction, so the arc turns the frame's -z onto it.
    const Quat q = *kind == ParticleKind::Ember || *kind == ParticleKind::Splash
                       ? in.view
                       : scene_routines::rotation_arc({0, 0, -1}, track.direction);
    slots.push_back({turned_frame(root, q, root.transform_point(p)), *kind, e.id});
  }
  // Tracks whose entity has left the scene are dropped, so the map cannot grow without end and an
  // id used again starts afresh.
  std::erase_if(state.tracks, [&](const auto& entry) {
    return std::none_of(scene.entities.begin(), scene.entities.end(),
                        [&](const HostEntity& e) { return e.id == entry.first; });
  });
  // The kind is checked before the cast, as an unknown number would index no known particle. These
  // frames are already in world space.
  for (const auto& [frame, marker] : in.marked)
    if (marker.first < kParticleKinds) slots.push_back({frame, static_cast<ParticleKind>(marker.first), marker.second});
  for (const HostLight& l : scene.lights) {
    const bool warm = l.radius > 0 && l.red >= 161 && lights::is_warm(l);
    if (!warm) continue;
    const bool owned_by_object = std::any_of(scene.entities.begin(), scene.entities.end(), [&](const HostEntity& e) {
      return e.kind == kEntityObject && e.id == l.owner;
    });
    // Lights with the skip bit get embers only if an object in the scene owns them.
    if ((l.owned & kLightSkip) && !owned_by_object) continue;
    const float y = (l.owned & kLightKeepHeight) ? l.height : std::max(l.height, kLightLeastHeight);
    // The bits of the position and the owner make a seed that holds while the light stands still
    // and usually differs between lights, so neighbouring flames do not move in step.
    const std::uint32_t seed = std::bit_cast<std::uint32_t>(l.x) ^ std::bit_cast<std::uint32_t>(l.z) ^ l.owner;
    slots.push_back({root_frame(root, root.transform_point({l.x, y, l.z})), ParticleKind::Ember, seed});
  }
  const HostEntity* hero = local_hero_record(scene);
  if (hero)
    slots.push_back({root_frame(root, root.transform_point({hero->x, hero->height, hero->z})), ParticleKind::Mote, 0});

  // The rig's focus comes first, then the hero, then the scene's anchor, so there is a centre to
  // measure from even without a hero.
  const Vec3 focus = in.rig_focus ? *in.rig_focus
                     : hero       ? root.transform_point({hero->x, hero->height, hero->z})
                                  : root.transform_point(scene.anchor);
  struct Ranked {
    int priority;
    float distance;
    EmitterSlot slot;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(slots.size());
  for (const EmitterSlot& s : slots) {
    const float d = (s.frame.translation - focus).length_squared();
    // The limit itself is still in range. A NaN distance fails the comparison, so such a slot
    // never reaches the sort.
    if (d <= kEmitterRange * kEmitterRange) ranked.push_back({priority(s.kind), d, s});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    // Rank outweighs distance: a missile at the edge of the range goes before an ember beside the
    // hero. Equal distances fall back to the seed.
    if (a.priority != b.priority) return a.priority < b.priority;
    const auto da = total_order_key(a.distance), db = total_order_key(b.distance);
    if (da != db) return da < db;
    return a.slot.seed < b.slot.seed;
  });
  // The cut follows the sort, so what goes is the lowest ranked and farthest.
  if (ranked.size() > kMaxEmitterSlots) ranked.resize(kMaxEmitterSlots);
  slots.clear();
  for (const Ranked& r : ranked) slots.push_back(r.slot);
  return slots;
}

engine::Mesh particle_card_mesh() {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                        std::vector<Vec3>{{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}});
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 0, 1}));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, std::vector<engine::Vec2>{{1, 0}, {0, 0}, {0, 1}, {1, 1}});
  mesh.insert_indices(engine::Indices::u32({0, 1, 2, 0, 2, 3}));
  return mesh;
}

// Builds the star as a fan round a centre vertex, or the ring as a closed strip of 48 segments.
// Both are flat in z = 0 with normals along +z.
engine::Mesh particle_shape_mesh(bool ring) {
  std::vector<Vec3> positions;
  std::vector<engine::Vec2> uvs;
  std::vector<std::uint32_t> indices;
  if (!ring) {
    positions.push_back({0, 0, 0});
    uvs.push_back({0.5f, 0.5f});
    for (std::uint32_t j = 0; j < 8; ++j) {
      const float angle = static_cast<float>(j) * 0.125f * 2.0f * kPi;
      // Even points reach 1 and odd ones 0.18, which makes four long spikes.
      const float radius = j % 2 == 0 ? 1.0f : 0.18f;
      const Vec3 v{std::cos(angle) * radius, std::sin(angle) * radius, 0};
      positions.push_back(v);
      uvs.push_back({0.5f + 0.45f * v.x, 0.5f + 0.45f * v.y});
    }
    // The rim starts at vertex 1 and the last triangle closes it: j = 7 gives 0, 8, 1.
    for (std::uint32_t j = 0; j < 8; ++j) indices.insert(indices.end(), {0, j + 1, (j + 1) % 8 + 1});
  } else {
    constexpr std::uint32_t kSegments = 48;
    for (std::uint32_t d = 0; d < kSegments; ++d) {
      const float t = static_cast<float>(d) / kSegments * 2.0f * kPi;
      // The inner and outer edge share one point of the texture, halfway from the disc's centre to
      // its rim, so the band has an even opacity of about a quarter and no fade across it.
      const engine::Vec2 uv{0.5f + 0.25f * std::cos(t), 0.5f + 0.25f * std::sin(t)};
      positions.push_back({0.55f * 0.93f * std::cos(t), 0.8f * 0.93f * std::sin(t), 0});
      positions.push_back({0.55f * std::cos(t), 0.8f * std::sin(t), 0});
      uvs.insert(uvs.end(), {uv, uv});
      // Vertices alternate inner 2d and outer 2d + 1. After d = 47 the next index wraps to 0 and
      // joins the strip without a gap.
      const std::uint32_t next = (d + 1) % kSegments;
      indices.insert(indices.end(), {2 * d, 2 * d + 1, 2 * next, 2 * d + 1, 2 * next + 1, 2 * next});
    }
  }
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  const std::size_t count = positions.size();
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(count, Vec3{0, 0, 1}));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
  mesh.insert_indices(engine::Indices::u32(std::move(indices)));
  return mesh;
}

// White throughout, with only alpha falling off, so each material's tint passes through unchanged.
engine::Image soft_disc_image() {
  constexpr std::uint32_t kSize = 32;
  std::vector<std::uint8_t> texels;
  texels.reserve(kSize * kSize * 4);
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      // The centre lies between texels 15 and 16, at 15.5. Texel (15, 15) gets an alpha of 232,
      // and the corners lie beyond radius 1, where the max holds them at 0.
      const float u = (static_cast<float>(x) - 15.5f) / 15.5f, v = (static_cast<float>(y) - 15.5f) / 15.5f;
      const float fall = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v));
      const float alpha = std::min(255.0f, std::max(0.0f, fall * fall * 255.0f));
      texels.insert(texels.end(), {255, 255, 255, static_cast<std::uint8_t>(alpha)});
    }
  engine::Image image;
  image.data = std::move(texels);
  image.size = {kSize, kSize, 1};
  image.format = engine::TextureFormat::Rgba8UnormSrgb;
  image.asset_usage = engine::RenderAssetUsages::default_usages();
  return image;
}

std::array<engine::StandardMaterial, 9> particle_materials(const engine::Handle<engine::Image>& disc) {
  struct Tint {
    float base[4];
    float emissive[3];
  };
  // update_atmosphere_particles indexes the finished array with CardMaterial's value, so the order
  // of these rows must follow that enum.
  constexpr Tint kTints[9] = {
      {{1.0f, 0.55f, 0.14f, 0.72f}, {5.0f, 1.8f, 0.25f}},  {{0.34f, 0.33f, 0.3f, 0.1f}, {0, 0, 0}},
      {{0.58f, 0.57f, 0.52f, 0.08f}, {0, 0, 0}},           {{0.16f, 0.42f, 1.0f, 0.55f}, {0.2f, 1.0f, 4.0f}},
      {{1.0f, 0.12f, 0.03f, 0.55f}, {4.0f, 0.3f, 0.08f}},  {{0.48f, 0.76f, 1.0f, 0.72f}, {0.7f, 2.0f, 5.0f}},
      {{0.32f, 0.85f, 0.12f, 0.3f}, {0.2f, 1.7f, 0.05f}},  {{0.85f, 0.94f, 1.0f, 0.68f}, {2.8f, 3.5f, 4.0f}},
      {{0.24f, 0.78f, 0.64f, 0.55f}, {0.3f, 2.0f, 1.25f}},
  };
  std::array<engine::StandardMaterial, 9> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    engine::StandardMaterial& m = out[i];
    const Tint& t = kTints[i];
    m.base_color = engine::Color::srgba(t.base[0], t.base[1], t.base[2], t.base[3]);
    m.emissive = engine::Color::linear_rgba(t.emissive[0], t.emissive[1], t.emissive[2], 1.0f);
    m.base_color_texture = disc;
    m.emissive_texture = disc;
    m.alpha_mode = engine::AlphaMode::blend();
    m.unlit = true;
    // With no culling a card, star or ring stays visible when seen from behind.
    m.cull_mode = std::nullopt;
    m.double_sided = false;
  }
  return out;
}

// Needs the image, mesh and material stores to exist. The disc is added first because every
// material holds its handle, and the resource goes in last, complete, since its presence is what
// lets the update start.
void build_atmosphere_assets(ecs::World& world) {
  const engine::Handle<engine::Image> disc = world.resource_mut<engine::Assets<engine::Image>>().add(soft_disc_image());
  AtmosphereAssets assets;
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  assets.card = meshes.add(particle_card_mesh());
  assets.star = meshes.add(particle_shape_mesh(false));
  assets.ring = meshes.add(particle_shape_mesh(true));
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  auto built = particle_materials(disc);
  for (std::size_t i = 0; i < built.size(); ++i) assets.materials[i] = materials.add(std::move(built[i]));
  auto& images = world.resource_mut<engine::Assets<engine::Image>>();
  assets.beam = images.add(haze_density_texture(true));
  assets.glow = images.add(haze_density_texture(false));
  world.insert_resource(std::move(assets));
}

namespace {

// The slot is the card's fixed number in the pool. It ties the entity to an emitter and a card
// number, so the order in which the query returns the cards does not matter.
struct Card {
  ecs::Entity entity;
  std::uint64_t slot;
};

std::vector<Card> pool_cards(ecs::World& world) {
  std::vector<Card> cards;
  engine::render::detail::for_each<ecs::Entity, const Particle&>(world, [&](auto item) {
    cards.push_back({std::get<0>(item), std::get<1>(item).slot});
  });
  return cards;
}

// The single entity's global transform carrying the marker; none when there is not exactly one.
template <class Marker>
std::optional<engine::Affine3> single_transform(ecs::World& world) {
  std::optional<engine::Affine3> found;
  int count = 0;
  engine::render::detail::for_each<const engine::GlobalTransform&, ecs::With<Marker>>(world, [&](const auto& g) {
    ++count;
    found = g.affine;
  });
  return count == 1 ? found : std::nullopt;
}

void set_visibility(ecs::World& world, ecs::Entity e, engine::Visibility wanted) {
  // Reads first and takes mutable access only on a difference, so cards that keep their state are
  // not written. An entity without the component is left alone.
  if (const auto* v = world.get<engine::Visibility>(e); v && *v != wanted)
    *world.get_mut<engine::Visibility>(e) = wanted;
}

}  // namespace

// Either clears everything while the effect is inactive, or fills the pool, refreshes the slots
// and poses each card. Cards are reused, never created per effect.
void update_atmosphere_particles(ecs::World& world) {
  const auto* assets = world.get_resource<AtmosphereAssets>();
  if (!assets) return;
  if (!world.get_resource<ParticleTracks>()) world.insert_resource(ParticleTracks{});
  if (!world.get_resource<AtmosphereSceneStats>()) world.insert_resource(AtmosphereSceneStats{});
  const auto* scene = world.get_resource<SceneState>();
  const bool active = particles_enabled() && render_mode::is_3d(world.get_resource<render_mode::ActiveRenderMode>()) &&
                      scene && scene->in_game == 1 && scene->level_revision != 0;
  std::vector<Card> cards = pool_cards(world);
  // Leaving the 3D view or the level despawns the whole pool and forgets the tracks. The next
  // active frame starts with an empty pool and fills it again.
  if (!active) {
    auto& stats = world.resource_mut<AtmosphereSceneStats>();
    stats.emitters = stats.particle_cards = 0;
    for (const Card& c : cards) world.despawn(c.entity);
    world.resource_mut<ParticleTracks>().tracks.clear();
    return;
  }
  if (cards.empty()) {
    // The fresh pool is placed from the next frame on, as cards spawned through commands would be.
    const AtmosphereAssets copy = *assets;
    // The handles come from a copy because assets points into the world that spawn changes.
    for (std::uint64_t k = 0; k < kParticlePool; ++k)
      world.spawn(Particle{k}, engine::Mesh3d{copy.card},
                  engine::MeshMaterial3d<engine::StandardMaterial>{copy.materials[0]}, engine::Transform{},
                  engine::Visibility::Hidden, engine::NotShadowCaster{});
  }

  ParticleTracks& state = world.resource_mut<ParticleTracks>();
  // Tracks of another level must go, as its entity ids could match new missiles and give them
  // false directions.
  if (scene->level_revision != state.revision) {
    state.tracks.clear();
    state.revision = scene->level_revision;
  } else if (scene->tick < state.tick) {
    // A tick that runs backwards within the same level makes the stored positions meaningless too.
    state.tracks.clear();
  }

  const auto root = single_transform<WorldRoot>(world);
  const auto camera = single_transform<camera::MainCamera>(world);
  // Without exactly one main camera the cards keep the identity rotation.
  Quat view = Quat::identity();
  if (camera) {
    Vec3 scale, translation;
    camera->to_scale_rotation_translation(scale, view, translation);
  }
  std::vector<EmitterSlot> slots;
  // Without exactly one world root there are no slots, and the loop below hides every card.
  if (root) {
    EmitterInputs in;
    in.scene = scene;
    in.root = *root;
    in.view = view;
    if (const auto* rig = world.get_resource<camera::CameraRig>(); rig && rig->started) in.rig_focus = rig->focus;
    engine::render::detail::for_each<ecs::Entity, const AtmosphereEmitter&, const engine::GlobalTransform&>(
        world, [&](auto item) {
          auto [e, marker, g] = item;
          // The seed is the low 32 bits of the entity, so it holds for as long as the entity
          // lives.
          in.marked.push_back({g.affine, {marker.kind, static_cast<std::uint32_t>(e.bits)}});
        });
    slots = collect_emitter_slots(in, world.resource_mut<ParticleTracks>());
  }
  // Stored after the slots are collected, because collect_emitter_slots compares the old value
  // with the scene's tick.
  world.resource_mut<ParticleTracks>().tick = scene->tick;

  const float root_height = root ? root->translation.y : 0.0f;
  const std::uint32_t tick = scene->tick;
  const AtmosphereAssets handles = world.resource<AtmosphereAssets>();
  std::uint64_t shown = 0;
  for (const Card& card : cards) {
    // Each run of kCardsPerSlot pool cards serves one slot. A card may serve a different emitter
    // next frame when the ranking shifts, which is harmless because poses depend on nothing kept
    // in the card.
    const std::size_t i = card.slot / kCardsPerSlot;
    const auto c = static_cast<std::uint32_t>(card.slot % kCardsPerSlot);
    // Spare cards are hidden and stay in the pool. A slot of motes, for example, shows cards 0 to
    // 7 and hides the rest of its run.
    if (i >= slots.size() || c >= kind_card_count(slots[i].kind)) {
      set_visibility(world, card.entity, engine::Visibility::Hidden);
      continue;
    }
    const CardPose pose = card_pose(slots[i], c, tick, view, root_height);
    // The transform, mesh and material are each compared before they are written, so a card whose
    // pose has not changed costs only reads.
    if (const auto* t = world.get<engine::Transform>(card.entity); t && !(*t == pose.transform))
      *world.get_mut<engine::Transform>(card.entity) = pose.transform;
    const engine::Handle<engine::Mesh>& mesh = pose.mesh == CardMesh::Star   ? handles.star
                                               : pose.mesh == CardMesh::Ring ? handles.ring
                                                                             : handles.card;
    if (const auto* m = world.get<engine::Mesh3d>(card.entity); m && !(m->handle == mesh))
      world.get_mut<engine::Mesh3d>(card.entity)->handle = mesh;
    const auto& material = handles.materials[static_cast<std::size_t>(pose.material)];
    using Material = engine::MeshMaterial3d<engine::StandardMaterial>;
    if (const auto* m = world.get<Material>(card.entity); m && !(m->handle == material))
      world.get_mut<Material>(card.entity)->handle = material;
    set_visibility(world, card.entity, engine::Visibility::Visible);
    ++shown;
  }
  auto& stats = world.resource_mut<AtmosphereSceneStats>();
  // Emitters counts the chosen slots, cards only those made visible. In the frame that spawns the
  // pool the first can be above 0 while the second is still 0.
  stats.emitters = slots.size();
  stats.particle_cards = shown;
}

}  // namespace skarvendel_host::app::atmosphere

// The script's entity clicks: the nearest entity of a kind, an entity by its native id, and the nearest
// object the local hero can walk to. In the 2D views they click the entity's sprite; in the 3D view they
// hand the core the entity and its tile as the hover target.
#include <bit>
#include <cmath>

#include "app/tools/script/runner_internal.hpp"
#include "app/frame/core/pending_core_records.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::script {

namespace {

// Indexed by the entity's kind number, so the order matters: kind 3 is logged as "Object", and 6
// or more as "Entity".
constexpr std::string_view kKindNames[] = {"Player", "Monster", "Towner", "Object", "Item", "Missile"};

std::string_view kind_name(std::uint8_t kind) { return kind < std::size(kKindNames) ? kKindNames[kind] : "Entity"; }

// Total order of 32-bit floats.
std::int32_t order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // For a negative float the shift gives all ones, halved to 0x7FFFFFFF, so every bit but the sign
  // is flipped and larger magnitudes sort lower: -1.0 (0xBF800000) becomes 0xC07FFFFF. Positive
  // values keep their bits. Unlike `<` on floats, this also gives a NaN a fixed place.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Floor, not truncation, so negative positions land in the right tile: -0.5 gives -1, not 0. The
// tile's second coordinate comes from the entity's z.
std::pair<std::int32_t, std::int32_t> tile_of(const HostEntity& e) {
  return {static_cast<std::int32_t>(std::floor(e.x)), static_cast<std::int32_t>(std::floor(e.z))};
}

// The result points into the scene's own entity list, so it holds only while that list is
// unchanged. Null for no scene or an unknown id.
const HostEntity* find_entity(const SceneState* scene, std::uint32_t id) {
  if (!scene) return nullptr;
  for (const HostEntity& e : scene->entities)
    if (e.id == id) return &e;
  return nullptr;
}

// The nearest candidate that passes `keep`; earlier entries win ties.
template <class Keep>
const HostEntity* nearest(const SceneState* scene, const command::EntityNearest& c, Keep keep) {
  if (!scene) return nullptr;
  const auto [rx, ry] = reference_point(scene);
  const HostEntity* best = nullptr;
  std::int32_t best_key = 0;
  for (const HostEntity& e : scene->entities) {
    // Dead entities and the local hero are never candidates, whatever kind is asked for.
    if (e.kind != c.kind || (e.flags & (HostEntityFlagDead | HostEntityFlagLocalHero))) continue;
    if (c.type && e.type != *c.type) continue;
    if (!keep(e)) continue;
    const float dx = e.x - rx, dy = e.z - ry;
    // Squared distance orders the candidates as the distance would, without a root.
    const std::int32_t key = order_key(dx * dx + dy * dy);
    // Strictly less, so an equally distant later entry does not replace the first.
    if (!best || key < best_key) {
      best = &e;
      best_key = key;
    }
  }
  return best;
}

// The 3D click: the entity and its tile as the hover target for 31 frames and through the click, the press
// 0.15 s later.
void click_in_3d(Frame& f, const HostEntity& e, std::uint32_t button) {
  const auto [tx, ty] = tile_of(e);
  f.target_in_3d(tx, ty, e.id, kHoverFrames, button, kClickRelease);
}

// The 2D click on an entity's sprite; a warning when it has no click point on the screen.
template <class Warn>
Outcome click_in_2d(Frame& f, std::uint32_t id, std::uint32_t button, Warn warn) {
  // No layout and no click point end the same way: the caller's warning, then Completed, so a
  // missed click is not reported as a failure.
  const auto p = f.layout ? f.layout->entity_click_point(id) : std::nullopt;
  if (!p) {
    warn();
    return Outcome::Completed;
  }
  f.input.pointerX = static_cast<std::int32_t>(p->first);
  f.input.pointerY = static_cast<std::int32_t>(p->second);
  // Button 0 only moves the pointer, without a press.
  if (button) f.queue_press(button, kTargetPressDelay, kClickRelease);
  return Outcome::Completed;
}

}  // namespace

// Picks the target in up to three passes, each less strict: in the 2D view first entities with a
// click point, then those drawn at all, then any that match. A farther entity that can be clicked
// is thus preferred to a nearer one that cannot. In the 3D view only the last pass runs, since the
// click there needs no point on the screen.
Outcome run(Frame& f, const command::EntityNearest& c) {
  auto log = module_logger(kModule);
  const HostEntity* target = nullptr;
  std::optional<std::pair<float, float>> point;
  if (f.view_2d && f.layout) {
    const auto& layout = *f.layout;
    target = nearest(f.scene, c, [&](const HostEntity& e) { return layout.entity_click_point(e.id).has_value(); });
    // Only the first pass sets the point; a target from the later passes leaves it empty and leads
    // to the walking steps below.
    if (target) point = layout.entity_click_point(target->id);
    if (!target) target = nearest(f.scene, c, [&](const HostEntity& e) { return layout.entity_drawn_in_2d(e.id); });
  }
  if (!target) target = nearest(f.scene, c, [](const HostEntity&) { return true; });
  if (!target) {
    log->warn("script: no {} to click", kind_name(c.kind));
    return Outcome::Completed;
  }
  if (!f.view_2d) {
    const auto [tx, ty] = tile_of(*target);
    log->info("script: clicking {} {} at tile {},{}", kind_name(c.kind), hex_id(target->id), tx, ty);
    click_in_3d(f, *target, c.button);
    return Outcome::Completed;
  }
  if (point) {
    const auto px = static_cast<std::int32_t>(point->first), py = static_cast<std::int32_t>(point->second);
    log->info("script: clicking {} {} at pointer {},{}", kind_name(c.kind), hex_id(target->id), px, py);
    f.input.pointerX = px;
    f.input.pointerY = py;
    if (c.button) f.queue_press(c.button, kTargetPressDelay, kClickRelease);
    return Outcome::Completed;
  }
  // The target has no click point yet, so the hero is sent toward it with left clicks on the
  // ground and the command is postponed. The runner's counter carries the tries from one run to
  // the next; after 20 the command gives up with the warning below.
  if (f.runner.attempts < 20) {
    const auto q = f.layout ? find_click_point_toward(*f.layout, reference_point(f.scene), {target->x, target->z}, 6.0f)
                            : std::nullopt;
    if (q) {
      f.input.pointerX = q->first;
      f.input.pointerY = q->second;
      f.queue_press(kButtonLeft, 0.1f, 0.8f);
    }
    // Counted also when no point toward the target was found, so the waiting ends in that case
    // too.
    ++f.runner.attempts;
    return f.postpone(1.0f);
  }
  log->warn("script: {} {} never came into the 2D view", kind_name(c.kind), hex_id(target->id));
  return Outcome::Completed;
}

// Unlike the nearest-entity command this one does not walk or retry: an entity that has left the
// scene, or has no click point in the 2D view, gives a warning and the command completes.
Outcome run(Frame& f, const command::EntityId& c) {
  auto log = module_logger(kModule);
  const HostEntity* e = find_entity(f.scene, c.id);
  if (!e) {
    log->warn("script: observed native entity {} is no longer present", hex_id(c.id));
    return Outcome::Completed;
  }
  if (f.view_2d)
    return click_in_2d(f, c.id, c.button,
                       [&] { log->warn("script: native entity {} is outside the 2D view", hex_id(c.id)); });
  const auto [tx, ty] = tile_of(*e);
  log->info("script: clicking observed native entity {} kind {} at tile {},{}", hex_id(c.id), e->kind, tx, ty);
  click_in_3d(f, *e, c.button);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::EntityReachable& c) {
  auto log = module_logger(kModule);
  // The core is asked only while attached; id 0 stands for no object found.
  const std::uint32_t id = f.core_attached ? HostFindNearestObject(static_cast<std::int32_t>(c.type)) : 0;
  // The core's answer must also be in the scene's entity list, because the 3D click takes its tile
  // from there; an id missing from it ends in the same warning as no object.
  const HostEntity* e = id ? find_entity(f.scene, id) : nullptr;
  if (!e) {
    log->warn("script: no reachable object type {} to click", c.type);
    return Outcome::Completed;
  }
  if (f.view_2d)
    return click_in_2d(f, id, c.button, [&] {
      log->warn("script: reachable object {} is outside the 2D view; use World3D for navigation", hex_id(id));
    });
  const auto [tx, ty] = tile_of(*e);
  log->info("script: clicking reachable Object {} type {} at tile {},{}", hex_id(id), e->type, tx, ty);
  click_in_3d(f, *e, c.button);
  return Outcome::Completed;
}

}  // namespace skarvendel_host::app::script

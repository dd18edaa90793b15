/*
 * Plays the hero by writing into the pending input record, in two separate modes. On level 0 it
 * clicks around the scene anchor on a wall-clock timer; elsewhere it acts at most once per core
 * tick, choosing a target, a button and a hover tile from the entity list. `AutoplayState` carries
 * what must outlast a frame: the target, the time of the last press, the key still to be released
 * and the counts for the audit. Buttons stay held in the record between calls, so each path that
 * stops acting has to release them itself or leave them deliberately as they are.
 */
#include "app/world/input/autoplay.hpp"

#include "app/world/input/pick_tests.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include <nlohmann/json.hpp>

#include "app/world/input/input.hpp"
#include "app/world/input/pick_services.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/core/core_start.hpp"
#include "engine/time/time.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"
#include "app/frame/plain_number.hpp"

namespace skarvendel_host::app::input {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::input";
constexpr std::uint8_t kMonster = 1;
constexpr std::uint16_t kHitReaction = 3;
constexpr std::uint32_t kSorcerer = 2;

// The position must be finite, because distances computed from it are compared against ranges.
bool alive_monster(const HostEntityEntry& e) {
  return e.kind == kMonster && !(e.flags & HostEntityFlagDead) && std::isfinite(e.x) && std::isfinite(e.z);
}
bool visible(const HostEntityEntry& e) { return !(e.flags & HostEntityFlagHidden); }
// Squared distance on the ground plane; callers compare it with a squared range, which saves the
// root.
float distance2(const HostEntityEntry& e, float x, float z) { return (e.x - x) * (e.x - x) + (e.z - z) * (e.z - z); }

bool is_mana_potion(std::int32_t misc) { return misc == 6 || misc == 7 || misc == 18 || misc == 19; }

void press(HostInputRecord& r, std::uint32_t b) {
  r.buttonsHeld |= b;
  r.buttonsPressed |= b;
}
// Does nothing for a button that is not held, so no release is reported without a hold before it.
void release(HostInputRecord& r, std::uint32_t b, std::uint32_t& released) {
  if (!(r.buttonsHeld & b)) return;
  r.buttonsHeld &= ~b;
  r.buttonsReleased |= b;
  released |= b;
}
void release_all(HostInputRecord& r) {
  r.buttonsReleased |= r.buttonsHeld;
  r.buttonsHeld = 0;
}
// A full record drops the entry silently. Callers that must not lose a key test `keyCount` first.
void add_key(HostInputRecord& r, std::int32_t key, bool down) {
  if (r.keyCount >= kMaxKeyEntries) return;
  r.keys[r.keyCount++] = HostKeyEntry{key, 0, static_cast<std::uint8_t>(down ? 1 : 0), 0};
}

nlohmann::json position(const HostEntityEntry& e) { return nlohmann::json::array({e.x, e.height, e.z}); }

// The audit line's monster entries, in entity-list order.
nlohmann::json monster_audit_entries(std::span<const HostEntityEntry> entities) {
  nlohmann::json monsters = nlohmann::json::array();
  for (const HostEntityEntry& e : entities)
    if (e.kind == kMonster)
      monsters.push_back({{"animation", e.animation},
                          {"dead", (e.flags & HostEntityFlagDead) != 0},
                          {"flags", e.flags},
                          {"frame", e.frame},
                          {"id", e.id},
                          {"position", position(e)},
                          {"type", e.type},
                          {"visible", visible(e)}});
  return monsters;
}

}  // namespace

std::uint32_t autoplay_start_tick(const char* value) {
  if (!value) return 0;
  return parse_plain_u32(value).value_or(0);
}

const HostEntityEntry* choose_autoplay_target(std::span<const HostEntityEntry> entities, float hx, float hz,
                                              std::uint32_t current) {
  // The current target is kept unless the new one is clearly better, so the hero does not waver
  // between two monsters. With the current one at 5 and the nearest at 1.5 it switches; with the
  // nearest at 2.0 it stays.
  const HostEntityEntry* n = nearest_monster_within(entities, hx, hz, 18, true);
  const HostEntityEntry* t = nullptr;
  if (current)
    for (const HostEntityEntry& e : entities)
      if (e.id == current && alive_monster(e) && visible(e) && distance2(e, hx, hz) <= 12.0f * 12.0f) {
        t = &e;
        break;
      }
  if (t) {
    if (!n || distance2(*t, hx, hz) <= 2.5f * 2.5f) return t;
    return distance2(*n, hx, hz) <= 1.8f * 1.8f ? n : t;
  }
  if (n) return n;
  return nearest_monster_within(entities, hx, hz, 30, false);
}

void run_autoplay(ecs::World& w) {
  const auto* options = w.get_resource<HostOptions>();
  const auto* scene = w.get_resource<SceneState>();
  auto* pending = w.get_resource_mut<PendingInput>();
  if (!options || !options->autoplay || !scene || scene->in_game != 1 || !pending) return;
  // Created on first use, so the state exists only once autoplay has met a running game.
  if (!w.contains_resource<AutoplayState>()) w.insert_resource(AutoplayState{});
  AutoplayState& s = w.resource_mut<AutoplayState>();
  HostInputRecord& r = pending->record;
  const std::int32_t ui_w = options->ui_width > 0 ? options->ui_width : 640;
  const std::int32_t ui_h = options->ui_height > 0 ? options->ui_height : 480;
  auto log = module_logger(kModule);

  if (scene->level_number == 0) {
    const auto* clock = w.get_resource<engine::Time>();
    // This branch goes by seconds and does not touch the tick state below.
    const float now = clock ? clock->elapsed_secs() : 0.0f;
    if (now >= s.next_explore_time) {
      static constexpr std::int32_t kSteps[6][2] = {{3, 1}, {-2, 3}, {-3, -2}, {2, -3}, {4, 4}, {-4, 0}};
      s.next_explore_time = now + 1.4f;
      // The counter is raised before use, so the first click takes entry 1, (-2, 3): an anchor at
      // (10.7, 20.2) gives tile (8, 23). Tiles are kept at 1 or above.
      const std::uint64_t n = ++s.explore_step;
      const auto& step = kSteps[n % 6];
      r.hoverTileX = std::max(static_cast<std::int32_t>(std::floor(scene->anchor.x)) + step[0], 1);
      r.hoverTileY = std::max(static_cast<std::int32_t>(std::floor(scene->anchor.z)) + step[1], 1);
      r.hoverTarget = 0;
      r.options &= ~kOptionNoHover;
      r.pointerX = ui_w / 2;
      r.pointerY = ui_h / 3;
      // Each third click uses the right button, the others the left.
      press(r, n % 3 == 0 ? kButtonRight : kButtonLeft);
    } else if (r.buttonsHeld && now > s.next_explore_time - 1.0f) {
      release_all(r);
    }
    return;
  }

  // The environment is read once, on the first update outside level 0; later changes to it have no
  // effect. If the audit file cannot be opened, the driver warns and plays on without it.
  if (!s.initialised) {
    s.start_tick = autoplay_start_tick(std::getenv("SKARVENDEL_AUTOPLAY_START_TICK"));
    if (const char* path = std::getenv("SKARVENDEL_AUTOPLAY_AUDIT")) {
      auto file = std::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
      if (*file)
        s.audit = std::move(file);
      else
        log->warn("autoplay: cannot create native audit {}: {}", path, std::strerror(errno));
    }
    s.initialised = true;
  }
  const std::uint32_t tick = scene->tick;
  // Several frames can show the same tick. Acting on each would count presses and holds in frames
  // instead of ticks, so repeats return and leave held buttons alone.
  if (tick < s.start_tick || (s.last_tick_valid && tick == s.last_tick)) return;
  const bool rewound = s.last_tick_valid && tick < s.last_tick;
  // Entity ids, counts and tick marks belong to one run of one level, so a new level or a tick
  // that went backwards clears them.
  if (!s.level_valid || scene->level_number != s.level_seen || rewound) {
    s.level_valid = true;
    s.level_seen = scene->level_number;
    s.target = 0;
    s.anchor_valid = false;
    s.last_move_tick = tick;
    s.seen_alive.clear();
    s.seen_dead.clear();
    s.native_deaths = s.native_hit_reactions = 0;
    s.target_state = 0;
    s.key_pending = false;
    s.last_potion_tick = 0;
    if (rewound) log->info("autoplay: native rewind reset at tick={}", tick);
  }
  s.last_tick = tick;
  s.last_tick_valid = true;
  // The release comes on a later tick than the press. With a full record it stays pending and is
  // tried again on the next tick. It stands before the panel check, so an open panel does not hold
  // it back.
  if (s.key_pending && static_cast<std::int64_t>(tick) >= s.release_tick) {
    if (r.keyCount < kMaxKeyEntries) {
      add_key(r, s.pending_key, false);
      s.key_pending = false;
    }
  }
  // A panel that takes the pointer would receive the driver's clicks, so held buttons are let go
  // and nothing else is done.
  if (const auto* ui = w.get_resource<GameUi>(); ui && (ui->panel_flags & ~kPanelWithoutPointer)) {
    release_all(r);
    return;
  }
  const HostEntityEntry* hero = local_hero_record(*scene);
  if (!hero || (hero->flags & HostEntityFlagDead)) return;
  // The anchor moves only when the hero has gone more than 0.2 from it. `last_move_tick` therefore
  // grows old while he merely jitters on the spot, which is the test for being stuck further down.
  if (!s.anchor_valid || std::hypot(hero->x - s.anchor_x, hero->z - s.anchor_z) > 0.2f) {
    s.anchor_valid = true;
    s.anchor_x = hero->x;
    s.anchor_z = hero->z;
    s.last_move_tick = tick;
  }
  for (const HostEntityEntry& e : scene->entities) {
    if (e.kind != kMonster) continue;
    const bool dead = (e.flags & HostEntityFlagDead) != 0;
    if (!dead && visible(e)) s.seen_alive.insert(e.id);
    // Only monsters earlier seen alive and visible count, so corpses already lying in the level do
    // not. The result of `insert` makes each id count once.
    if (dead && s.seen_alive.contains(e.id) && s.seen_dead.insert(e.id).second) {
      ++s.native_deaths;
      log->info("autoplay: native death id={:#} type={} tick={} kills={}", e.id, (e.type & 0xFF) + 1, tick,
                s.native_deaths);
    }
    if (s.target && e.id == s.target) {
      // Counts the change into the reaction, not each tick spent in it. `s.target` is still the
      // choice of an earlier tick here.
      if (e.animation == kHitReaction && s.target_state != kHitReaction) {
        ++s.native_hit_reactions;
        log->info("autoplay: native hit id={:#} tick={} hits={}", e.id, tick, s.native_hit_reactions);
      }
      s.target_state = static_cast<std::uint8_t>(e.animation);
    }
  }

  const bool core = w.contains_non_send<core::CoreHandle>();
  const HostEntityEntry* target = choose_autoplay_target(scene->entities, hero->x, hero->z, s.target);
  r.pointerX = ui_w / 2;
  r.pointerY = ui_h / 3;
  std::string_view action = "seek";
  if (target) {
    const float d = std::hypot(target->x - hero->x, target->z - hero->z);
    if (target->id != s.target) {
      s.target = target->id;
      // Starting from the present animation keeps a reaction already under way from being counted
      // as a new hit.
      s.target_state = static_cast<std::uint8_t>(target->animation);
      log->info("autoplay: target id={:#} type={} tick={} distance={:.2f}", target->id, target->type, tick, d);
    }
    // Zeroed first: without a core the mana reads 0, and both the potion and the cast are ruled
    // out.
    HeroStatus status{};
    if (core) HostGetHeroStatus(&status);
    // The shift divides by 64, so a stored 640 counts as 10.
    const std::int32_t mana = status.mana >> 6, max_mana = status.maxMana >> 6;
    std::uint32_t button = kButtonLeft;
    bool chosen = false;
    if (hero->type == kSorcerer) {
      // Drinks below a quarter: 24 of 100 qualifies (96 < 100), 25 does not. A pending release or
      // a potion within the last 20 ticks blocks another.
      if (!s.key_pending && core && tick - s.last_potion_tick >= 20 && max_mana > 0 && mana * 4 < max_mana) {
        // Takes the first matching slot only; slot 3 is sent as the key '3'.
        for (int slot = 1; slot <= 8; ++slot) {
          const HeroBeltSlot& b = status.belt[slot - 1];
          if (!b.present || !is_mana_potion(b.miscId)) continue;
          if (r.keyCount < kMaxKeyEntries) {
            add_key(r, '1' + slot - 1, true);
            s.key_pending = true;
            s.pending_key = '1' + slot - 1;
            s.release_tick = static_cast<std::int32_t>(tick + 1);
            s.last_potion_tick = tick;
            log->info("autoplay: owned mana potion slot={} tick={}", slot, tick);
          }
          break;
        }
      }
      // Out of range, unseen or short of mana, the sorcerer falls back to the left button and
      // walks or strikes like the others.
      if (d <= 8 && core && visible(*target) && mana >= 4) {
        action = "cast";
        button = kButtonRight;
        chosen = true;
      }
    }
    if (!chosen) action = d <= 1.8f ? "melee" : "approach";
    const HostEntityEntry* aim = target;
    // After 36 ticks without progress and with the target still out of reach, the click goes to
    // the object the core names, provided it is in this frame's entity list. The left button then
    // replaces a chosen cast.
    if (d > 2 && core && tick - s.last_move_tick >= 36) {
      if (const std::uint32_t id = HostFindNearestObject(-1)) {
        const auto it = std::find_if(scene->entities.begin(), scene->entities.end(),
                                     [&](const HostEntityEntry& e) { return e.id == id; });
        if (it != scene->entities.end()) {
          aim = &*it;
          action = "open-door";
          button = kButtonLeft;
        }
      }
    }
    r.hoverTileX = static_cast<std::int32_t>(std::floor(aim->x));
    r.hoverTileY = static_cast<std::int32_t>(std::floor(aim->z));
    // An unseen monster is approached by its tile alone; its id is not passed on as the hover
    // target.
    r.hoverTarget = aim == target && !visible(*target) ? 0 : aim->id;
    r.options &= ~kOptionNoHover;
    const std::uint32_t other = button == kButtonLeft ? kButtonRight : kButtonLeft;
    std::uint32_t released = 0;
    // The buttons take turns: a tick that releases the other one does not press the wanted one,
    // which follows on a later tick.
    if (r.buttonsHeld & other) {
      release(r, other, released);
    } else if (!(released & button)) {
      if (r.buttonsHeld & button) {
        // A press at tick 100 is held through 105, released at 106 and repeated at 107.
        if (tick - s.last_press_tick > 5) release(r, button, released);
      } else {
        press(r, button);
        s.last_press_tick = tick;
      }
    }
  } else {
    release_all(r);
    s.target = 0;
  }

  // One line per tick that got this far. Ticks that returned early, for an open panel or a dead
  // hero, leave none.
  if (s.audit) {
    nlohmann::json monsters = monster_audit_entries(scene->entities);
    const nlohmann::json line = {{"action", action},
                                 {"game_tick", tick},
                                 {"level", scene->level_number},
                                 {"monsters", std::move(monsters)},
                                 {"native_deaths", s.native_deaths},
                                 {"native_hit_reactions", s.native_hit_reactions},
                                 {"player",
                                  {{"animation", hero->animation},
                                   {"class", hero->type},
                                   {"equipment_variant", hero->variant},
                                   {"frame", hero->frame},
                                   {"position", position(*hero)}}},
                                 {"target", s.target}};
    *s.audit << line.dump() << '\n';
    // Flushing makes a write error show up in the check below. After an error the stream is
    // dropped and not reopened, while play goes on.
    s.audit->flush();
    if (!*s.audit) {
      log->warn("autoplay: audit write failed: {}", std::strerror(errno));
      s.audit.reset();
    }
  }
}

}  // namespace skarvendel_host::app::input

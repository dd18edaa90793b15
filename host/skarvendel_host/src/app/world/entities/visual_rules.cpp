/*
 * Decides how entity models look from plain inputs: bow names, gear parts, animation progress,
 * clip phase and the local transform. The functions keep no state and do not call one another,
 * apart from the shorter entity_anim_progress, which passes on the process's motion switch.
 * Out-of-range numbers are clamped or wrapped, and a missing match comes back as an empty optional
 * or NotGear.
 */
#include "app/world/entities/visual_rules.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "app/world/entities/clips.hpp"
#include "app/frame/env_switch.hpp"

namespace skarvendel_host::app::entities {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view armour_name(std::uint32_t graphic) {
  static constexpr std::string_view kNames[] = {"lit", "med", "hvy"};
  return kNames[std::min<std::uint32_t>((graphic >> 4) & 3, 2)];
}

// x wrapped into [0, 1): a negative remainder gets 1 added.
float wrap_unit(float x) {
  float r = std::fmod(x, 1.0f);
  if (r < 0) r += 1.0f;
  // A tiny negative remainder plus 1 can round to exactly 1.0, which must become 0 to stay below
  // 1.
  return r >= 1.0f ? 0.0f : r;
}

constexpr std::uint8_t kItemKind = 4;

}  // namespace

std::optional<std::string> v2a_bow_name(std::string_view item) {
  std::string name;
  for (char c : item)
    if (c != '\'') name += c;
  // Tested ahead of the list, which does not contain this name. Matching is exact and
  // case-sensitive: "Hunter's_Bow" loses its apostrophe and is found.
  if (name == "Long_Bow") return "Hunters_Bow";
  static constexpr std::string_view kBows[] = {"Short_Bow",     "Hunters_Bow",     "Long_War_Bow",    "Composite_Bow",
                                               "Short_War_Bow", "Long_Battle_Bow", "Short_Battle_Bow"};
  for (std::string_view b : kBows)
    if (name == b) return name;
  return std::nullopt;
}

// Graphic 0x13 means weapon class 3 and armour "med": "attach:sword" and "attach:shield_med" show,
// while "attach:shield_lit" and "attach:bow" hide.
GearPartDecision gear_part_visible(std::string_view name, std::uint32_t graphic) {
  const std::uint32_t w = graphic & 0x0F;
  const std::string_view armour = armour_name(graphic);
  const auto shown = [](bool b) { return b ? GearPartDecision::Show : GearPartDecision::Hide; };
  if (starts_with(name, "attach:")) {
    const std::string_view point = name.substr(7);
    if (point == "bow") return shown(w == 4);
    if (point == "axe") return shown(w == 5);
    if (point == "mace") return shown(w == 6 || w == 7);
    if (point == "sword") return shown(w == 2 || w == 3);
    if (point == "staff") return shown(w == 8);
    if (starts_with(point, "shield_")) {
      const std::string_view cls = point.substr(7);
      return shown(cls.size() == 3 && (w == 1 || w == 3 || w == 7) && cls == armour);
    }
    return GearPartDecision::NotGear;
  }
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return GearPartDecision::NotGear;
  std::string after(name.substr(colon + 1));
  // The character goes through unsigned char because tolower is undefined for negative values.
  std::transform(after.begin(), after.end(), after.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Comes before the armour test, so a helmet hides even when its armour class matches. A "nohelm"
  // part goes on to that test.
  if (after.find("helm") != std::string::npos && after.find("nohelm") == std::string::npos)
    return GearPartDecision::Hide;
  const std::string_view before = name.substr(0, colon);
  if (before.size() >= 4 && before[before.size() - 4] == '_') {
    const std::string_view cls = before.substr(before.size() - 3);
    if (cls == "lit" || cls == "med" || cls == "hvy") return shown(cls == armour);
  }
  return GearPartDecision::NotGear;
}

float entity_anim_progress(const HostEntity& e, bool classic_motion) {
  const float f = classic_motion ? 0.0f : std::clamp(e.frameProgress, 0.0f, 1.0f);
  // A NaN fraction passes through the clamp; f == f is false for it, so it counts as 0.
  const float at = static_cast<float>(e.frame) + (f == f ? f : 0.0f);
  if (e.kind == kItemKind) {
    if (e.frameCount < 2) return 1.0f;
    // On frame 9 of 10 an item is at 9 / 9 = 1, while the other kinds are at 9 / 10. The check
    // above keeps the divisor at 1 or more.
    return std::clamp(at / static_cast<float>(e.frameCount - 1), 0.0f, 1.0f);
  }
  if (e.frameCount == 0) return 0.0f;
  return std::clamp(at / static_cast<float>(e.frameCount), 0.0f, 1.0f);
}

float entity_anim_progress(const HostEntity& e) { return entity_anim_progress(e, classic_motion_enabled()); }

std::optional<float> wanted_clip_phase(const WantedClip& clip, const ecs::World& world) {
  // Applies to every mode, though Free alone divides by the duration.
  if (!clip.player || !(std::isfinite(clip.duration) && clip.duration > 0)) return std::nullopt;
  switch (clip.mode) {
    case ClipMode::Free: {
      if (!world.is_alive(*clip.player)) return std::nullopt;
      const auto* player = world.get<engine::AnimationPlayer>(*clip.player);
      if (!player) return std::nullopt;
      const engine::ActiveAnimation* active = player->animation(engine::AnimationNodeIndex{clip.node});
      if (!active) return std::nullopt;
      return wrap_unit(active->seek_time() / clip.duration);
    }
    case ClipMode::Walk: return wrap_unit(clip.phase);
    case ClipMode::Progress: return std::clamp(clip.progress, 0.0f, 1.0f);
    // In this mode the clip's rate field carries the fraction.
    case ClipMode::Fraction: return std::clamp(clip.rate, 0.0f, 1.0f);
  }
  return std::nullopt;
}

engine::Transform visual_local_transform(float scale, float yaw_degrees, float y_offset, engine::Vec3 offset,
                                         std::uint8_t direction) {
  constexpr float kStep = std::numbers::pi_v<float> / 4.0f;
  // Direction 1 cancels the first term and leaves the model's own yaw; direction 3 gives -90
  // degrees plus yaw. The mask wraps 8 back to 0.
  const float theta =
      kStep - static_cast<float>(direction & 7) * kStep + yaw_degrees * std::numbers::pi_v<float> / 180.0f;
  engine::Transform t;
  t.rotation = engine::Quat::from_rotation_y(theta);
  // The rotation must be set before this line uses it. The offset turns with the model but is not
  // scaled, and the lift is added afterwards, straight up.
  t.translation = t.rotation.rotate(offset) + engine::Vec3{0, y_offset, 0};
  t.scale = {scale, scale, scale};
  return t;
}

}  // namespace skarvendel_host::app::entities

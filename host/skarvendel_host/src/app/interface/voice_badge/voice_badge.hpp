#pragma once
// The companion party's two overlays in the 3D world view:
//   - the voice badge (`VoiceBadge`): a blinking red square with a white microphone drawn from six bars, over
//     the local hero's head while the core flags the hero's record as giving companion orders (top centre in
//     first person);
//   - the town labels (`TownCompanionLabel`): "Warrior", "Rogue" and "Sorcerer" plates over the first
//     companion of each class, in town only.
// `VoiceBadgePlugin` spawns both once at start-up (`set_up_voice_badge` spawns the badge, `load_voice_badge_art`
// the labels' text plates, chained) and moves, shows and hides them every frame in PostUpdate after the
// transform propagation (`update_voice_badge`, then `place_voice_badge` for the labels), so that they see
// the frame's final entity and camera positions. Both are left out of pointer picking.
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::voice_badge {

struct VoiceBadge {};
struct TownCompanionLabel {
  std::uint32_t class_number = 0;
};

// The badge's fill for `elapsed` seconds: it changes every quarter second (very large times count as odd).
engine::Color badge_fill(double elapsed);
// The label text of a companion class: "Warrior", "Rogue", "Sorcerer"; none for another number.
std::optional<std::string_view> companion_class_label(std::uint32_t class_number);

void spawn_voice_badge(ecs::World& world);
void spawn_town_companion_labels(ecs::World& world);
void update_voice_badge(ecs::World& world);
void update_town_companion_labels(ecs::World& world);

// The registered systems.
void set_up_voice_badge(ecs::World& world);
void load_voice_badge_art(ecs::World& world);
void place_voice_badge(ecs::World& world);

struct VoiceBadgePlugin : engine::NamedPlugin<VoiceBadgePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::voice_badge::VoiceBadgePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::voice_badge

/*
 * Hooks four systems into two schedules. The Startup pair is chained, so the set-up runs before
 * the art loading; the PostUpdate pair shares the constraint to follow the transform propagation,
 * but no order is given between the two.
 */
#include "app/voice_badge/voice_badge.hpp"

#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::voice_badge {

void set_up_voice_badge() {}
void load_voice_badge_art() {}
void update_voice_badge() {}
void place_voice_badge() {}

void VoiceBadgePlugin::build(engine::App& app) {
  app.add_systems(
      engine::Startup,
      ecs::chain(ecs::system(&set_up_voice_badge, "skarvendel_host::app::voice_badge::set_up_voice_badge"),
                 ecs::system(&load_voice_badge_art, "skarvendel_host::app::voice_badge::load_voice_badge_art")));
  app.add_systems(
      engine::PostUpdate,
      ecs::systems(ecs::system(&update_voice_badge, "skarvendel_host::app::voice_badge::update_voice_badge"),
                   ecs::system(&place_voice_badge, "skarvendel_host::app::voice_badge::place_voice_badge"))
          .after<engine::TransformPropagate>());
}

}  // namespace skarvendel_host::app::voice_badge

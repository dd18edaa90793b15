/*
 * Defines spawn_town_art with an empty body: a call spawns nothing and leaves world untouched.
 */
#include "app/town_art/town_art.hpp"

namespace skarvendel_host::app::town_art {

void spawn_town_art(ecs::World&, const level::LevelUpload&, const std::optional<engine::Handle<engine::Image>>&,
                    const engine::Handle<engine::StandardMaterial>&, ecs::Entity) {}

}  // namespace skarvendel_host::app::town_art

#pragma once
// The gear look of converted hero models and what the host checks on a model once its scene exists.
//   apply_model_look      shows the held weapon, shield, bow, quiver and sheath nodes of a hero pack model
//                         (its `pack`), or the attachment points and armour pieces of a converted sequel
//                         hero (its graphic code), hiding the rest of its gear nodes
//   hide_ground_patches   hides the sand and floor patches some converted models carry under their feet
//   audit_loaded_models   once per ready scene, logs what the model loaded and shows
// The pure decisions (`find_gear_node`, `select_pack_gear`) are exposed for tests; the gear part rule
// itself (`gear_part_visible`) is one of the shared rules of visual_rules.hpp.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::entities {

// A name up to its first '.' (Shield_LEFT.001 is Shield_LEFT).
std::string_view name_stem(std::string_view name);

// A hero pack model's gear node: held, stowed or sheathed weapons, shields, scabbards, quivers, arrows
// and bows, by the stem of the name.
bool is_gear_stem(std::string_view stem);

// The first of item + suffix, then kind + suffix (suffixes in order) that is one of the names.
std::optional<std::string> find_gear_node(const std::vector<std::string>& names, std::string_view item,
                                          std::string_view kind, const std::vector<std::string_view>& suffixes);

// The gear node names a hero pack model shows for a look (its other gear nodes are hidden).
std::set<std::string> select_pack_gear(const PackGear& look, const std::vector<std::string>& names);

void apply_model_look(ecs::World& world);
void hide_ground_patches(ecs::Query<ecs::Entity, const engine::GltfMaterialName&, ecs::Mut<engine::Visibility>,
                                    ecs::Added<engine::GltfMaterialName>>
                             patches,
                         ecs::Query<const ecs::ChildOf&> parents, ecs::Query<ecs::Entity, ecs::With<ModelLook>> models);
void audit_loaded_models(ecs::World& world);

}  // namespace skarvendel_host::app::entities

/*
 * Decides which gear nodes of a spawned model show, and writes that as `Visibility` on whole
 * subtrees. `apply_model_look` picks the models whose wanted look differs from the applied one and
 * hands their nodes to the pack step or the graphic code step. Either step may report that the
 * scene is not there yet, in which case the applied state stays untouched and the model is tried
 * again on the next run. `audit_loaded_models` relies on that applied state and waits until it
 * matches the wanted look. `hide_ground_patches` works apart from this, on material names as they
 * are added.
 */
#include "app/world/entities/looks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/world/entities/lookup.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/scene_routines/scene_routines.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::entities {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::entities";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// Without the size test the unsigned subtraction would wrap for a name shorter than the suffix.
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Sets a node and everything below it to inherit or hidden, writing only values that differ.
std::uint32_t show_subtree(ecs::World& world, ecs::Entity node, bool shown) {
  // Shown means inherited, not forced visible, so gear below a hidden parent stays hidden.
  const engine::Visibility wanted = shown ? engine::Visibility::Inherited : engine::Visibility::Hidden;
  std::uint32_t writes = 0;
  std::vector<ecs::Entity> todo{node};
  while (!todo.empty()) {
    const ecs::Entity e = todo.back();
    todo.pop_back();
    // A node without `Visibility` is not written, but its children are still visited.
    if (const auto* v = world.get<engine::Visibility>(e); v && *v != wanted) {
      *world.get_mut<engine::Visibility>(e) = wanted;
      ++writes;
    }
    if (const auto* kids = world.get<ecs::Children>(e)) todo.insert(todo.end(), kids->list.begin(), kids->list.end());
  }
  return writes;
}

// The pointer leads into the entity's `Name` component, so it must not be kept past a change to
// that component.
const std::string* name_of(const ecs::World& world, ecs::Entity e) {
  const auto* n = world.get<ecs::Name>(e);
  return n ? &n->value : nullptr;
}

bool any_mesh(const ecs::World& world, const std::vector<ecs::Entity>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](ecs::Entity e) { return world.get<engine::Mesh3d>(e) != nullptr; });
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", names[i]);
  return out + "]";
}

std::string pack_debug(const std::optional<PackGear>& pack) {
  if (!pack) return "None";
  return fmt::format("Some(PackGear {{ items: [\"{}\", \"{}\"], graphic: {}, in_town: {}, dead: {}, attacking: {} }})",
                     pack->items[0], pack->items[1], pack->graphic, pack->in_town, pack->dead, pack->attacking);
}

std::string optional_debug(const std::optional<std::uint32_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// The weapon step of a hero pack model: returns false while its scene has neither a gear node nor a mesh.
bool apply_pack_gear(ecs::World& world, ecs::Entity model, const PackGear& look,
                     const std::vector<ecs::Entity>& nodes) {
  std::vector<std::string> names;
  for (ecs::Entity e : nodes)
    if (const std::string* n = name_of(world, e)) names.push_back(*n);
  const std::set<std::string> selected = select_pack_gear(look, names);
  std::uint32_t controlled = 0, writes = 0;
  for (ecs::Entity e : nodes) {
    const std::string* n = name_of(world, e);
    if (!n) continue;
    const std::string_view stem = name_stem(*n);
    if (!is_gear_stem(stem)) continue;
    ++controlled;
    // The choice is looked up by stem, so Shield_LEFT.001 follows the decision made for
    // Shield_LEFT. Parents come before their children in the list, so a gear node nested in
    // another gets its own decision last.
    writes += show_subtree(world, e, selected.contains(std::string(stem)));
  }
  world.resource_mut<EntityWriteStats>().add(writes);
  if (controlled) {
    module_logger(kModule)->debug("HD pack gear: items={} town={} selected={}",
                                  quoted_list({look.items[0], look.items[1]}), look.in_town,
                                  quoted_list(std::vector<std::string>(selected.begin(), selected.end())));
    return true;
  }
  (void)model;
  // No gear nodes but a mesh means the scene has arrived with nothing to switch, so the look
  // counts as applied. With neither, the caller tries again later.
  return any_mesh(world, nodes);
}

// The attachment step of a converted sequel hero: false while its scene has neither a gear node nor a mesh.
bool apply_graphic_gear(ecs::World& world, ecs::Entity model, std::uint32_t graphic,
                        const std::vector<ecs::Entity>& nodes) {
  std::uint32_t controlled = 0, writes = 0;
  std::vector<std::string> equipped;
  for (ecs::Entity e : nodes) {
    const std::string* n = name_of(world, e);
    if (!n) continue;
    const GearPartDecision d = gear_part_visible(*n, graphic);
    // Body parts and other nodes that are not gear keep the visibility they have.
    if (d == GearPartDecision::NotGear) continue;
    ++controlled;
    if (d == GearPartDecision::Show && starts_with(*n, "attach:")) equipped.push_back(*n);
    writes += show_subtree(world, e, d == GearPartDecision::Show);
  }
  world.resource_mut<EntityWriteStats>().add(writes);
  if (controlled) {
    module_logger(kModule)->debug("V2A gear {:#x}: root {}, {} controlled nodes, equipped {}", graphic, model.bits,
                                  controlled, quoted_list(equipped));
    return true;
  }
  return any_mesh(world, nodes);
}

}  // namespace

// A name without a dot comes back whole, because `find` then returns npos.
std::string_view name_stem(std::string_view name) { return name.substr(0, name.find('.')); }

bool is_gear_stem(std::string_view stem) {
  for (std::string_view suffix : {"_RIGHT", "_LEFT", "_TWOHANDED", "_Town_Stowed", "_Sheath_Empty"})
    if (ends_with(stem, suffix)) return true;
  for (std::string_view prefix : {"Town_Scabbard", "Scabbard_", "Quiver", "Arrow_", "Bow_"})
    if (starts_with(stem, prefix)) return true;
  return false;
}

std::optional<std::string> find_gear_node(const std::vector<std::string>& names, std::string_view item,
                                          std::string_view kind, const std::vector<std::string_view>& suffixes) {
  // The item is tried with every suffix before the kind is tried at all. For item Broad_Sword,
  // kind Sword and suffixes _RIGHT, _TWOHANDED, a Broad_Sword_TWOHANDED node wins over
  // Sword_RIGHT.
  for (std::string_view base : {item, kind}) {
    // An empty item would otherwise match a node named by the bare suffix.
    if (base.empty()) continue;
    for (std::string_view suffix : suffixes) {
      std::string candidate = std::string(base) + std::string(suffix);
      if (contains_name(names, candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::set<std::string> select_pack_gear(const PackGear& look, const std::vector<std::string>& names) {
  std::set<std::string> selected;
  // An empty selection hides all of the model's gear nodes.
  if (look.dead) return selected;
  // Only the low four bits choose the weapon: 0x23 gives 3, a sword with a shield. Outside town,
  // with Broad_Sword as the item and nodes Broad_Sword_RIGHT, Broad_Sword_Sheath_Empty and
  // Shield_LEFT, all three are selected.
  const std::uint32_t w = look.graphic & 0x0F;
  if (w == 1 || w == 3 || w == 7)
    if (auto shield = find_gear_node(names, look.items[1], "Shield", {"_LEFT"})) selected.insert(*shield);
  if (w == 4) {
    bool specific = false;
    // The item's own bow is used only when both its held and its stowed node exist, so one model
    // serves in and out of town. Otherwise the generic Bow_ nodes stand in.
    if (const auto bow = v2a_bow_name(look.items[0]);
        bow && contains_name(names, *bow + "_LEFT") && contains_name(names, *bow + "_Town_Stowed")) {
      selected.insert(*bow + (look.in_town ? "_Town_Stowed" : "_LEFT"));
      specific = true;
    }
    // Quivers show in either place, arrows only during an attack outside town.
    for (const std::string& n : names) {
      if (n.size() >= 6 && starts_with(n, "Quiver")) {
        selected.insert(n);
      } else if (starts_with(n, "Arrow_")) {
        if (!look.in_town && look.attacking) selected.insert(n);
      } else if (!specific) {
        // Tested before the Bow_ prefix, which this name also has; in the other order the stowed
        // bow would show outside town.
        if (n == "Bow_Town_Stowed") {
          if (look.in_town) selected.insert(n);
        } else if (n.size() >= 4 && starts_with(n, "Bow_") && !look.in_town) {
          selected.insert(n);
        }
      }
    }
    return selected;
  }
  static constexpr std::string_view kKinds[] = {"", "", "Sword", "Sword", "Bow", "Axe", "Mace", "Mace", "Staff"};
  // Values 0 and 1 have no held weapon, though 1 may already have selected a shield. The check
  // also keeps the index inside the nine entries of `kKinds`.
  if (w < 2 || w > 8) return selected;
  const std::string_view kind = kKinds[w];
  // This item is looked up under the Broad_Sword node names, for the sheath as well as the blade.
  const std::string item = look.items[0] == "Rurozeva's_Edge" ? std::string("Broad_Sword") : look.items[0];
  std::optional<std::string> held;
  if (look.in_town) held = find_gear_node(names, item, kind, {"_Town_Stowed"});
  // Also reached in town when the model has no stowed node, so the weapon then shows in the hand.
  if (!held) {
    held = find_gear_node(names, item, kind, {"_RIGHT", "_TWOHANDED"});
    // The last resort outside town, whatever the weapon kind: a staff without a node of its own
    // shows as the sword.
    if (!held && !look.in_town && contains_name(names, "Sword_RIGHT")) held = "Sword_RIGHT";
  }
  if (held) selected.insert(*held);
  if (w == 2 || w == 3) {
    // The item's own empty sheath shows only outside town, while the blade is out. Without such a
    // node, the scabbard names found by `scabbard_node_names` are added in both places.
    if (!item.empty() && contains_name(names, item + "_Sheath_Empty")) {
      if (!look.in_town) selected.insert(item + "_Sheath_Empty");
    } else {
      selected.merge(scene_routines::scabbard_node_names(names));
    }
  }
  return selected;
}

// Applies each model's wanted look once its scene has spawned: the hero pack look when it has one, else
// the converted hero's graphic code. Models whose look is already applied are passed over at once.
void apply_model_look(ecs::World& world) {
  // The models are gathered first, so the world is not changed while the query walks it.
  std::vector<ecs::Entity> pending;
  engine::render::detail::for_each<ecs::Entity, const ModelLook&>(world, [&](auto item) {
    auto [e, look] = item;
    const bool pack_pending = look.pack && (!look.applied_pack || !(*look.applied_pack == *look.pack));
    // The graphic code counts only without a pack. State 1 marks `applied_gfx` as written, so an
    // equal number alone does not pass as applied.
    const bool gfx_pending = !look.pack && look.gfx && !(look.applied_gfx_state == 1 && look.applied_gfx == *look.gfx);
    if (pack_pending || gfx_pending) pending.push_back(e);
  });
  for (ecs::Entity model : pending) {
    const std::vector<ecs::Entity> nodes = descendants_breadth_first(world, model);
    // Too few nodes for a spawned scene; the model stays pending.
    if (nodes.size() < 2) continue;
    // A copy, as the component is written again below.
    const ModelLook look = *world.get<ModelLook>(model);
    if (look.pack) {
      if (!apply_pack_gear(world, model, *look.pack, nodes)) continue;
      world.get_mut<ModelLook>(model)->applied_pack = look.pack;
    } else {
      if (!apply_graphic_gear(world, model, *look.gfx, nodes)) continue;
      auto& applied = *world.get_mut<ModelLook>(model);
      applied.applied_gfx_state = 1;
      applied.applied_gfx = *look.gfx;
    }
    world.resource_mut<EntityWriteStats>().add();
  }
}

// The `Added` filter offers each patch once, when its material name arrives. Its parent links and
// the model's `ModelLook` must exist by then, or the patch is passed over for good.
void hide_ground_patches(ecs::Query<ecs::Entity, const engine::GltfMaterialName&, ecs::Mut<engine::Visibility>,
                                    ecs::Added<engine::GltfMaterialName>>
                             patches,
                         ecs::Query<const ecs::ChildOf&> parents,
                         ecs::Query<ecs::Entity, ecs::With<ModelLook>> models) {
  for (auto [e, material, visibility] : patches) {
    if (material.value != "Sand" && material.value != "sand_grunge" && material.value != "floor_grunge1") continue;
    std::size_t steps = 0;
    // Climbs to the nearest model, so the same materials outside a model stay visible. The step
    // limit ends the climb should the parent links form a loop.
    for (auto link = parents.get(e); link && steps < 4096; ++steps) {
      const ecs::Entity up = link->get().parent;
      if (models.contains(up)) {
        visibility.set_if_neq(engine::Visibility::Hidden);
        break;
      }
      link = parents.get(up);
    }
  }
}

// Logs, once per ready scene of a model, its meshes (and how many show), its gear parts, its clip and
// its foot joints; then clears the model's audit mark.
void audit_loaded_models(ecs::World& world) {
  std::vector<ecs::Entity> due;
  engine::render::detail::for_each<ecs::Entity, const ModelLook&, const WantedClip&>(world, [&](auto item) {
    auto [e, look, clip] = item;
    // The counterpart of the pending test in `apply_model_look`. A model with neither a pack nor a
    // graphic code is never ready and so is not logged.
    const bool ready = look.pack ? (look.applied_pack && *look.applied_pack == *look.pack)
                                 : (look.gfx && look.applied_gfx_state == 1 && look.applied_gfx == *look.gfx);
    if (ready && look.audit_pending && clip.resolved) due.push_back(e);
  });
  if (due.empty()) return;
  auto log = module_logger(kModule);
  const auto visible = [&](ecs::Entity e) {
    const auto* v = world.get<engine::InheritedVisibility>(e);
    return v && v->visible;
  };
  for (ecs::Entity root : due) {
    const ModelLook& look = *world.get<ModelLook>(root);
    const WantedClip& clip = *world.get<WantedClip>(root);
    std::uint32_t meshes = 0, shown = 0;
    std::vector<std::string> selected;
    std::vector<std::string> feet;
    for (ecs::Entity node : descendants_breadth_first(world, root)) {
      const std::string* name = name_of(world, node);
      const auto* local = world.get<engine::Visibility>(node);
      const auto* global = world.get<engine::GlobalTransform>(node);
      // Nodes lacking a name or one of these components are left out of the mesh counts too.
      if (!name || !local || !world.get<engine::InheritedVisibility>(node) || !global) continue;
      const bool has_mesh = world.get<engine::Mesh3d>(node) != nullptr;
      if (has_mesh) {
        ++meshes;
        if (visible(node)) ++shown;
      }
      bool gear = false, reported = false;
      // A converted hero reports each mesh and each gear node. A pack model reports only gear that
      // has a mesh on it or below it, so empty gear nodes stay out of the log.
      if (!look.pack) {
        gear =
            look.applied_gfx_state == 1 && look.gfx && gear_part_visible(*name, *look.gfx) != GearPartDecision::NotGear;
        reported = has_mesh || gear;
      } else {
        gear = is_gear_stem(name_stem(*name));
        if (gear) {
          const std::vector<ecs::Entity> below = descendants_breadth_first(world, node);
          reported = has_mesh || any_mesh(world, below);
        }
      }
      if (reported) {
        // Indexed by the enum's value, so the names must keep the order of `engine::Visibility`.
        static constexpr std::string_view kVisibility[] = {"Inherited", "Hidden", "Visible"};
        log->trace("V2A part root={} node={} name={} local={} effective={}", root.bits, node.bits, *name,
                   kVisibility[static_cast<int>(*local)], visible(node));
        if (gear && visible(node)) selected.push_back(*name);
      }
      if (*name == "R_Foot" || *name == "L_Foot" || *name == "R_leg_03_bind_jnt" || *name == "L_leg_03_bind_jnt") {
        const engine::Vec3 p = global->translation();
        feet.push_back(fmt::format("(\"{}\", [{:.3}, {:.3}, {:.3}])", *name, p.x, p.y, p.z));
      }
    }
    std::string foot_list = "[";
    for (std::size_t i = 0; i < feet.size(); ++i) foot_list += (i ? ", " : "") + feet[i];
    foot_list += "]";
    log->debug(
        "Model loaded audit: root={} asset={} gfx={} pack={} effective={} meshes={}/{} clip={} playing={} selected={} "
        "foot_joints={}",
        root.bits, clip.model, optional_debug(look.gfx), pack_debug(look.pack), visible(root), shown, meshes,
        clip.clip ? fmt::format("Some({})", clip.clip->debug()) : std::string("None"), clip.player.has_value(),
        quoted_list(selected), foot_list);
    // Cleared last, so the model is logged once until its mark is set again.
    world.get_mut<ModelLook>(root)->audit_pending = false;
  }
}

}  // namespace skarvendel_host::app::entities

/*
 * Keeps one root per core entity in the 3D world in step with the core's scene record. The sync
 * pass compares each record with the Visual on its root, patches the differences in place, and
 * spawns the root anew when its VisualKey changes. Later steps of the same update read what that
 * pass stored: sprite billboards pick frame materials, motion targets become transforms, quads
 * turn to the camera, and model clips are resolved and played. EntityIndex maps core ids to roots,
 * while the spawn serial in BillboardMaterialCache tells the sprite pass that billboards were
 * added, removed or restyled. The sync pass must therefore run first, and the plugin chains the
 * steps in that order.
 */
#include "app/world/entities/entities.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "app/world/art/entity_art.hpp"
#include "app/world/art/hd_sheets.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/foot_slip.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/world/entities/looks.hpp"
#include "app/world/entities/outline.hpp"
#include "app/world/entities/visual_asset_services.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/portal_visual.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "app/frame/core/core_readers.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::entities {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::entities";

// Indexed directly by a record's kind, so the order must follow EntityKind and the length
// kEntityKinds. The text ends up in the root's name.
constexpr std::string_view kKindNames[kEntityKinds] = {"Player", "Monster", "Towner", "Object",
                                                       "Item",   "Missile", "Corpse"};

// Dimmed when dead, broken or spent; else highlighted under the cursor; else plain.
std::uint8_t style_of(const HostEntity& e) {
  // Dead is tested first, so a corpse under the cursor gets style 2, not 1. The result also
  // indexes the three placeholder materials of a kind, so a further style needs a larger table
  // there.
  if (e.flags & HostEntityFlagDead) return 2;
  if (e.flags & HostEntityFlagUnderCursor) return 1;
  return 0;
}

// Set when the plugin is built with SKARVENDEL_HIDE_ENTITIES on: every entity root is spawned hidden,
// so a run can be compared with the same view without its entities.
struct HideEntities {
  bool on = false;
};

void create_billboard_placeholders(ecs::World& world) {
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  auto& images = world.resource_mut<engine::Assets<engine::Image>>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  BillboardAssets assets;
  assets.quad = meshes.add(quad_mesh({1, 1}, {0, 0}));
  for (std::uint8_t kind = 0; kind < kEntityKinds; ++kind) {
    engine::Image image;
    image.size = {32, 64, 1};
    image.format = engine::TextureFormat::Rgba8UnormSrgb;
    image.data = placeholder_pixels(kind);
    image.asset_usage = engine::RenderAssetUsages::RENDER_WORLD;
    const auto handle = images.add(std::move(image));
    // Materials lie in runs of three per kind: kind 2 with style 1 lands at 2 * 3 + 1 = 7.
    for (std::uint8_t style = 0; style < 3; ++style)
      assets.placeholders[std::size_t{kind} * 3 + style] = materials.add(placeholder_material(kind, style, handle));
  }
  world.insert_resource(std::move(assets));
}

// The converted sequel's potion images, each loaded when its file is in the art folder's ui folder.
void load_potion_images(ecs::World& world) {
  // Without a converted art folder no PotionImages resource is inserted, so readers must test for
  // it. With a folder but missing files it is inserted with those slots empty.
  const auto* folder = world.get_resource<ConvertedArtFolder>();
  if (!folder || !folder->path) return;
  auto& server = world.resource<engine::AssetServer>();
  PotionImages images;
  const std::pair<const char*, std::optional<engine::Handle<engine::Image>>*> files[] = {
      {"potion_health.png", &images.health},
      {"potion_mana.png", &images.mana},
      {"potion_rejuvenation.png", &images.rejuvenation},
      {"potion_full_rejuvenation.png", &images.full_rejuvenation}};
  for (const auto& [name, slot] : files) {
    // The error code overload keeps an unreadable folder from throwing; the file then counts as
    // absent and its slot stays empty.
    std::error_code ec;
    if (std::filesystem::exists(*folder->path / "ui" / name, ec))
      *slot = server.load<engine::Image>(fmt::format("v2a://ui/{}", name));
  }
  world.insert_resource(std::move(images));
}

// The fire plate's sphere and glowing material, when the converted art has the plate's image.
void load_fire_plate(ecs::World& world) {
  const auto* folder = world.get_resource<ConvertedArtFolder>();
  std::error_code ec;
  // The path is tested before the file lookup dereferences it. On any miss nothing is inserted, so
  // the absence of the resource means there is no plate.
  if (!folder || !folder->path || !std::filesystem::is_regular_file(*folder->path / "ui/firebolt_plate.png", ec))
    return;
  const auto image = world.resource<engine::AssetServer>().load<engine::Image>("v2a://ui/firebolt_plate.png");
  FirePlateAssets plate;
  plate.mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(icosphere(0.22f, 3));
  plate.material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(fire_plate_material(image));
  world.insert_resource(std::move(plate));
}

// The game's animation a model plays for the entity: a monster's by its animation index, a towner's
// standing, a corpse's death; none for other kinds.
std::optional<std::string_view> game_animation(const HostEntity& e) {
  static constexpr std::string_view kMonster[] = {"stand", "walk", "attack", "hit", "death", "special"};
  static constexpr std::string_view kPlayer[] = {"stand", "walk",  "attack", "hit",  "lightning",
                                                 "fire",  "magic", "death",  "block"};
  switch (static_cast<EntityKind>(e.kind)) {
    case EntityKind::Monster:
      if (e.animation < std::size(kMonster)) return kMonster[e.animation];
      return std::nullopt;
    case EntityKind::Player:
      if (e.animation < std::size(kPlayer)) return kPlayer[e.animation];
      return std::nullopt;
    case EntityKind::Towner: return "stand";
    case EntityKind::Corpse: return "death";
    default: return std::nullopt;
  }
}

// Sets the parts known before the switch on what the root shows; the key, model root and clip
// fields are filled in afterwards by the sync pass.
Visual visual_of(ecs::Entity billboard, std::uint8_t style, bool hidden) {
  Visual v;
  v.billboard = billboard;
  v.style = style;
  v.hidden = hidden;
  return v;
}

}  // namespace

// The clip the game wants of a model: the rule's own clip, else the converted model's clip for the
// entity's current animation. Walking is driven by the ground covered, standing runs on its own clock,
// every other animation follows the game's progress through it (a corpse lies at its death's end).
ClipWish clip_wish(const Visual& v, const HostEntity& e) {
  ClipWish wish;
  const float progress = entity_anim_progress(e);
  const auto animation = game_animation(e);
  // The order is the precedence: a clip name fixed by the model's rule beats a fixed index, and
  // both beat the lookup by animation name. The lookup can find the animation yet hold no clip for
  // it, which leaves the wish empty.
  if (v.fixed_clip) {
    wish.clip = ClipRef::named(*v.fixed_clip);
  } else if (v.fixed_clip_index) {
    wish.clip = ClipRef::index(*v.fixed_clip_index);
  } else if (animation && v.clips) {
    const auto it = v.clips->find(std::string(*animation));
    if (it != v.clips->end() && it->second) wish.clip = ClipRef::named(*it->second);
  }
  // With no clip the wish goes back with its default mode and progress, so the game's progress
  // does not make it differ from the previous pass.
  if (!wish.clip) return wish;
  // An empty animation compares unequal to "walk", so an object with a fixed clip falls through
  // both branches and keeps the default mode, as standing does.
  if (animation == "walk") {
    wish.mode = ClipMode::Walk;
  } else if (animation && animation != "stand") {
    wish.mode = ClipMode::Progress;
  }
  // A corpse record is pinned at 1.0, the last pose of its death clip, whatever progress the
  // record carries.
  wish.progress = e.kind == static_cast<std::uint8_t>(EntityKind::Corpse) ? 1.0f : progress;
  return wish;
}

namespace {

// Hero models of the HD and free hero packs take their clips from the hero's pose, not the game animation.
bool pose_driven(std::string_view source) { return source == "hd3d" || source == "free3d"; }

// The gear look a hero's model is to show: a hero pack model its held items and state, a converted hero
// its graphic code; other entities none.
void wanted_look(std::optional<PackGear>& pack, std::optional<std::uint32_t>& gfx, const HostEntity& e,
                 std::string_view source, bool in_town, const std::array<std::string, 2>& held) {
  if (e.kind != static_cast<std::uint8_t>(EntityKind::Player)) return;
  if (pose_driven(source)) {
    PackGear gear;
    gear.items = held;
    gear.graphic = e.variant;
    gear.in_town = in_town;
    gear.dead = (e.flags & HostEntityFlagDead) != 0;
    // Index 2 is "attack" in the player animation table of game_animation; the two must be changed
    // together.
    gear.attacking = e.animation == 2;
    pack = std::move(gear);
  } else {
    gfx = e.variant;
  }
}

// The model root below an entity root: the model's scene turned to the entity's facing, at its scale
// and height.
ecs::Entity spawn_model_root(ecs::World& world, ecs::Entity root, const v2a_models::EntityModel& model,
                             std::uint8_t direction) {
  // Spawns the scene as a child of the entity root, so the child holds just the local turn, scale
  // and height while the root carries the position. It comes with an empty ModelLook and a
  // WantedClip without a clip; the caller fills in both.
  auto& server = world.resource<engine::AssetServer>();
  auto& assets = world.resource_mut<ModelAssets>();
  // The glTF asset is requested once per path and its handle kept in ModelAssets, so further
  // entities with the same model reuse the entry.
  if (!assets.models.contains(model.asset_path))
    assets.models.emplace(model.asset_path, server.load<engine::Gltf>(model.asset_path));
  const auto scene = server.load<engine::Scene>(
      engine::GltfAssetLabel::scene(static_cast<std::uint32_t>(model.scene)).from_asset(model.asset_path));
  engine::Transform t = visual_local_transform(model.scale, model.yaw_degrees, model.y_offset, {0, 0, 0}, direction);
  WantedClip wanted;
  // The source is kept on the model root because later passes decide by it whether the clip
  // follows the game animation or the hero's pose.
  wanted.model = model.asset_path;
  wanted.source = model.source;
  const ecs::Entity m = world.spawn(engine::SceneRoot{scene}, std::move(t), std::move(wanted), ModelLook{});
  world.insert(m, engine::ChildOf{root});
  return m;
}

// Fills the crowd's model budget while a Survivors run is on; returns whether it applies.
bool fill_model_budget(ecs::World& world, const SceneState& scene) {
  auto& budget = world.resource_mut<ModelBudget>();
  const bool allowed = scene.in_game == 1 && scene.survivors_run != 0 && !budget.switched_off;
  if (!allowed) {
    // The off update runs just when some budget state is left over, so passes outside a run do no
    // budget work.
    if (budget.on || budget.limit || budget.counted || !budget.detailed.empty())
      update_model_budget(budget, false, {}, std::nullopt, std::nullopt);
    return false;
  }
  std::vector<BudgetMonster> counted;
  // Stays empty when no record carries the local hero flag, and the budget update then gets no
  // position.
  std::optional<engine::Vec2> hero;
  for (const HostEntity& e : scene.entities) {
    if (e.flags & HostEntityFlagLocalHero) hero = engine::Vec2{e.x, e.z};
    if (e.kind == static_cast<std::uint8_t>(EntityKind::Monster) &&
        !(e.flags & (HostEntityFlagDead | HostEntityFlagHidden | HostEntityFlagPlaced3D)))
      counted.push_back({e.id, e.x, e.z});
  }
  // Stays empty without a primary window. The factors are widened to 64 bits before the
  // multiplication so that the product is not cut short.
  std::optional<std::uint64_t> pixels;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        pixels = std::uint64_t{w.resolution.physical_width} * std::uint64_t{w.resolution.physical_height};
      });
  update_model_budget(budget, true, counted, hero, pixels);
  return true;
}

// A monster's converted model gives way to its billboard when the budget leaves it out.
bool budget_drops(bool budget_applies, const ModelBudget& budget, const HostEntity& e, std::string_view source) {
  return budget_applies && e.kind == static_cast<std::uint8_t>(EntityKind::Monster) &&
         !(e.flags & HostEntityFlagPlaced3D) && !budget.detailed.contains(e.id) && source == "v2a";
}

// The kind has to be checked along with the number, because the type field means different things
// per kind: for items it is read as a graphic and for missiles as a missile type.
bool is_door(const HostEntity& e) {
  constexpr std::uint32_t kDoorTypes[] = {1, 2, 42, 43, 74, 75, 105, 106};
  return e.kind == static_cast<std::uint8_t>(EntityKind::Object) &&
         std::find(std::begin(kDoorTypes), std::end(kDoorTypes), e.type) != std::end(kDoorTypes);
}

// Hidden when out of the hero's view; when a 3D placement stands in for it (unless the converted model
// shows it); and a door without a model, which the level mesh draws.
bool entity_hidden(const HostEntity& e, const std::optional<v2a_models::EntityModel>& model) {
  // The hidden flag is tested first, so an entity out of view stays hidden even when it has a
  // converted model that would otherwise show in place of its 3D placement.
  if (e.flags & HostEntityFlagHidden) return true;
  if (e.flags & HostEntityFlagPlaced3D) return !(model && model->source == "v2a");
  return !model && is_door(e);
}

// What a record's root is to show, by the Visual key.
VisualKey visual_key_of(const HostEntity& e, const std::optional<v2a_models::EntityModel>& model, bool fire,
                        std::uint64_t revision) {
  VisualKey key;
  if (e.kind == static_cast<std::uint8_t>(EntityKind::Missile) &&
      (e.type == portal::kTownPortalType || e.type == portal::kRedPortalType)) {
    key.shows = VisualKey::Portal;
    key.portal_class = e.type == portal::kRedPortalType ? 1 : 0;
  } else if (model) {
    key.shows = VisualKey::Model;
    key.model_path = model->asset_path;
    key.scene = model->scene;
    // With the registry revision in the key, a change of the model sources respawns model roots
    // even when path and scene are the same. Other roots leave it unset and survive the change.
    key.revision = revision;
  } else if (fire) {
    key.shows = VisualKey::Fire;
  }
  return key;
}

// The player gear list of a pass: each player's weapon and shield names (empty while the lookup is off).
struct PlayerGear {
  std::uint32_t id = 0;
  std::string weapon, shield;
  // Lets the sync pass compare whole gear lists, so a swapped weapon or shield triggers a pass
  // even when the frame key has not moved.
  friend bool operator==(const PlayerGear&, const PlayerGear&) = default;
};

// What the spawner keeps between passes: the pass key, the gear list, the budget switch and the budget's
// last state logged.
struct EntitySyncState {
  std::uint64_t key = 0;
  // False until the first full pass, so that pass is not skipped when its key happens to equal the
  // initial 0.
  bool ran = false;
  std::vector<PlayerGear> gear;
  bool budget_switched_off = false;
  bool budget_logged_on = false;
};

// The core frame's key: its tick and level revision, the model registry's revision in the top 16 bits.
std::uint64_t frame_key(const SceneState& scene, std::uint64_t revision) {
  const std::uint64_t core = (std::uint64_t{scene.level_revision} << 32) | scene.tick;
  return core ^ ((revision & 0xFFFF) << 48);
}

// Compares with the state last logged, so a line is written when the budget turns on or off and
// not on each pass.
void log_budget_switch(EntitySyncState& state, const ModelBudget& budget, std::size_t monsters) {
  if (budget.on == state.budget_logged_on) return;
  state.budget_logged_on = budget.on;
  if (budget.on)
    module_logger(kModule)->info("monster detail budget on: {} monsters, model limit {}", monsters, budget.limit);
  else
    module_logger(kModule)->info("monster detail budget off: {} monsters", monsters);
}

// Maps item ids to their graphic numbers, so the sprite pass can look up an item's potion image
// without searching the entity list for each billboard.
std::unordered_map<std::uint32_t, std::uint32_t> item_graphics_by_entity(std::span<const HostEntity> entities) {
  std::unordered_map<std::uint32_t, std::uint32_t> graphics;
  for (const HostEntity& e : entities)
    if (e.kind == static_cast<std::uint8_t>(EntityKind::Item)) graphics[e.id] = e.type;
  return graphics;
}

// Every billboard shows its entity's current sprite frame from the core's atlas at the classic pixel
// scale, or its kind's placeholder while the core has none; runs only when the art, the core's tick or
// the set of billboards changed.
void update_sprite_billboards(ecs::World& world) {
  const auto* assets = world.get_resource<BillboardAssets>();
  const auto* art = world.get_resource<art::EntityArt>();
  const auto* scene = world.get_resource<SceneState>();
  if (!assets || !art || !scene) return;
  // The potion images that have finished loading; one more loaded revisits the billboards.
  const auto* potions = world.get_resource<PotionImages>();
  const auto& server = world.resource<engine::AssetServer>();
  // A count is enough to notice progress: when it goes from 1 to 2 it differs from the remembered
  // one and the pass runs again, even with the tick unchanged.
  std::uint32_t potions_loaded = 0;
  if (potions)
    for (const auto* slot : {&potions->health, &potions->mana, &potions->rejuvenation, &potions->full_rejuvenation})
      if (*slot && server.is_loaded_with_dependencies((*slot)->untyped_id())) ++potions_loaded;
  auto& cache = world.resource_mut<BillboardMaterialCache>();
  // All four values must match to skip. A style change needs no check of its own, because the sync
  // pass raises the spawn serial for it.
  if (cache.art_generation_seen == art->art_generation && cache.scene_tick_seen == scene->tick &&
      cache.spawn_serial_seen == cache.spawn_serial && cache.potions_loaded_seen == potions_loaded)
    return;
  cache.art_generation_seen = art->art_generation;
  cache.scene_tick_seen = scene->tick;
  cache.spawn_serial_seen = cache.spawn_serial;
  cache.potions_loaded_seen = potions_loaded;
  // Filled only when at least one potion image is loaded, which also means the PotionImages
  // resource exists. The loop relies on this when it dereferences that pointer after a hit in this
  // map.
  const std::unordered_map<std::uint32_t, std::uint32_t> item_graphics =
      potions_loaded ? item_graphics_by_entity(scene->entities) : std::unordered_map<std::uint32_t, std::uint32_t>{};
  count_billboard_run(cache);
  auto& stats = world.resource_mut<EntityWriteStats>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();

  engine::render::detail::for_each<const ecs::ChildOf&, ecs::Mut<BillboardQuad>, ecs::Mut<engine::Mesh3d>,
                                   ecs::Mut<engine::MeshMaterial3d<engine::StandardMaterial>>,
                                   ecs::Mut<engine::Transform>>(world, [&](auto item) {
    auto [parent, quad, mesh, material, transform] = item;
    const GameEntity* link = world.get<GameEntity>(parent.parent);
    if (!link) return;
    // The core's own art is resolved first; a loaded potion image replaces it below, and otherwise
    // it stands.
    art::ResolvedArt resolved = art::resolve_entity_art(*art, link->id);
    if (auto item = item_graphics.find(link->id); item != item_graphics.end()) {
      const auto* image = potion_image(*potions, item->second);
      // The count above says that some image is loaded, not which one, so this item's own image is
      // checked again. Until it is ready the core's sprite stays in use.
      if (image && *image && server.is_loaded_with_dependencies((*image)->untyped_id())) {
        resolved = art::ResolvedArt{};
        resolved.kind = art::ArtKind::Atlas;
        resolved.image = **image;
        resolved.uv_scale = {1, 1};
        resolved.uv_offset = {0, 0};
        // The potion is given a 40 by 40 size with the anchor at 20, half its width, and the whole
        // image is used, so it goes through the same frame path as an atlas sprite.
        resolved.size = {40, 40};
        resolved.anchor = {20, 40};
        resolved.tint = {1, 1, 1, 1};
      }
    }
    const std::uint8_t kind = quad->kind, style = quad->style;
    if (resolved.kind == art::ArtKind::None || !resolved.image) {
      const auto& placeholder = assets->placeholder(kind, style);
      // Already on the right placeholder, so nothing is written. A changed style has a different
      // placeholder handle and gets past this test.
      if (!quad->frame_image && material->handle == placeholder) return;
      // Undoes everything a sprite frame may have set: image, sideways offset, material, mesh,
      // scale and height. Leaving one out would show the placeholder with the last sprite's crop
      // or placement.
      quad.get_mut().frame_image.reset();
      quad.get_mut().offset = 0;
      material.get_mut().handle = placeholder;
      if (!(mesh->handle == assets->quad)) mesh.get_mut().handle = assets->quad;
      const QuadPlacement place = placeholder_placement(kind, style == 2, quad->unique);
      transform.get_mut().scale = place.scale;
      transform.get_mut().translation.y = place.height;
      stats.add(4);
      return;
    }
    SpriteFrame frame;
    frame.uv_scale = resolved.uv_scale;
    frame.uv_offset = resolved.uv_offset;
    frame.size = resolved.size;
    frame.anchor = resolved.anchor;
    frame.image = *resolved.image;
    // Just the three colour parts of the tint go into the frame; the fourth is not passed on.
    frame.tint = {resolved.tint[0], resolved.tint[1], resolved.tint[2]};
    // Billboards whose frame, kind and style give the same key share one material, created at
    // first use. Marking the entry with the current run number separates entries in use from those
    // idle for some runs.
    const FrameMaterialKey key = frame_material_key(frame, kind, style);
    auto it = cache.materials.find(key);
    if (it == cache.materials.end())
      it =
          cache.materials.emplace(key, BillboardMaterialCache::Entry{materials.add(frame_material(frame, kind, style))})
              .first;
    it->second.last_use = cache.runs;
    // The mesh is built from the frame's part of the image, so sprites with equal mesh keys share
    // a quad; their size in the world comes from the transform.
    const QuadMeshKey mesh_key = quad_mesh_key(frame);
    auto quad_it = cache.meshes.find(mesh_key);
    if (quad_it == cache.meshes.end())
      quad_it = cache.meshes
                    .emplace(mesh_key,
                             BillboardMaterialCache::MeshEntry{meshes.add(quad_mesh(frame.uv_scale, frame.uv_offset))})
                    .first;
    quad_it->second.last_use = cache.runs;
    if (!quad->frame_image || !(*quad->frame_image == frame.image)) {
      quad.get_mut().frame_image = frame.image;
      stats.add();
    }
    if (!(material->handle == it->second.material)) {
      material.get_mut().handle = it->second.material;
      stats.add();
    }
    if (!(mesh->handle == quad_it->second.mesh)) {
      mesh.get_mut().handle = quad_it->second.mesh;
      stats.add();
    }
    const QuadPlacement place = frame_placement(frame.size, frame.anchor);
    // Only scale and height are set here. The x and z of the quad depend on the camera and are
    // written by face_billboards, from the offset stored just below.
    if (!(transform->scale == place.scale) || transform->translation.y != place.height) {
      transform.get_mut().scale = place.scale;
      transform.get_mut().translation.y = place.height;
      stats.add();
    }
    if (quad->offset != place.offset) {
      quad.get_mut().offset = place.offset;
      stats.add();
    }
  });
}

// Moves the positions stored by the sync pass into the transforms. Exact comparison is enough,
// since the target is copied unchanged, and it leaves resting entities unwritten.
void apply_motion_targets(ecs::World& world) {
  auto& stats = world.resource_mut<EntityWriteStats>();
  engine::render::detail::for_each<const MotionTarget&, ecs::Mut<engine::Transform>>(world, [&](auto item) {
    auto [target, transform] = item;
    if (transform->translation == target.position) return;
    transform.get_mut().translation = target.position;
    stats.add();
  });
}

// One pose is computed from the elapsed time and given to all plates, so they turn and pulse in
// step. These writes happen each update and are not counted in the stats.
void animate_fire_plates(ecs::World& world) {
  const auto [rotation, scale] = fire_plate_pose(world.resource<engine::Time>().elapsed_secs());
  engine::render::detail::for_each<ecs::Mut<engine::Transform>, ecs::With<V2aFire>>(world, [&](auto transform) {
    transform.get_mut().rotation = rotation;
    transform.get_mut().scale = {scale, scale, scale};
  });
}

// Quads turn to the camera's yaw, their centre shifted sideways along its right axis.
void face_billboards(ecs::World& world) {
  const auto* rig = world.get_resource<camera::CameraRig>();
  if (!rig) return;
  const float yaw = rig->yaw;
  const engine::Quat q = engine::Quat::from_rotation_y(yaw);
  // This is the x axis turned by the yaw. At a yaw of 90 degrees it is (0, -1), so an offset of 2
  // puts the quad's centre at x 0 and z -2, still sideways as the camera sees it.
  const float rx = std::cos(yaw), rz = -std::sin(yaw);
  auto& stats = world.resource_mut<EntityWriteStats>();
  engine::render::detail::for_each<ecs::Mut<engine::Transform>, const BillboardQuad&>(world, [&](auto item) {
    auto [transform, quad] = item;
    const float x = rx * quad.offset, z = rz * quad.offset;
    const engine::Transform& t = transform.get();
    // With a still camera and an unchanged offset the same floats come out again, so the exact
    // comparison holds and nothing is written.
    if (t.rotation == q && t.translation.x == x && t.translation.z == z) return;
    engine::Transform& w = transform.get_mut();
    w.rotation = q;
    w.translation.x = x;
    w.translation.z = z;
    stats.add();
  });
}

// Registers a function under its full name, built from the argument's spelling: face_billboards
// becomes "skarvendel_host::app::entities::face_billboards".
#define SK_ENTITY_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::entities::" #fn)

}  // namespace

// One root per core entity under the world root: a portal marker, its model where a model source has
// one, a fire plate for a fire missile, else its placeholder quad; roots follow their entity's position,
// facing, style, hidden flag, look and wanted clip, are spawned anew when what they show changes, and go
// when their entity leaves the frame. The pass is skipped while the core frame, the model sources and
// the players' gear are unchanged.
void sync_entity_visuals(ecs::World& world) {
  auto& stats = world.resource_mut<EntityWriteStats>();
  // Reset before any early return, so the number covers the writes of the current update even when
  // this pass is skipped. The later passes add to it.
  stats.frame_writes = 0;
  const auto* scene = world.get_resource<SceneState>();
  const auto* assets_ptr = world.get_resource<BillboardAssets>();
  if (!scene || !assets_ptr) return;
  std::optional<ecs::Entity> root;
  std::size_t roots = 0;
  engine::render::detail::for_each<ecs::Entity, ecs::With<WorldRoot>>(world, [&](ecs::Entity e) {
    root = e;
    ++roots;
  });
  // New roots need a single parent. With no world root, or more than one, the pass ends before the
  // key is stored, so the work is still due at the next update.
  if (roots != 1) return;
  const auto* sources = world.get_resource<v2a_models::ModelSources>();
  const std::uint64_t revision = sources ? sources->revision : 0;
  auto& state = world.resource_mut<EntitySyncState>();
  // Gear is read before the skip test because it takes part in it. The same names are kept by id
  // for dressing the hero models further down.
  std::vector<PlayerGear> gear;
  const bool gear_lookup = world.get_resource<PlayerGearLookup>() != nullptr;
  std::unordered_map<std::uint32_t, std::array<std::string, 2>> held_by_id;
  for (const HostEntity& e : scene->entities)
    if (e.kind == static_cast<std::uint8_t>(EntityKind::Player)) {
      PlayerGear g{e.id, {}, {}};
      if (gear_lookup) {
        const core::HeldItemNames held = core::read_equipped_item_names(static_cast<std::int32_t>(e.id));
        g.weapon = held.weapon;
        g.shield = held.shield;
      }
      held_by_id[e.id] = {g.weapon, g.shield};
      gear.push_back(std::move(g));
    }
  const auto held_of = [&](std::uint32_t id) {
    const auto it = held_by_id.find(id);
    // An id without gear yields two empty names, so callers need no check.
    return it == held_by_id.end() ? std::array<std::string, 2>{} : it->second;
  };
  const std::uint64_t key = frame_key(*scene, revision);
  const bool switched_off = world.resource<ModelBudget>().switched_off;
  // A scene whose tick and level revision are both 0 is not skipped, even with an equal key. The
  // budget switch is compared on its own because the key does not contain it.
  if (state.ran && key == state.key && (scene->tick != 0 || scene->level_revision != 0) && gear == state.gear &&
      switched_off == state.budget_switched_off)
    return;
  state.ran = true;
  state.key = key;
  state.gear = gear;
  state.budget_switched_off = switched_off;

  const BillboardAssets assets = *assets_ptr;
  // Hiding leaves the roots, models and billboards in place and changes just their visibility, so
  // the rest of the pass works as usual.
  const bool hide_all = world.resource<HideEntities>().on;
  const bool in_town = scene->level_number == 0;
  // Must come before the loop, which asks the budget's detailed set about each monster.
  const bool budget_applies = fill_model_budget(world, *scene);
  const ModelBudget& budget = world.resource<ModelBudget>();
  {
    std::size_t counted = 0;
    for (const HostEntity& e : scene->entities)
      if (e.kind == static_cast<std::uint8_t>(EntityKind::Monster) &&
          !(e.flags & (HostEntityFlagDead | HostEntityFlagHidden | HostEntityFlagPlaced3D)))
        ++counted;
    log_budget_switch(world.resource_mut<EntitySyncState>(), budget, counted);
  }
  auto& cache = world.resource_mut<BillboardMaterialCache>();
  const bool fire_assets = world.get_resource<FireAssets>() != nullptr;
  std::unordered_set<std::uint32_t> seen;

  for (const HostEntity& e : scene->entities) {
    // Keeps the name table and placeholder arrays within bounds. Such a record is also not marked
    // as seen, so a root left under its id is removed at the end.
    if (e.kind >= kEntityKinds) continue;
    seen.insert(e.id);
    const engine::Vec3 position{e.x, e.height, e.z};
    const std::uint8_t style = style_of(e);
    const bool portal = e.kind == static_cast<std::uint8_t>(EntityKind::Missile) &&
                        (e.type == portal::kTownPortalType || e.type == portal::kRedPortalType);
    // Portals have their own visual, and objects flagged dead are denied a model, so both skip the
    // lookup.
    std::optional<v2a_models::EntityModel> model;
    if (!portal && sources &&
        !(e.kind == static_cast<std::uint8_t>(EntityKind::Object) && (e.flags & HostEntityFlagDead)))
      model = v2a_models::resolve_entity_model(*sources, e, v2a_models::ResolveContext{});
    bool dropped = false;
    if (model && budget_drops(budget_applies, budget, e, model->source)) {
      // The model is cleared before the key is built, so the key asks for a billboard and the root
      // is respawned as one. The dropped mark tells this apart from a monster that has no model.
      model.reset();
      dropped = true;
    }
    const bool fire =
        !model && fire_assets && e.kind == static_cast<std::uint8_t>(EntityKind::Missile) && shows_fire_plate(e.type);
    const VisualKey wanted_key = visual_key_of(e, model, fire, revision);
    const bool hidden = hide_all || entity_hidden(e, model);

    auto& index = world.resource_mut<EntityIndex>();
    if (const ecs::Entity* found = index.find(e.id)) {
      const ecs::Entity r = *found;
      // The index can outlive a root that was despawned elsewhere, so the root is checked to be
      // alive before its Visual is read. A dead one takes the respawn path.
      const Visual* visual = world.is_alive(r) ? world.get<Visual>(r) : nullptr;
      // Same key, so the root stays and each value is compared before it is written. Unchanged
      // entities are thereby not marked as changed.
      if (visual && visual->key == wanted_key) {
        if (const auto* target = world.get<MotionTarget>(r); target && !(target->position == position)) {
          world.get_mut<MotionTarget>(r)->position = position;
          stats.add();
        }
        if (const auto* link = world.get<GameEntity>(r); link && link->flag != e.flags) {
          world.get_mut<GameEntity>(r)->flag = e.flags;
          stats.add();
        }
        if (visual->budget_dropped != dropped) {
          world.get_mut<Visual>(r)->budget_dropped = dropped;
          stats.add();
        }
        if (visual->model_root && model) {
          const ecs::Entity m = *visual->model_root;
          const engine::Transform local =
              visual_local_transform(model->scale, model->yaw_degrees, model->y_offset, {0, 0, 0}, e.direction);
          if (const auto* t = world.get<engine::Transform>(m);
              t && !(t->rotation == local.rotation && t->translation == local.translation && t->scale == local.scale)) {
            *world.get_mut<engine::Transform>(m) = local;
            stats.add();
          }
          const ClipWish wish = clip_wish(*visual, e);
          const WantedClip* w = world.get<WantedClip>(m);
          // Pose driven heroes are left out, as their clip does not come from the game animation;
          // writing the wish here would overwrite the clip chosen from the pose.
          if (w && !pose_driven(w->source) &&
              !(w->clip == wish.clip && w->mode == wish.mode && w->rate == wish.rate && w->progress == wish.progress)) {
            world.get_mut<WantedClip>(m)->want(wish.clip, wish.mode, wish.rate, wish.progress);
            stats.add();
          }
          if (const ModelLook* look = world.get<ModelLook>(m); look && w) {
            std::optional<PackGear> pack;
            std::optional<std::uint32_t> gfx;
            wanted_look(pack, gfx, e, w->source, in_town, held_of(e.id));
            if (!(pack == look->pack) || gfx != look->gfx) {
              auto& l = *world.get_mut<ModelLook>(m);
              l.pack = std::move(pack);
              l.gfx = gfx;
              stats.add();
            }
          }
        }
        if (visual->style != style) {
          const ecs::Entity b = visual->billboard;
          world.get_mut<Visual>(r)->style = style;
          // A root with a model, portal or fire plate holds an empty billboard handle, so the quad
          // is tested for before the style is passed on.
          if (world.get<BillboardQuad>(b)) world.get_mut<BillboardQuad>(b)->style = style;
          stats.add(2);
          // Makes the sprite pass run even within the same tick, so the quad gets the material of
          // its new style.
          ++cache.spawn_serial;
        }
        if (world.get<Visual>(r)->hidden != hidden) {
          world.get_mut<Visual>(r)->hidden = hidden;
          *world.get_mut<engine::Visibility>(r) = hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited;
          stats.add(2);
        }
        continue;
      }
      // What the root shows changed (or the root is gone): it is spawned anew.
      if (world.is_alive(r)) world.despawn(r);
      index.by_core_id.erase(e.id);
      stats.add();
      ++cache.spawn_serial;
    }

    const std::string_view name = kKindNames[e.kind];
    // The root carries the id that billboards, outlines and sheet streaming look up. Its transform
    // starts at the target position, so a new entity does not appear at the origin first.
    const ecs::Entity r = world.spawn(GameEntity{e.id, e.kind, e.flags}, MotionTarget{position},
                                      engine::Transform::from_translation(position),
                                      hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited,
                                      engine::Name(fmt::format("{} {:#x} type {}", name, e.id, e.type)));
    world.insert(r, engine::ChildOf{*root});
    Visual v = visual_of(ecs::Entity{}, style, hidden);
    v.key = wanted_key;
    v.budget_dropped = dropped;
    switch (wanted_key.shows) {
      case VisualKey::Portal: world.insert(r, portal::PortalVisual{wanted_key.portal_class == 1}); break;
      case VisualKey::Model: {
        v.model_root = spawn_model_root(world, r, *model, e.direction);
        auto& look = *world.get_mut<ModelLook>(*v.model_root);
        wanted_look(look.pack, look.gfx, e, model->source, in_town, held_of(e.id));
        // The clip fields have to be set before clip_wish is called below, because it reads them
        // from this Visual.
        v.fixed_clip = model->clip;
        v.fixed_clip_index = model->clip_index;
        // The clip map is moved out of the resolved model and must not be read from there
        // afterwards. Sharing it by pointer keeps copies of the Visual cheap.
        v.clips = std::make_shared<const std::map<std::string, std::optional<std::string>>>(std::move(model->clips));
        if (!pose_driven(model->source)) {
          const ClipWish wish = clip_wish(v, e);
          world.get_mut<WantedClip>(*v.model_root)->want(wish.clip, wish.mode, wish.rate, wish.progress);
        }
        // A converted door fades like the level's architecture when it hides the hero.
        if (is_door(e) && model->source == "v2a") world.insert(*v.model_root, v2a_env::FadeArchitecture{});
        break;
      }
      case VisualKey::Fire: {
        const auto& plate = world.resource<FireAssets>();
        const ecs::Entity f = world.spawn(
            V2aFire{}, engine::Mesh3d{plate.mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{plate.material},
            engine::Transform{}, engine::Visibility::Inherited, engine::NotShadowCaster{});
        world.insert(f, engine::ChildOf{r});
        break;
      }
      case VisualKey::Placeholder: {
        // Only a monster with a nonzero variant counts as unique. The flag is kept on the quad
        // because the sprite pass needs it when it goes back to the placeholder's placement.
        const bool unique = e.kind == static_cast<std::uint8_t>(EntityKind::Monster) && e.variant != 0;
        const QuadPlacement place = placeholder_placement(e.kind, style == 2, unique);
        engine::Transform t;
        t.translation = {0, place.height, 0};
        t.scale = place.scale;
        const ecs::Entity b =
            world.spawn(BillboardQuad{std::nullopt, 0.0f, e.kind, style, unique}, engine::Mesh3d{assets.quad},
                        engine::MeshMaterial3d<engine::StandardMaterial>{assets.placeholder(e.kind, style)},
                        std::move(t), engine::Visibility::Inherited, engine::NotShadowCaster{});
        world.insert(b, engine::ChildOf{r});
        v.billboard = b;
        break;
      }
    }
    // Inserted last, once the key, model root, clips and billboard are complete, so the next pass
    // compares against a finished record.
    world.insert(r, std::move(v));
    world.resource_mut<EntityIndex>().by_core_id[e.id] = r;
    world.resource_mut<EntityWriteStats>().add();
    ++world.resource_mut<BillboardMaterialCache>().spawn_serial;
  }

  auto& index = world.resource_mut<EntityIndex>();
  // Ids are collected first, since erasing from the index while walking it would upset the
  // iteration.
  std::vector<std::uint32_t> gone;
  for (const auto& [id, entity] : index.by_core_id)
    if (!seen.contains(id)) gone.push_back(id);
  for (std::uint32_t id : gone) {
    if (world.is_alive(index.by_core_id[id])) world.despawn(index.by_core_id[id]);
    index.by_core_id.erase(id);
    stats.add();
    ++cache.spawn_serial;
  }
}

// The HD sheets of the entities shown this frame stream in (art module).
void stream_shown_hd_sheets(ecs::World& world) {
  const auto* art = world.get_resource<art::EntityArt>();
  if (!art) return;
  std::vector<std::uint32_t> shown;
  // When there are no HD frames the walk is skipped, but the streaming call below still runs with
  // an empty list.
  if (!art->hd_frames.empty())
    engine::render::detail::for_each<const GameEntity&, const engine::Visibility&,
                                     ecs::Opt<engine::InheritedVisibility>>(world, [&](auto item) {
      auto [game, visibility, inherited] = item;
      // Both the root's own setting and the visibility inherited from its parents must allow it. A
      // root without inherited visibility counts as shown.
      if (visibility != engine::Visibility::Hidden && (!inherited || inherited->visible)) shown.push_back(game.id);
    });
  art::stream_hd_sheets(world, shown);
}

void EntityPlugin::build(engine::App& app) {
  outline::add_outline_systems(app);
  register_foot_slip_audit(app);
  // These resources are read without a null test by the systems below, so they have to exist
  // before the first update.
  app.init_resource<EntityIndex>();
  app.init_resource<ModelAssets>();
  app.init_resource<ModelBudget>();
  app.init_resource<EntitySyncState>();
  // Its presence is what makes the sync pass read the equipped item names; without it players keep
  // empty gear names.
  app.insert_resource(PlayerGearLookup{});
  // Inserted before startup, where the potion and fire plate loaders look for their files in this
  // folder.
  app.insert_resource(ConvertedArtFolder{v2a_dir});
  app.add_observer(&on_model_scene_ready);
  app.init_resource<BillboardMaterialCache>();
  app.init_resource<EntityWriteStats>();
  // The switch is read once here, so changing the environment later has no effect on a running
  // program.
  app.insert_resource(HideEntities{env_switch_on("SKARVENDEL_HIDE_ENTITIES")});
  // The three loaders fill separate resources and do not read each other's, so they need no order
  // among themselves.
  app.add_systems(engine::Startup,
                  ecs::systems(SK_ENTITY_SYSTEM(create_billboard_placeholders), SK_ENTITY_SYSTEM(load_potion_images),
                               SK_ENTITY_SYSTEM(load_fire_plate)));
  // The chain fixes the order: spawned and patched roots first, then sprite frames, outlines, hero
  // poses, positions and facing, and last the clips, resolved before they are played. Facing also
  // waits for the camera rig, otherwise the quads would turn to the previous yaw.
  app.add_systems(
      engine::Update,
      ecs::chain(
          SK_ENTITY_SYSTEM(sync_entity_visuals), SK_ENTITY_SYSTEM(update_sprite_billboards),
          ecs::system(&outline::update_entity_outlines, "skarvendel_host::app::entities::update_entity_outlines"),
          SK_ENTITY_SYSTEM(sync_hero_pose_clips), SK_ENTITY_SYSTEM(apply_motion_targets),
          SK_ENTITY_SYSTEM(animate_fire_plates), SK_ENTITY_SYSTEM(face_billboards).after(&camera::update_camera_rig),
          SK_ENTITY_SYSTEM(resolve_model_clips), SK_ENTITY_SYSTEM(drive_clip_playback))
          .in_set<EntitySystems>());
  // Look changes and hidden ground patches come before visibility is propagated, so they count in
  // the same frame.
  app.add_systems(engine::PostUpdate, ecs::systems(SK_ENTITY_SYSTEM(apply_model_look).in_set<ModelLookSystems>(),
                                                   SK_ENTITY_SYSTEM(hide_ground_patches))
                                          .before<engine::VisibilityPropagate>());
  // Runs after the whole entity set, so entities spawned or hidden in this update are already
  // reflected in the list of shown ones.
  app.add_systems(
      engine::Update,
      ecs::system(&stream_shown_hd_sheets, "skarvendel_host::app::art::stream_hd_sheets").after<EntitySystems>());
  app.add_systems(engine::PostUpdate, SK_ENTITY_SYSTEM(audit_loaded_models).after<engine::VisibilityPropagate>());
}

}  // namespace skarvendel_host::app::entities

/*
 * Draws hover outlines on two separate paths. update_entity_outlines gives a sprite quad a card
 * child with a material of its own, while spawn_hover_outline gives each mesh of the hovered model
 * a shell child whose material is shared per kind through ModelOutlineCache. Both read
 * HoverOutlineSettings, which sync_hover_outline_settings takes from the host in Update, ahead of
 * the shell pass in PostUpdate. Both compare before they write and count their writes in
 * EntityWriteStats, so a steady hover leaves the components untouched.
 */
#include "app/world/entities/outline.hpp"

#include <algorithm>
#include <vector>

#include "app/world/art/entity_art.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/frame/core_frame.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"
#include "nerith_look/outline.hpp"

namespace skarvendel_host::app::entities::outline {

namespace {

using nerith_look::outline::ModelOutlineMaterial;
using nerith_look::outline::SpriteOutlineMaterial;

// The colour table holds sRGB values, while the materials take linear ones; alpha is fixed at 1.
std::array<float, 4> linear_colour(std::uint8_t kind) {
  const auto c = outline_colour(kind);
  return engine::Color::srgba(c[0], c[1], c[2], 1.0f).to_linear_array();
}

ModelOutlineMaterial model_material(std::uint8_t kind, std::int32_t width) {
  return {linear_colour(kind), {outline_units(width), kShellTolerance, 0, 0}};
}

// The shells' materials by kind, kept while the app runs.
struct ModelOutlineCache {
  // One slot for each entry of the table in outline_colour, so the two sizes must change together.
  // A slot stays empty until a shell of its kind is first needed.
  std::array<std::optional<engine::Handle<ModelOutlineMaterial>>, 7> materials;
};

// The card every sprite outline draws: the unit quad, texture coordinates 0 to 1 from its top left.
struct SpriteOutlineCard {
  std::optional<engine::Handle<engine::Mesh>> mesh;
};

engine::Handle<ModelOutlineMaterial> shell_material(ecs::World& world, ModelOutlineCache& cache, std::uint8_t kind,
                                                    std::int32_t width) {
  // A kind past the end shares slot 0, matching outline_colour, which falls back to the first
  // colour in the same way.
  auto& slot = cache.materials[kind < cache.materials.size() ? kind : 0];
  // The width counts here just for a new material; spawn_hover_outline brings the existing ones up
  // to date when the width changes.
  if (!slot) slot = world.resource_mut<engine::Assets<ModelOutlineMaterial>>().add(model_material(kind, width));
  return *slot;
}

}  // namespace

// A width of 4 gives 1.0 and 12 gives 3.0; 0 or a negative width is raised to 2 and gives 0.5.
float outline_units(std::int32_t width) { return static_cast<float>(std::clamp(width, 2, 12)) * 0.25f; }

std::array<float, 3> outline_colour(std::uint8_t kind) {
  static constexpr std::array<float, 3> kColours[] = {
      {0.98f, 0.55f, 0.16f}, {0.86f, 0.12f, 0.08f}, {0.87f, 0.71f, 0.45f}, {0.96f, 0.86f, 0.38f},
      {0.62f, 0.72f, 1.0f},  {0.62f, 0.72f, 1.0f},  {0.55f, 0.10f, 0.08f}};
  return kColours[kind < std::size(kColours) ? kind : 0];
}

void add_outline_systems(engine::App& app) {
  app.init_resource<HoverOutlineSettings>();
  // The plugin may already have been added elsewhere in the app, so it is added here just when it
  // is absent.
  if (!app.is_plugin_added<nerith_look::outline::OutlineMaterialPlugin>())
    app.add_plugins(nerith_look::outline::OutlineMaterialPlugin{});
  app.add_systems(engine::Update,
                  ecs::systems(ecs::system(&sync_hover_outline_settings,
                                           "skarvendel_host::app::entities::outline::sync_hover_outline_settings"),
                               ecs::system(&give_main_camera_depth_prepass,
                                           "skarvendel_host::app::entities::outline::give_main_camera_depth_prepass")));
  // Runs before both propagation steps, so that a shell spawned or shown in this frame gets its
  // world transform and its visibility in the same frame rather than one late.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&spawn_hover_outline, "skarvendel_host::app::entities::spawn_hover_outline")
                      .before<engine::TransformPropagate>()
                      .before<engine::VisibilityPropagate>());
}

void sync_hover_outline_settings(ecs::World& world) {
  if (!core_running(world)) return;
  std::uint8_t on = 0;
  std::int32_t width = 0;
  // When the host gives no answer, the last settings stay in force.
  if (!HostGetHoverOutlines(&on, &width)) return;
  auto& settings = world.resource_mut<HoverOutlineSettings>();
  const HoverOutlineSettings wanted{width, on != 0};
  if (settings.width != wanted.width || settings.enabled != wanted.enabled) settings = wanted;
}

void give_main_camera_depth_prepass(ecs::World& world) {
  std::vector<ecs::Entity> cameras;
  // The cameras are collected first and changed afterwards, because inserting a component while
  // the query runs would alter the storage it walks. The Without filter passes over cameras that
  // already have the prepass, and a main camera spawned later is picked up on the next run.
  engine::render::detail::for_each<ecs::Entity, ecs::With<camera::MainCamera>, ecs::Without<engine::DepthPrepass>>(
      world, [&](ecs::Entity e) { cameras.push_back(e); });
  for (ecs::Entity e : cameras) world.insert(e, engine::DepthPrepass{});
}

// Works in three steps: sort the quads into outlined and plain, hide the cards of the plain ones,
// then create or update the cards of the outlined ones. Without settings it leaves everything as
// it is; without entity art every quad counts as plain.
void update_entity_outlines(ecs::World& world) {
  const auto* settings = world.get_resource<HoverOutlineSettings>();
  const auto* art = world.get_resource<art::EntityArt>();
  if (!settings) return;
  struct Wanted {
    ecs::Entity quad;
    std::uint8_t kind;
    SpriteOutlineMaterial material;
    engine::Vec3 scale;
  };
  std::vector<Wanted> outlined;
  std::vector<ecs::Entity> plain;
  const float units = outline_units(settings->width);
  engine::render::detail::for_each<ecs::Entity, const ecs::ChildOf&, const BillboardQuad&>(world, [&](auto item) {
    auto [e, parent, quad] = item;
    const GameEntity* link = world.get<GameEntity>(parent.parent);
    // An outline needs the option on, the art, a parent that is a game entity, a quad of style 1
    // and a frame image to cut the rim from. Failing one of these, a card left from an earlier
    // hover gets hidden.
    if (!settings->enabled || !art || !link || quad.style != 1 || !quad.frame_image) {
      plain.push_back(e);
      return;
    }
    const art::ResolvedArt resolved = art::resolve_entity_art(*art, link->id);
    // At least 1 in each direction, since the card's scale below divides by both.
    const float w = std::max(resolved.size.x, 1.0f), h = std::max(resolved.size.y, 1.0f);
    SpriteOutlineMaterial m;
    // The frame's rectangle in the image the quad shows; the whole image when that is not the resolved art's.
    if (resolved.image && *resolved.image == *quad.frame_image)
      m.frame = {resolved.uv_scale.x, resolved.uv_scale.y, resolved.uv_offset.x, resolved.uv_offset.y};
    m.colour = linear_colour(quad.kind);
    m.size = {w, h, units, kSpriteMargin};
    m.atlas = *quad.frame_image;
    // The card is a child of the quad, so its scale is relative: a frame 96 pixels wide gets (96 +
    // 32) / 96, about 1.33 times the quad's width.
    outlined.push_back({e, quad.kind, std::move(m), {(w + 2 * kSpriteMargin) / w, (h + 2 * kSpriteMargin) / h, 1}});
  });
  auto& stats = world.resource_mut<EntityWriteStats>();
  // Finds the quad's card by its SpriteOutline marker. A new card is spawned just where this finds
  // none, which keeps it at one card per quad.
  const auto outline_child = [&](ecs::Entity quad) -> std::optional<ecs::Entity> {
    if (const auto* kids = world.get<ecs::Children>(quad))
      for (ecs::Entity k : kids->list)
        if (world.get<SpriteOutline>(k)) return k;
    return std::nullopt;
  };
  for (ecs::Entity quad : plain)
    if (auto child = outline_child(quad);
        child && *world.get<engine::Visibility>(*child) != engine::Visibility::Hidden) {
      *world.get_mut<engine::Visibility>(*child) = engine::Visibility::Hidden;
      stats.add();
    }
  // The shared card mesh is not created until a first outline needs it.
  if (outlined.empty()) return;
  if (!world.get_resource<SpriteOutlineCard>()) world.insert_resource(SpriteOutlineCard{});
  auto& card = world.resource_mut<SpriteOutlineCard>();
  if (!card.mesh) card.mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(quad_mesh({1, 1}, {0, 0}));
  // A copy of the handle, so that the loop holds no reference into the world while it spawns
  // entities.
  const engine::Handle<engine::Mesh> card_mesh = *card.mesh;
  for (Wanted& w : outlined) {
    engine::Transform t;
    t.translation = {0, 0, 0.002f};  // just in front of the sprite: the rim lies outside its shape
    t.scale = w.scale;
    // A new card gets its own material, because frame, size and atlas differ from sprite to
    // sprite. An existing card is brought up to date field by field.
    const auto child = outline_child(w.quad);
    if (!child) {
      auto& materials = world.resource_mut<engine::Assets<SpriteOutlineMaterial>>();
      const ecs::Entity o =
          world.spawn(SpriteOutline{w.kind}, engine::Mesh3d{card_mesh},
                      engine::MeshMaterial3d<SpriteOutlineMaterial>{materials.add(w.material)}, std::move(t),
                      engine::Visibility::Inherited, engine::NotShadowCaster{}, raytrace::NoRaytracing{});
      world.insert(o, engine::ChildOf{w.quad});
      stats.add();
      continue;
    }
    if (*world.get<engine::Visibility>(*child) != engine::Visibility::Inherited) {
      *world.get_mut<engine::Visibility>(*child) = engine::Visibility::Inherited;
      stats.add();
    }
    if (!(*world.get<engine::Transform>(*child) == t)) {
      *world.get_mut<engine::Transform>(*child) = t;
      stats.add();
    }
    const auto& handle = world.get<engine::MeshMaterial3d<SpriteOutlineMaterial>>(*child)->handle;
    auto& materials = world.resource_mut<engine::Assets<SpriteOutlineMaterial>>();
    // Compared through the read access first, so that a material that has not changed is never
    // opened for writing.
    if (const auto* m = materials.get(handle); !m || !(*m == w.material)) {
      world.get_mut<SpriteOutline>(*child)->kind = w.kind;
      if (auto* mm = materials.get_mut(handle.id())) *mm = std::move(w.material);
      stats.add();
    }
  }
}

}  // namespace skarvendel_host::app::entities::outline

namespace skarvendel_host::app::entities::outline {

// Updates the cached materials, finds the hovered entity, collects its meshes, shows or spawns
// their shells and hides the rest. With the option off or no scene, nothing is hovered, the kept
// list stays empty and every visible shell is hidden.
void spawn_hover_outline(ecs::World& world) {
  const auto* settings = world.get_resource<HoverOutlineSettings>();
  const auto* scene = world.get_resource<SceneState>();
  const std::int32_t width = settings ? settings->width : HoverOutlineSettings{}.width;
  if (!world.get_resource<ModelOutlineCache>()) world.insert_resource(ModelOutlineCache{});
  auto& stats = world.resource_mut<EntityWriteStats>();
  // The kind materials follow the width; each is written only when it changes.
  {
    auto& cache = world.resource_mut<ModelOutlineCache>();
    auto& materials = world.resource_mut<engine::Assets<ModelOutlineMaterial>>();
    for (std::size_t kind = 0; kind < cache.materials.size(); ++kind) {
      // An empty slot needs no update: its material will be made with the width of that moment.
      if (!cache.materials[kind]) continue;
      const ModelOutlineMaterial wanted = model_material(static_cast<std::uint8_t>(kind), width);
      if (const auto* m = materials.get(*cache.materials[kind]); m && !(*m == wanted)) {
        if (auto* mm = materials.get_mut(cache.materials[kind]->id())) *mm = wanted;
        stats.add();
      }
    }
  }
  std::optional<std::uint32_t> hovered;
  if (settings && settings->enabled && scene)
    for (const HostEntity& e : scene->entities)
      if (e.flags & HostEntityFlagUnderCursor) {
        hovered = e.id;
        break;
      }
  // The meshes of the hovered entity's model: a `GameEntity` within 32 parent links names it.
  struct Outlined {
    ecs::Entity mesh;
    engine::Handle<engine::Mesh> source;
    std::uint8_t kind;
    std::optional<engine::SkinnedMesh> skin;
  };
  // Filled during the query and worked through after it, because spawning shells adds entities and
  // children while the query would still be walking them.
  std::vector<Outlined> outlined;
  if (hovered)
    engine::render::detail::for_each<
        ecs::Entity, const engine::Mesh3d&, const engine::MeshMaterial3d<engine::StandardMaterial>&,
        ecs::Opt<engine::SkinnedMesh>, ecs::Without<ModelOutline>, ecs::Without<NoModelOutline>,
        ecs::Without<SpriteOutline>, ecs::Without<BillboardQuad>>(world, [&](auto item) {
      auto [e, mesh, material, skin] = item;
      (void)material;
      ecs::Entity at = e;
      // Looks at the mesh entity itself and then at up to 32 ancestors. The nearest GameEntity
      // decides: if its id is another one, the mesh is left out even when the hovered entity sits
      // higher up.
      for (int step = 0; step <= 32; ++step) {
        if (const auto* link = world.get<GameEntity>(at)) {
          if (link->id == *hovered)
            outlined.push_back({e, mesh.handle, link->kind, skin ? std::optional(*skin) : std::nullopt});
          return;
        }
        const auto* parent = world.get<ecs::ChildOf>(at);
        if (!parent) return;
        at = parent->parent;
      }
    });
  std::vector<ecs::Entity> kept;
  for (const Outlined& o : outlined) {
    std::optional<ecs::Entity> shell;
    if (const auto* kids = world.get<ecs::Children>(o.mesh))
      for (ecs::Entity k : kids->list)
        if (world.get<ModelOutline>(k)) shell = k;
    if (!shell) {
      auto& cache = world.resource_mut<ModelOutlineCache>();
      // The shell has an identity transform and hangs under the mesh it outlines, so it follows
      // that mesh without further updates.
      const ecs::Entity s =
          world.spawn(ModelOutline{}, engine::Mesh3d{o.source},
                      engine::MeshMaterial3d<ModelOutlineMaterial>{shell_material(world, cache, o.kind, width)},
                      engine::Transform{}, engine::Visibility::Inherited, engine::NotShadowCaster{},
                      raytrace::NoRaytracing{}, engine::Name("Hovered model outline"));
      if (o.skin) world.insert(s, engine::SkinnedMesh{*o.skin});
      world.insert(s, engine::ChildOf{o.mesh});
      stats.add();
      kept.push_back(s);
      continue;
    }
    kept.push_back(*shell);
    if (*world.get<engine::Visibility>(*shell) != engine::Visibility::Inherited) {
      *world.get_mut<engine::Visibility>(*shell) = engine::Visibility::Inherited;
      stats.add();
    }
    // The model may have swapped its mesh since the shell was made, and the shell must draw the
    // same one.
    if (!(world.get<engine::Mesh3d>(*shell)->handle == o.source)) {
      world.get_mut<engine::Mesh3d>(*shell)->handle = o.source;
      stats.add();
    }
  }
  // Every other shell hides.
  std::vector<ecs::Entity> hide;
  // Must come after the loop above: shells spawned in this pass are visible already and would be
  // hidden at once if they were not in the kept list.
  engine::render::detail::for_each<ecs::Entity, const engine::Visibility&, ecs::With<ModelOutline>>(
      world, [&](auto item) {
        auto [e, visibility] = item;
        if (visibility != engine::Visibility::Hidden && std::find(kept.begin(), kept.end(), e) == kept.end())
          hide.push_back(e);
      });
  for (ecs::Entity e : hide) {
    *world.get_mut<engine::Visibility>(e) = engine::Visibility::Hidden;
    stats.add();
  }
}

}  // namespace skarvendel_host::app::entities::outline

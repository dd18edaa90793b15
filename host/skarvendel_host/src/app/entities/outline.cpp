/*
 * Keeps coloured rims round sprite quads and hovered models, using settings copied from the core.
 * Sprite quads get an enlarged child quad with a material of its own; model meshes get a child
 * shell whose mesh and material come from a shared cache. Both update functions first gather what
 * they need from queries, then spawn, change or hide the children, so the world is not altered
 * while a query walks it. Existing children are compared before being written, and
 * EntityWriteStats, which must already exist, counts the changes.
 */
#include "app/entities/outline.hpp"

#include <algorithm>
#include <vector>

#include "app/art/entity_art.hpp"
#include "app/entities/game_entity.hpp"
#include "app/entities/visuals.hpp"
#include "app/host_plugin.hpp"
#include "app/scene_state.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::entities::outline {

namespace {

// The mask cuts the copy at half alpha, so the rim follows the sprite's shape instead of its
// rectangle, and unlit keeps the colour the same in dark places.
engine::StandardMaterial outline_material(std::uint8_t kind, const engine::Handle<engine::Image>& image) {
  const auto c = outline_colour(kind);
  engine::StandardMaterial m;
  m.base_color = engine::Color::srgba(c[0], c[1], c[2], 1.0f);
  m.base_color_texture = image;
  m.unlit = true;
  m.alpha_mode = engine::AlphaMode::mask(0.5f);
  return m;
}

// The shells' materials by kind and the inflated meshes by source mesh and offset; kept while the app
// runs.
struct ModelOutlineCache {
  // One slot for each entry of the table in outline_colour, filled on first use; the two sizes
  // must stay equal.
  std::array<std::optional<engine::Handle<engine::StandardMaterial>>, 7> materials;
  // The offset is in the source mesh's own units, after its world scale has been divided out, so
  // one mesh shown at two scales has two entries.
  struct Shell {
    engine::Handle<engine::Mesh> source;
    float offset = 0;
    engine::Handle<engine::Mesh> shell;
  };
  std::vector<Shell> shells;
};

// A kind of 7 or more shares slot 0. That is consistent because outline_colour gives such kinds
// the first colour too.
engine::Handle<engine::StandardMaterial> shell_material(ecs::World& world, ModelOutlineCache& cache,
                                                        std::uint8_t kind) {
  auto& slot = cache.materials[kind < cache.materials.size() ? kind : 0];
  if (!slot) {
    const auto c = outline_colour(kind);
    engine::StandardMaterial m;
    m.base_color = engine::Color::srgba(c[0], c[1], c[2], 1.0f);
    m.unlit = true;
    m.cull_mode = engine::Face::Front;  // the inside of the shell: only the rim past the model shows
    slot = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(m));
  }
  return *slot;
}

// Finds a shell by source handle and exact offset, or inflates and stores a new one. The fallback
// to the source mesh is not stored, so a later call tries again once the mesh has loaded.
engine::Handle<engine::Mesh> shell_mesh(ecs::World& world, ModelOutlineCache& cache,
                                        const engine::Handle<engine::Mesh>& source, float offset) {
  for (const auto& s : cache.shells)
    if (s.source == source && s.offset == offset) return s.shell;
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  const engine::Mesh* mesh = meshes.get(source);
  std::optional<engine::Mesh> inflated = mesh ? inflated_mesh(*mesh, offset) : std::nullopt;
  if (!inflated) return source;  // not loaded or released: the shell is the mesh itself
  const auto handle = meshes.add(std::move(*inflated));
  cache.shells.push_back({source, offset, handle});
  return handle;
}

}  // namespace

// A width of 4 gives 1.0; 1 is raised to 2 and gives 0.5, and 20 is lowered to 12 and gives 3.0.
float outline_units(std::int32_t width) { return static_cast<float>(std::clamp(width, 2, 12)) * 0.25f; }

// Works on a copy, so the model's own mesh keeps its shape. Topology and other attributes stay as
// they are, which lets a skinned shell use the same joints and weights.
std::optional<engine::Mesh> inflated_mesh(const engine::Mesh& mesh, float offset) {
  if (mesh.data_released()) return std::nullopt;
  engine::Mesh out = mesh;
  const auto positions = mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto normals = mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_NORMAL);
  if (!positions || !normals || normals->size() != positions->size()) return out;
  std::vector<engine::Vec3> moved(positions->begin(), positions->end());
  // Normals are brought to unit length first, so the offset is a true distance; a vertex with a
  // zero normal stays where it is.
  for (std::size_t i = 0; i < moved.size(); ++i) moved[i] = moved[i] + (*normals)[i].normalize_or_zero() * offset;
  out.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, moved);
  return out;
}

std::array<float, 3> outline_colour(std::uint8_t kind) {
  static constexpr std::array<float, 3> kColours[] = {
      {0.98f, 0.55f, 0.16f}, {0.86f, 0.12f, 0.08f}, {0.87f, 0.71f, 0.45f}, {0.96f, 0.86f, 0.38f},
      {0.62f, 0.72f, 1.0f},  {0.62f, 0.72f, 1.0f},  {0.55f, 0.10f, 0.08f}};
  // A kind past the table takes the first colour.
  return kColours[kind < std::size(kColours) ? kind : 0];
}

void sync_hover_outline_settings(ecs::World& world) {
  // While the core is not running, or when it reports no option, the previous settings stay in
  // force.
  if (!core_running(world)) return;
  std::uint8_t on = 0;
  std::int32_t width = 0;
  if (!HostGetHoverOutlines(&on, &width)) return;
  auto& settings = world.resource_mut<HoverOutlineSettings>();
  const HoverOutlineSettings wanted{width, on != 0};
  if (settings.width != wanted.width || settings.enabled != wanted.enabled) settings = wanted;
}

// Sorts the billboard quads into those to outline and those to leave plain, then brings each
// quad's outline child in line. The children carry no BillboardQuad, so the query does not pick
// them up as quads themselves.
void update_entity_outlines(ecs::World& world) {
  const auto* settings = world.get_resource<HoverOutlineSettings>();
  const auto* art = world.get_resource<art::EntityArt>();
  if (!settings) return;
  struct Wanted {
    ecs::Entity quad;
    std::uint8_t kind;
    engine::Handle<engine::Image> image;
    engine::Handle<engine::Mesh> mesh;
    engine::Vec3 scale;
  };
  std::vector<Wanted> outlined;
  std::vector<ecs::Entity> plain;
  engine::render::detail::for_each<ecs::Entity, const ecs::ChildOf&, const BillboardQuad&, const engine::Mesh3d&>(
      world, [&](auto item) {
        auto [e, parent, quad, mesh] = item;
        // The game entity is the quad's parent, so the link is looked up there.
        const GameEntity* link = world.get<GameEntity>(parent.parent);
        if (!settings->enabled || !art || !link || quad.style != 1 || !quad.frame_image) {
          plain.push_back(e);
          return;
        }
        const art::ResolvedArt resolved = art::resolve_entity_art(*art, link->id);
        // Sizes below 1 count as 1, which keeps the divisions below from hitting zero.
        const float w = std::max(resolved.size.x, 1.0f), h = std::max(resolved.size.y, 1.0f);
        // Adding 32 to each dimension leaves 16 source pixels per side: a 64 by 96 sprite is
        // scaled by 1.5 and about 1.33. The two factors differ so that the rim is equally wide on
        // all sides.
        outlined.push_back({e, quad.kind, *quad.frame_image, mesh.handle, {(w + 32) / w, (h + 32) / h, 1}});
      });
  auto& stats = world.resource_mut<EntityWriteStats>();
  const auto outline_child = [&](ecs::Entity quad) -> std::optional<ecs::Entity> {
    if (const auto* kids = world.get<ecs::Children>(quad))
      for (ecs::Entity k : kids->list)
        if (world.get<SpriteOutline>(k)) return k;
    return std::nullopt;
  };
  // A quad that never had an outline has no child to hide, and one already hidden is not written
  // or counted again.
  for (ecs::Entity quad : plain)
    if (auto child = outline_child(quad);
        child && *world.get<engine::Visibility>(*child) != engine::Visibility::Hidden) {
      *world.get_mut<engine::Visibility>(*child) = engine::Visibility::Hidden;
      stats.add();
    }
  for (const Wanted& w : outlined) {
    engine::Transform t;
    t.translation = {0, 0, -0.002f};  // just behind the sprite: the sprite covers all but the rim
    t.scale = w.scale;
    const auto child = outline_child(w.quad);
    if (!child) {
      auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
      const ecs::Entity o = world.spawn(
          SpriteOutline{w.kind}, engine::Mesh3d{w.mesh},
          engine::MeshMaterial3d<engine::StandardMaterial>{materials.add(outline_material(w.kind, w.image))},
          std::move(t), engine::Visibility::Inherited, engine::NotShadowCaster{});
      // Parenting makes the outline follow the quad's position, rotation and visibility, and lets
      // outline_child find it on later runs.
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
    if (!(world.get<engine::Mesh3d>(*child)->handle == w.mesh)) {
      world.get_mut<engine::Mesh3d>(*child)->handle = w.mesh;
      stats.add();
    }
    const auto& handle = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(*child)->handle;
    auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
    // A new sprite frame or kind rewrites the material in place. Each outline got its own material
    // when spawned, so this neither recolours another outline nor adds an asset for every
    // animation frame.
    if (const auto* m = materials.get(handle);
        !m || !(m->base_color_texture == std::optional<engine::Handle<engine::Image>>(w.image)) ||
        world.get<SpriteOutline>(*child)->kind != w.kind) {
      world.get_mut<SpriteOutline>(*child)->kind = w.kind;
      if (auto* mm = materials.get_mut(handle.id())) *mm = outline_material(w.kind, w.image);
      stats.add();
    }
  }
}

}  // namespace skarvendel_host::app::entities::outline

namespace skarvendel_host::app::entities::outline {

// Gives each mesh of the hovered model a visible shell and hides the rest. With outlines off, no
// scene or nothing under the cursor, the list stays empty and the last step hides every shell
// still showing.
void spawn_hover_outline(ecs::World& world) {
  const auto* settings = world.get_resource<HoverOutlineSettings>();
  const auto* scene = world.get_resource<SceneState>();
  std::optional<std::uint32_t> hovered;
  // The first entity flagged as under the cursor wins, so at most one is outlined.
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
    float scale;
    std::optional<engine::SkinnedMesh> skin;
  };
  std::vector<Outlined> outlined;
  // Shells have a mesh and a standard material themselves and sit below the model; without the
  // ModelOutline filter they would be given shells of their own.
  if (hovered)
    engine::render::detail::for_each<
        ecs::Entity, const engine::Mesh3d&, const engine::MeshMaterial3d<engine::StandardMaterial>&,
        const engine::GlobalTransform&, ecs::Opt<engine::SkinnedMesh>, ecs::Without<ModelOutline>,
        ecs::Without<NoModelOutline>, ecs::Without<SpriteOutline>, ecs::Without<BillboardQuad>>(world, [&](auto item) {
      auto [e, mesh, material, global, skin] = item;
      (void)material;
      ecs::Entity at = e;
      for (int step = 0; step <= 32; ++step) {
        // The nearest GameEntity decides, even when its id is another one, so a separate entity
        // attached below the hovered one is not outlined with it.
        if (const auto* link = world.get<GameEntity>(at)) {
          // The length of the global x axis stands for the mesh's whole scale, which assumes
          // uniform scaling.
          if (link->id == *hovered)
            outlined.push_back({e, mesh.handle, link->kind, global.affine.x_axis.length(),
                                skin ? std::optional(*skin) : std::nullopt});
          return;
        }
        const auto* parent = world.get<ecs::ChildOf>(at);
        if (!parent) return;
        at = parent->parent;
      }
    });
  if (!world.get_resource<ModelOutlineCache>()) world.insert_resource(ModelOutlineCache{});
  auto& cache = world.resource_mut<ModelOutlineCache>();
  auto& stats = world.resource_mut<EntityWriteStats>();
  const float world_offset = outline_units(settings ? settings->width : 4) * kShellWorldPerUnit;
  std::vector<ecs::Entity> kept;
  for (const Outlined& o : outlined) {
    // Dividing by the scale keeps the rim equally wide in the world. Width 4 gives 0.025 world
    // units; a mesh scaled by 0.5 is therefore inflated by 0.05. A scale close to zero counts as 1
    // to avoid a huge offset.
    const float offset = world_offset / (o.scale > 1e-6f ? o.scale : 1.0f);
    const auto mesh = shell_mesh(world, cache, o.source, offset);
    std::optional<ecs::Entity> shell;
    if (const auto* kids = world.get<ecs::Children>(o.mesh))
      for (ecs::Entity k : kids->list)
        if (world.get<ModelOutline>(k)) shell = k;
    if (!shell) {
      // The identity transform keeps the shell exactly on its parent mesh, as the offset is
      // already in the vertices.
      const ecs::Entity s = world.spawn(
          ModelOutline{}, engine::Mesh3d{mesh},
          engine::MeshMaterial3d<engine::StandardMaterial>{shell_material(world, cache, o.kind)}, engine::Transform{},
          engine::Visibility::Inherited, engine::NotShadowCaster{}, engine::Name("Hovered model outline"));
      if (o.skin) world.insert(s, engine::SkinnedMesh{*o.skin});
      world.insert(s, engine::ChildOf{o.mesh});
      stats.add();
      kept.push_back(s);
      continue;
    }
    // Recorded before any comparison, so the hiding step below spares this shell even when nothing
    // about it changed.
    kept.push_back(*shell);
    if (*world.get<engine::Visibility>(*shell) != engine::Visibility::Inherited) {
      *world.get_mut<engine::Visibility>(*shell) = engine::Visibility::Inherited;
      stats.add();
    }
    // The mesh differs after a change of width, scale or source, or once a source that was still
    // loading can be inflated.
    if (!(world.get<engine::Mesh3d>(*shell)->handle == mesh)) {
      world.get_mut<engine::Mesh3d>(*shell)->handle = mesh;
      stats.add();
    }
  }
  // Every other shell hides.
  std::vector<ecs::Entity> hide;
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

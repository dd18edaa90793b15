#include "app/entities/outline.hpp"

#include <algorithm>
#include <vector>

#include "app/art/entity_art.hpp"
#include "app/entities/game_entity.hpp"
#include "app/entities/visuals.hpp"
#include "app/host_plugin.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::entities::outline {

namespace {

engine::StandardMaterial outline_material(std::uint8_t kind, const engine::Handle<engine::Image>& image) {
  const auto c = outline_colour(kind);
  engine::StandardMaterial m;
  m.base_color = engine::Color::srgba(c[0], c[1], c[2], 1.0f);
  m.base_color_texture = image;
  m.unlit = true;
  m.alpha_mode = engine::AlphaMode::mask(0.5f);
  return m;
}

}  // namespace

std::array<float, 3> outline_colour(std::uint8_t kind) {
  static constexpr std::array<float, 3> kColours[] = {
      {0.98f, 0.55f, 0.16f}, {0.86f, 0.12f, 0.08f}, {0.87f, 0.71f, 0.45f}, {0.96f, 0.86f, 0.38f},
      {0.62f, 0.72f, 1.0f},  {0.62f, 0.72f, 1.0f},  {0.55f, 0.10f, 0.08f}};
  return kColours[kind < std::size(kColours) ? kind : 0];
}

void sync_hover_outline_settings(ecs::World& world) {
  if (!core_running(world)) return;
  std::uint8_t on = 0;
  std::int32_t width = 0;
  if (!HostGetHoverOutlines(&on, &width)) return;
  auto& settings = world.resource_mut<HoverOutlineSettings>();
  const HoverOutlineSettings wanted{width, on != 0};
  if (settings.width != wanted.width || settings.enabled != wanted.enabled) settings = wanted;
}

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
        const GameEntity* link = world.get<GameEntity>(parent.parent);
        if (!settings->enabled || !art || !link || quad.style != 1 || !quad.frame_image) {
          plain.push_back(e);
          return;
        }
        const art::ResolvedArt resolved = art::resolve_entity_art(*art, link->id);
        const float w = std::max(resolved.size.x, 1.0f), h = std::max(resolved.size.y, 1.0f);
        outlined.push_back({e, quad.kind, *quad.frame_image, mesh.handle, {(w + 32) / w, (h + 32) / h, 1}});
      });
  auto& stats = world.resource_mut<EntityWriteStats>();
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

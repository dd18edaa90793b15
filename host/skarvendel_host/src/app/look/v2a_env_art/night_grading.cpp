/*
 * Swaps the materials of converted town meshes for darkened copies and writes an emissive fill
 * onto ground materials. Both material kinds go through one template: it first rebuilds the
 * existing copies when the specular level moved, then gives copies to entities whose material
 * handle changed. `NightGraded<M>` carries the source-to-copy map and the set of copy ids from one
 * run to the next, and the two are updated together. The ground fill keeps no state and acts on
 * whichever material a ground entity holds when it runs. A rebuilt copy takes its emissive from
 * the source again, so the fill has to run again after it.
 */
#include "app/look/v2a_env_art/night_grading.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace skarvendel_host::app::v2a_env_art {

namespace {

// The night colour's luminance (0.2126 r + 0.7152 g + 0.0722 b).
constexpr float kNightLuminance = 0.40144402f;

bool shows_town(const ecs::OptRes<v2a_env::CapturedLevel>& captured) { return captured && captured->level_type == 0; }

// The loop stops before index 3, so alpha is kept: {0.5, 0.5, 0.5, 1} becomes {0.2, 0.2, 0.21, 1}.
std::array<float, 4> darkened(std::array<float, 4> c) {
  for (std::size_t i = 0; i < 3; ++i) c[i] *= kNightColour[i];
  return c;
}

// Whether the entity or one of its ancestors is a node of the converted environment (searched up to a
// depth no scene reaches, so that a broken parent chain cannot hold the frame).
bool under_converted_node(ecs::Entity e, const ecs::Query<const ecs::ChildOf&>& parents,
                          const ecs::Query<ecs::Entity, ecs::With<V2aEnvEntity>>& converted) {
  // The entity itself is tested before its parents, so a mesh that is a converted node needs no
  // parent link.
  for (int depth = 0; depth < 1024; ++depth) {
    if (converted.contains(e)) return true;
    const auto link = parents.get(e);
    if (!link) return false;
    e = link->get().parent;
  }
  return false;
}

// The grading shared by both material kinds. `on_copy(source, copy)` runs for each new copy.
template <class M, class OnCopy>
void grade_town_night_of(
    const ecs::OptRes<v2a_env::CapturedLevel>& captured, const ecs::OptRes<look::LookSettings>& look,
    ecs::ResMut<NightGraded<M>>& graded_res, ecs::OptResMut<engine::Assets<M>>& materials,
    ecs::Query<ecs::Entity, ecs::Mut<engine::MeshMaterial3d<M>>, ecs::Changed<engine::MeshMaterial3d<M>>>& changed,
    const ecs::Query<const ecs::ChildOf&>& parents, const ecs::Query<ecs::Entity, ecs::With<V2aEnvEntity>>& converted,
    OnCopy&& on_copy) {
  // Leaving here keeps `last_specular` as it was, so a setting changed outside the town is caught
  // up on the next run inside it.
  if (!shows_town(captured) || !materials) return;
  const float t = night_specular_level(look.get());
  if (!(t == graded_res->last_specular)) {
    NightGraded<M>& graded = graded_res.get_mut();
    graded.last_specular = t;
    for (const auto& [source_id, copy] : graded.copies) {
      const M* source = materials->get().get(source_id);
      // A copy whose source has left the store keeps its last grading. It cannot be regraded from
      // itself, as the colour would be darkened twice (0.4 * 0.4 = 0.16).
      if (!source || !materials->get().get(copy)) continue;
      M regraded = night_graded(*source, t);
      *materials->get_mut().get_mut(copy) = std::move(regraded);
    }
  }
  for (auto [e, slot] : changed) {
    const engine::AssetId<M> m = slot.get().handle.id();
    // Assigning a copy below is itself a change of the handle, so an entity may come back here
    // holding one. Without this test the copy would be graded again.
    if (graded_res->graded_ids.count(m)) continue;
    if (!under_converted_node(e, parents, converted)) continue;
    // Meshes that share a source share one copy: the first one met creates it and later ones take
    // it from the map.
    if (auto found = graded_res->copies.find(m); found != graded_res->copies.end()) {
      slot.get_mut().handle = found->second;
      continue;
    }
    const M* source = materials->get().get(m);
    if (!source) continue;  // not loaded yet: a later change of the handle brings the entity back
    M copy = night_graded(*source, t);
    auto& store = materials->get_mut();
    // The copy is complete before the store grows, and nothing reads `source` after this point.
    engine::Handle<M> h = store.add(std::move(copy));
    on_copy(m, h);
    NightGraded<M>& graded = graded_res.get_mut();
    // Drops the records of sources that have left the store, so the map does not grow as materials
    // come and go. This happens only when a new copy is made. The id is erased first because it is
    // read from the entry that the next line destroys.
    for (auto it = graded.copies.begin(); it != graded.copies.end();) {
      if (store.get(it->first)) {
        ++it;
        continue;
      }
      graded.graded_ids.erase(it->second.id());
      it = graded.copies.erase(it);
    }
    // Both records are written while `h` still holds the handle; the slot takes it by move last.
    graded.graded_ids.insert(h.id());
    graded.copies.emplace(m, h);
    slot.get_mut().handle = std::move(h);
  }
}

// Writes the emissive fill (black without one) onto a ground material when it differs, so that the store
// reports only real changes.
template <class M, class Standard>
void fill_ground(ecs::ResMut<engine::Assets<M>>& store, engine::AssetId<M> id, float n, Standard&& standard_of) {
  const M* m = store->get(id);
  if (!m) return;
  // `standard_of` picks the standard material inside M: the material itself, or the `base` of a
  // blended one.
  const engine::StandardMaterial& s = standard_of(*m);
  const engine::Color target =
      n > 0.0f ? engine::Color::linear_rgba(s.base_color.r * n, s.base_color.g * n, s.base_color.b * n, 1.0f)
               : engine::Color::black();
  const std::optional<engine::Handle<engine::Image>> texture =
      n > 0.0f ? s.base_color_texture : std::optional<engine::Handle<engine::Image>>{};
  // Compares textures by id, with two absent textures counting as equal.
  const auto texture_id = [](const std::optional<engine::Handle<engine::Image>>& h) {
    return h ? std::optional(h->id()) : std::nullopt;
  };
  // Ground entities may share a material: the first one writes it and the others return here.
  if (s.emissive == target && texture_id(s.emissive_texture) == texture_id(texture)) return;
  // `target` and `texture` are separate values, so writing through `w` is sound even where it is
  // the same object as `s`.
  engine::StandardMaterial& w = standard_of(*store.get_mut().get_mut(id));
  w.emissive = target;
  w.emissive_texture = texture;
}

}  // namespace

float night_specular_level(const look::LookSettings* look) {
  if (!look) return 1.0f;
  const float v = look->town.v2a_specular;
  return v > 0.0f ? v : 0.0f;
}

// With t = 1 the factor is about 0.634, and with t = 0.25 half of that. The clamp keeps a negative
// t from giving NaN. `kNightLuminance` is worked out from `kNightColour` (0.08504 + 0.28608 +
// 0.030324), so the two must be changed together.
float night_reflectance_factor(float t) { return std::sqrt(std::max(0.0f, kNightLuminance * t)); }

engine::StandardMaterial night_graded(const engine::StandardMaterial& source, float t) {
  engine::StandardMaterial m = source;
  const auto c = darkened(source.base_color.to_linear_array());
  m.base_color = engine::Color::linear_rgba(c[0], c[1], c[2], c[3]);
  m.reflectance = source.reflectance * night_reflectance_factor(t);
  return m;
}

// The base goes through the standard overload, and both tints get the same multiplier, so the
// layers darken alike.
TerrainMaterial night_graded(const TerrainMaterial& source, float t) {
  TerrainMaterial m{night_graded(source.base, t), source.extension};
  m.extension.uniform.tint = darkened(source.extension.uniform.tint);
  m.extension.uniform.base_tint = darkened(source.extension.uniform.base_tint);
  return m;
}

void grade_town_night_standard(ecs::OptRes<v2a_env::CapturedLevel> captured, ecs::OptRes<look::LookSettings> look,
                               ecs::ResMut<NightGraded<engine::StandardMaterial>> graded,
                               ecs::OptResMut<EnvTextures> textures,
                               ecs::OptResMut<engine::Assets<engine::StandardMaterial>> materials,
                               ecs::Query<ecs::Entity, ecs::Mut<engine::MeshMaterial3d<engine::StandardMaterial>>,
                                          ecs::Changed<engine::MeshMaterial3d<engine::StandardMaterial>>>
                                   changed,
                               ecs::Query<const ecs::ChildOf&> parents,
                               ecs::Query<ecs::Entity, ecs::With<V2aEnvEntity>> converted) {
  // A copy of a material with a height map gets the same record, so the parallax switch treats it alike.
  const auto share_parallax = [&](engine::AssetId<engine::StandardMaterial> source,
                                  const engine::Handle<engine::StandardMaterial>& copy) {
    if (!textures) return;
    const auto& maps = textures->get().parallax_maps;
    const auto found = maps.find(source);
    if (found == maps.end()) return;
    // Copied out first, because inserting the new key may invalidate `found`.
    const auto record = found->second;
    textures->get_mut().parallax_maps[copy.id()] = record;
  };
  // The callback runs once per new copy. Regrading writes into the existing copy, whose id and
  // parallax record therefore stay valid.
  grade_town_night_of(captured, look, graded, materials, changed, parents, converted, share_parallax);
}

void grade_town_night_blended(ecs::OptRes<v2a_env::CapturedLevel> captured, ecs::OptRes<look::LookSettings> look,
                              ecs::ResMut<NightGraded<TerrainMaterial>> graded,
                              ecs::OptResMut<engine::Assets<TerrainMaterial>> materials,
                              ecs::Query<ecs::Entity, ecs::Mut<engine::MeshMaterial3d<TerrainMaterial>>,
                                         ecs::Changed<engine::MeshMaterial3d<TerrainMaterial>>>
                                  changed,
                              ecs::Query<const ecs::ChildOf&> parents,
                              ecs::Query<ecs::Entity, ecs::With<V2aEnvEntity>> converted) {
  grade_town_night_of(captured, look, graded, materials, changed, parents, converted,
                      [](engine::AssetId<TerrainMaterial>, const engine::Handle<TerrainMaterial>&) {});
}

void apply_ground_fill(
    ecs::OptRes<look::LookSettings> look, ecs::OptRes<v2a_env::CapturedLevel> captured,
    ecs::Query<const engine::MeshMaterial3d<engine::StandardMaterial>&, ecs::With<V2aGround>> standard_ground,
    ecs::Query<const engine::MeshMaterial3d<TerrainMaterial>&, ecs::With<V2aGround>> blended_ground,
    ecs::OptResMut<engine::Assets<engine::StandardMaterial>> standard,
    ecs::OptResMut<engine::Assets<TerrainMaterial>> blended) {
  // With n at 0 the loops still run and set the emissive to black, which removes the glow after
  // leaving the town or turning ray tracing off.
  float n = 0.0f;
  if (look && shows_town(captured) && look->rt_active && look->town.rt_ground_fill > 0.0f)
    n = look->town.rt_ground_fill;
  // The parentheses make `decltype(auto)` return a reference, so `fill_ground` writes to the
  // stored material and not to a temporary.
  const auto whole = [](auto& m) -> decltype(auto) { return (m); };
  const auto top_layer = [](auto& m) -> decltype(auto) { return (m.base); };
  if (standard)
    for (const auto& slot : standard_ground) fill_ground(*standard, slot.handle.id(), n, whole);
  if (blended)
    for (const auto& slot : blended_ground) fill_ground(*blended, slot.handle.id(), n, top_layer);
}

}  // namespace skarvendel_host::app::v2a_env_art

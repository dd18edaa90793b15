/*
 * Applies the probe's switched-off channels to the engine's material assets and undoes them again.
 * channel_view_pass sorts the overrides into a list for all materials and lists for materials
 * found through entity names. pass_store then compares each material's wanted list with the one
 * recorded in its snapshot, and apply_channel_views makes up the difference. The snapshots live in
 * ProbeState, so each pass starts from what the previous one left. The describe functions only
 * read materials and turn them into JSON for the scene report.
 */
#include "app/tools/probe/channel_views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/look/occlusion_fade/cutout_material.hpp"
#include "app/tools/probe/probe.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::probe {

namespace {

bool has(const std::vector<MaterialChannel>& list, MaterialChannel c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

// Each case changes just the fields that the same case of restore copies back. A field changed
// here but not there would stay off after the channel is switched on again, so the two switches
// must be edited together.
void switch_off(engine::StandardMaterial& m, MaterialChannel c) {
  switch (c) {
    case MaterialChannel::Albedo: m.base_color_texture.reset(); break;
    case MaterialChannel::Normal: m.normal_map_texture.reset(); break;
    case MaterialChannel::Orm:
      m.metallic_roughness_texture.reset();
      m.occlusion_texture.reset();
      break;
    case MaterialChannel::Emissive:
      m.emissive_texture.reset();
      // The colour goes black along with the texture, since the emissive colour can glow without a
      // texture.
      m.emissive = engine::Color::linear_rgba(0, 0, 0, 1);
      break;
    case MaterialChannel::Depth: m.depth_map.reset(); break;
    // The flag is the inverse of the channel: Lit off means unlit is true.
    case MaterialChannel::Lit: m.unlit = true; break;
    case MaterialChannel::Cull:
      m.cull_mode = std::nullopt;
      m.double_sided = true;
      break;
    case MaterialChannel::Alpha: m.alpha_mode = engine::AlphaMode::opaque(); break;
  }
}

// Copies the fields of one channel only, so other channels that are still off keep their
// switched-off values.
void restore(engine::StandardMaterial& m, const engine::StandardMaterial& from, MaterialChannel c) {
  switch (c) {
    case MaterialChannel::Albedo: m.base_color_texture = from.base_color_texture; break;
    case MaterialChannel::Normal: m.normal_map_texture = from.normal_map_texture; break;
    case MaterialChannel::Orm:
      m.metallic_roughness_texture = from.metallic_roughness_texture;
      m.occlusion_texture = from.occlusion_texture;
      break;
    case MaterialChannel::Emissive:
      m.emissive_texture = from.emissive_texture;
      m.emissive = from.emissive;
      break;
    case MaterialChannel::Depth: m.depth_map = from.depth_map; break;
    case MaterialChannel::Lit: m.unlit = from.unlit; break;
    case MaterialChannel::Cull:
      m.cull_mode = from.cull_mode;
      m.double_sided = from.double_sided;
      break;
    case MaterialChannel::Alpha: m.alpha_mode = from.alpha_mode; break;
  }
}

// Global channels come first, then the material's own ones that are not yet in the list. Global
// {Albedo} with own {Normal, Albedo, Normal} gives {Albedo, Normal}. The order counts, because
// pass_store compares whole lists.
std::vector<MaterialChannel> target_list(const std::vector<MaterialChannel>& global,
                                         const std::vector<MaterialChannel>* own) {
  std::vector<MaterialChannel> out = global;
  if (own)
    for (MaterialChannel c : *own)
      if (!has(out, c)) out.push_back(c);
  return out;
}

// One store: every material brought to its target list, then the snapshots no longer needed dropped.
template <class M, class Base>
void pass_store(engine::Assets<M>& store, std::unordered_map<engine::UntypedAssetId, MaterialSnapshot>& snapshots,
                const std::vector<MaterialChannel>& global,
                const std::unordered_map<engine::UntypedAssetId, std::vector<MaterialChannel>>& per_material,
                Base base) {
  // The ids are collected first so that get_mut is not called while the store is being iterated.
  std::vector<engine::AssetId<M>> ids;
  for (const auto& [id, value] : store.iter()) {
    (void)value;
    ids.push_back(id);
  }
  for (const auto& id : ids) {
    const engine::UntypedAssetId key(id);
    const auto own = per_material.find(key);
    const auto target = target_list(global, own == per_material.end() ? nullptr : &own->second);
    auto snap = snapshots.find(key);
    // Stands in for the off list of a material without a snapshot, so an untouched material with
    // an empty target compares as equal below.
    static const std::vector<MaterialChannel> kNone;
    const auto& current = snap == snapshots.end() ? kNone : snap->second.off_channels;
    // Materials already in the wanted state stop here, before the mutable access and before a
    // snapshot is made.
    if (target == current) continue;
    M* m = store.get_mut(id);
    // The snapshot must be taken before the first channel is switched off. Later passes reuse it,
    // so it keeps the values from before that first change rather than half-switched ones.
    if (snap == snapshots.end()) snap = snapshots.emplace(key, MaterialSnapshot{base(*m), {}}).first;
    apply_channel_views(base(*m), snap->second, target);
  }
  // Runs after the loop, when off_channels holds the new targets. An entry goes when all its
  // channels are on again, when its key does not convert to this store's id type, or when its
  // material has left the store. A later switch-off then takes a fresh snapshot.
  std::erase_if(snapshots, [&](const auto& entry) {
    const auto typed = entry.first.template typed<M>();
    return entry.second.off_channels.empty() || !typed || !store.get(*typed);
  });
}

// The float as the shortest decimal that reads back as the same value, with a digit after the point
// and exponent form below 0.0001.
std::string shortest_f32(float v) {
  // NaN and the infinities are spelled out first, because they have neither an exponent nor a
  // decimal point for the steps below to work on.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // fmt's shortest form switches to an exponent below 1e-4 and from 1e16 on ("1e-05"); the exponent is
  // written without its sign's "+" and leading zeros.
  std::string s = fmt::format("{}", v);
  // "1e-05" is cut to "1" and the exponent read as -5, giving "1e-5"; "1e+16" becomes "1e16".
  if (const auto e = s.find('e'); e != std::string::npos)
    return s.substr(0, e) + "e" + std::to_string(std::atoi(s.c_str() + e + 1));
  // Whole numbers get a fraction, so 1 reads "1.0" while 0.5 stays "0.5".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Only Mask carries a number: a cutoff of 0.5 gives "Mask(0.5)". A kind not handled in the switch
// reads as "Opaque".
std::string alpha_text(const engine::AlphaMode& mode) {
  switch (mode.kind) {
    case engine::AlphaMode::Kind::Opaque: return "Opaque";
    case engine::AlphaMode::Kind::Blend: return "Blend";
    case engine::AlphaMode::Kind::Add: return "Add";
    case engine::AlphaMode::Kind::Mask: return "Mask(" + shortest_f32(mode.cutoff) + ")";
  }
  return "Opaque";
}

}  // namespace

nlohmann::json describe_texture(const std::optional<engine::Handle<engine::Image>>& handle,
                                const engine::Assets<engine::Image>* images) {
  if (!handle) return nullptr;
  // Without an image store, a set handle also reads as "loading".
  const engine::Image* image = images ? images->get(*handle) : nullptr;
  if (!image) return "loading";
  return nlohmann::json::array({image->width(), image->height()});
}

// Reads the material as it is now, not its snapshot, so a texture channel the probe has switched
// off shows as null. The "orm" entry looks at the metallic-roughness texture alone, and "emissive"
// at the texture, not the colour.
nlohmann::json describe_material(std::string_view kind, const engine::StandardMaterial& m,
                                 const engine::Assets<engine::Image>* images) {
  nlohmann::json d;
  d["albedo"] = describe_texture(m.base_color_texture, images);
  d["alpha"] = alpha_text(m.alpha_mode);
  d["cull"] = !m.cull_mode ? "None" : *m.cull_mode == engine::Face::Front ? "Some(Front)" : "Some(Back)";
  d["depth"] = describe_texture(m.depth_map, images);
  d["double_sided"] = m.double_sided;
  d["emissive"] = describe_texture(m.emissive_texture, images);
  d["kind"] = kind;
  d["normal"] = describe_texture(m.normal_map_texture, images);
  d["orm"] = describe_texture(m.metallic_roughness_texture, images);
  d["unlit"] = m.unlit;
  return d;
}

// Channels in both lists are left alone. With Albedo and Normal off and a target of {Normal,
// Cull}, Albedo is restored, Normal stays off and Cull is switched off.
void apply_channel_views(engine::StandardMaterial& material, MaterialSnapshot& snapshot,
                         const std::vector<MaterialChannel>& target) {
  for (MaterialChannel c : snapshot.off_channels)
    if (!has(target, c)) restore(material, snapshot.material, c);
  for (MaterialChannel c : target)
    if (!has(snapshot.off_channels, c)) switch_off(material, c);
  // Recorded last, because both loops above need the old list.
  snapshot.off_channels = target;
}

void channel_view_pass(ecs::World& world, ProbeState& state) {
  std::vector<MaterialChannel> global;
  bool filtered = false;
  for (const ChannelOverride& o : state.materials_off) {
    if (o.filter)
      filtered = true;
    else
      global.push_back(o.channel);
  }
  std::unordered_map<engine::UntypedAssetId, std::vector<MaterialChannel>> per_material;
  // The walk over all named entities is needed only when some override has a name filter.
  if (filtered) {
    engine::render::detail::for_each<const ecs::Name&, ecs::Opt<engine::MeshMaterial3d<engine::StandardMaterial>>,
                                     ecs::Opt<engine::MeshMaterial3d<occlusion_fade::OcclusionFadeMaterial>>>(
        world, [&](auto item) {
          auto& [name, standard, fade] = item;
          const std::string lower = lower_case(name.value);
          std::vector<MaterialChannel> found;
          // The filter is compared as stored, so it must already be lower-case; carry_out stores
          // it that way.
          for (const ChannelOverride& o : state.materials_off)
            if (o.filter && lower.find(*o.filter) != std::string::npos) found.push_back(o.channel);
          if (found.empty()) return;
          // Lists are kept per material asset, not per entity. One matching name therefore changes
          // the material for every entity that shares it, and channels added twice through shared
          // use are dropped later by target_list.
          auto append = [&](engine::UntypedAssetId id) {
            auto& list = per_material[id];
            list.insert(list.end(), found.begin(), found.end());
          };
          if (standard) append(engine::UntypedAssetId(standard->handle.id()));
          if (fade) append(engine::UntypedAssetId(fade->handle.id()));
        });
  }
  // Also runs with empty lists: that is how the last switched-off channels get restored and their
  // snapshots dropped.
  if (auto* standard = world.get_resource_mut<engine::Assets<engine::StandardMaterial>>())
    pass_store(*standard, state.standard_snapshots, global, per_material,
               [](engine::StandardMaterial& m) -> engine::StandardMaterial& { return m; });
  // Only the base standard material is switched here. The snapshots need a map of their own,
  // because pass_store erases entries whose key does not convert to its material type.
  if (auto* fades = world.get_resource_mut<engine::Assets<occlusion_fade::OcclusionFadeMaterial>>())
    pass_store(*fades, state.fade_snapshots, global, per_material,
               [](occlusion_fade::OcclusionFadeMaterial& m) -> engine::StandardMaterial& { return m.base; });
}

}  // namespace skarvendel_host::app::probe

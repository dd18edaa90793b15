/*
 * Gives the model meshes of game entities whose kind is 0 to 2 a material adjusted to the surface
 * their name suggests, and, unless the rim is switched off, lays an additive pass over each that
 * draws only light near the silhouette. Installation collects new or changed meshes, walks up to
 * the owning entity, classifies the name and takes the material pair from `SurfaceCache`, building
 * it on first need. The mesh then wears the adjusted material, the rim becomes its child, and
 * `ActorSurface` records both, which is how a later run recognises finished work. Settings are
 * read from the environment once, when the plugin is built.
 */
#include "app/look/character_material/character_material.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/look/character_material/edge_light.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/outline.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "files/utf8.hpp"
#include "gpu/shader.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::character_material {

namespace {

// Additive: only the rim and wrap radiance, over the lit surface the actor mesh drew itself.
constexpr std::string_view kShaderSource = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/pbr/shaders/pbr_fragment.glsl"

layout(set = 1, binding = 100) uniform CharacterRimUniform {
  vec4 source0;     // rgb first source, w debug view
  vec4 source1;     // rgb second source
  vec4 direction0;  // towards the first source
  vec4 direction1;  // towards the second source
  vec4 shape;       // x strength, y power, z wrap, w alpha cutoff
} edge_light;

void main() {
  PbrInput p = pbr_input_from_standard_material();
  float coverage = p.base_color.a;
  if (coverage < edge_light.shape.w) discard;
  // A quarter of the normal map's detail, so that bumps facing the camera do not light up.
  vec3 N = normalize(mix(p.world_normal, p.N, 0.25));
  vec3 V = normalize(p.V);
  float grazing = 1.0 - clamp(dot(N, V), 0.0, 1.0);
  float debug_view = runtime_value(edge_light.source0.w);
  if (debug_view > 0.5 && debug_view < 1.5) {
    out_color = vec4(vec3(0.35, 0.0, 0.35) * coverage, 0.0);
    return;
  }
  if (debug_view > 1.5 && debug_view < 2.5) {
    out_color = vec4((N * 0.5 + 0.5) * coverage * 0.45, 0.0);
    return;
  }
  if (debug_view > 2.5) {
    out_color = vec4(vec3(pow(grazing, edge_light.shape.y) * 0.8 * coverage), 0.0);
    return;
  }
  float fresnel = pow(grazing, edge_light.shape.y);
  float facing0 = smoothstep(-0.10, 0.85, dot(N, edge_light.direction0.xyz));
  float facing1 = smoothstep(-0.10, 0.85, dot(N, edge_light.direction1.xyz));
  vec3 albedo = clamp(p.base_color.rgb, vec3(0.0), vec3(1.0));
  vec3 tint = mix(vec3(0.42), sqrt(albedo), 0.58);
  vec3 source_response = edge_light.source0.rgb * facing0 + edge_light.source1.rgb * facing1;
  vec3 rim = source_response * fresnel * tint;
  vec3 wrapped = albedo * source_response * (pow(grazing, 1.8) * edge_light.shape.z);
  vec3 radiance = (rim + wrapped) * edge_light.shape.x * coverage * view.ambient.a;
  out_color = vec4(radiance, 0.0);
}
)";

// Null and invalid UTF-8 do not count as off, so the rim stays on. Nothing is trimmed: "OFF" and
// "0" switch it off, while "off " and "false" do not.
bool off_value(const char* v) {
  if (!v || !files::is_valid_utf8(v)) return false;
  const std::string_view s(v);
  if (s == "0") return true;
  if (s.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(s[0]) == 'o' && lower(s[1]) == 'f' && lower(s[2]) == 'f';
}

// Matches exact lower case, unlike the off switch: "Normal" gives Off, as does any unknown word.
RimDebugView debug_view_from(const char* v) {
  if (!v) return RimDebugView::Off;
  const std::string_view s(v);
  if (s == "presence") return RimDebugView::Presence;
  if (s == "normal") return RimDebugView::Normals;
  if (s == "fresnel") return RimDebugView::Fresnel;
  return RimDebugView::Off;
}

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through
// untouched and the result does not depend on the locale.
std::string lowercase_ascii(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Limits that `physical_material` applies for one surface class. An empty `metallic_floor` leaves
// the metallic value as the source has it; `factor` scales the rim's strength.
struct ClassConstants {
  float roughness_min, roughness_max;
  std::optional<float> metallic_floor;
  float reflectance_floor;
  float factor;
};
// The enum's number picks the row, so the rows must stay in the order of `SurfaceClass`. A number
// beyond the table falls back to row 0.
const ClassConstants& constants_of(SurfaceClass c) {
  static const ClassConstants k[] = {
      {0.42f, 0.76f, std::nullopt, 0.5f, 1.0f},
      {0.26f, 0.52f, 0.65f, 0.5f, 0.6f},
      {0.45f, 0.70f, std::nullopt, 0.52f, 0.5f},
      {0.62f, 0.86f, std::nullopt, 0.5f, 0.5f},
  };
  const auto i = static_cast<std::size_t>(c);
  return k[i < std::size(k) ? i : 0];
}

// The candidate meshes of the installation, with the filter `F` of the run.
template <template <class...> class Q, class F>
using CandidateItems =
    Q<ecs::Entity, const engine::Mesh3d&, const engine::MeshMaterial3d<engine::StandardMaterial>&,
      ecs::Opt<engine::SkinnedMesh>, ecs::Opt<engine::GltfMaterialName>, ecs::Opt<ecs::Name>, ecs::Opt<ActorSurface>,
      ecs::Opt<SurfacePending>, F, ecs::Without<CharacterRimPass>, ecs::Without<entities::outline::ModelOutline>>;

// Between-run memory of the installation: the tick of its last run.
struct InstallState {
  // The tick that the Changed filter compares against. It means nothing until `ran` is true, which
  // is why the first run takes every mesh instead.
  ecs::Tick last_run = 0;
  bool ran = false;
};

}  // namespace

// The whole text must be a finite number, otherwise the fallback stands: "0.5x", " 0.5", "inf" and
// "nan" are all refused. A number outside the range is not refused but clamped, so "9" with a
// range of 0 to 4 gives 4. The fallback is clamped too, and `min` must not exceed `max`.
float f32_clamped(const char* value, float fallback, float min, float max) {
  float v = fallback;
  if (value && files::is_valid_utf8(value)) {
    std::string_view s(value);
    // A leading '+' is a sign too; from_chars takes only '-'.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
    float parsed = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed, std::chars_format::general);
    if (ec == std::errc() && end == s.data() + s.size() && std::isfinite(parsed)) v = parsed;
  }
  return std::clamp(v, min, max);
}

float env_f32_clamped(const char* name, float fallback, float min, float max) {
  return f32_clamped(std::getenv(name), fallback, min, max);
}

// A null argument means not set. With all five null the rim is on with strength 0.8, power 4.5,
// wrap 0.08 and no debug view.
CharacterSurfaceSettings surface_settings_from(const char* rim, const char* strength, const char* power,
                                               const char* wrap, const char* debug) {
  CharacterSurfaceSettings s;
  s.enabled = !off_value(rim);
  s.strength = f32_clamped(strength, 0.8f, 0.0f, 4.0f);
  s.power = f32_clamped(power, 4.5f, 1.5f, 8.0f);
  s.wrap = f32_clamped(wrap, 0.08f, 0.0f, 0.4f);
  s.debug = debug && files::is_valid_utf8(debug) ? debug_view_from(debug) : RimDebugView::Off;
  return s;
}

CharacterSurfaceSettings surface_settings_from_env() {
  return surface_settings_from(
      std::getenv("SKARVENDEL_CHARACTER_RIM"), std::getenv("SKARVENDEL_CHARACTER_RIM_STRENGTH"),
      std::getenv("SKARVENDEL_CHARACTER_RIM_POWER"), std::getenv("SKARVENDEL_CHARACTER_LIGHT_WRAP"),
      std::getenv("SKARVENDEL_CHARACTER_RIM_DEBUG"));
}

// The bytes must match the shader's uniform block: five vec4 of 16 bytes in the same order, so
// `source0` starts at 0, `direction0` at 32 and `shape` at 64. A field added or moved here needs
// the same change in the block.
std::array<std::uint8_t, 80> character_rim_bind_group(const CharacterRimUniform& u) {
  std::array<std::uint8_t, 80> bytes{};
  const std::array<float, 4>* fields[] = {&u.source0, &u.source1, &u.direction0, &u.direction1, &u.shape};
  for (std::size_t i = 0; i < std::size(fields); ++i) std::memcpy(bytes.data() + i * 16, fields[i]->data(), 16);
  return bytes;
}

// 100 is the binding number that the shader declares for its rim uniform; the two must change
// together.
void CharacterRimExtension::write_bindings(engine::MaterialBindings& b) const {
  const auto bytes = character_rim_bind_group(edge_light);
  b.uniform(100, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::string_view character_surface_shader_source() { return kShaderSource; }

// Looks for the words anywhere in the name, ignoring ASCII case, and the first group that matches
// wins. "Plate_Body" is therefore Metal although it also contains "body", and "body_cloth" is
// Skin. An empty name is Other.
SurfaceClass classify_surface(std::string_view name) {
  const std::string s = lowercase_ascii(name);
  auto any = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != std::string::npos; });
  };
  if (any({"steel", "metal", "blade", "chainmail", "plate", "aged_gold", "brass", "bronze", "iron"}))
    return SurfaceClass::Metal;
  if (any({"skin", "flesh", "face", "body"})) return SurfaceClass::Skin;
  if (any({"cloth", "hair", "robe", "leather", "tunic"})) return SurfaceClass::Cloth;
  return SurfaceClass::Other;
}

float class_factor(SurfaceClass c) { return constants_of(c).factor; }

// Works on a copy, so the source asset stays as it was for whatever else uses it. Unlit materials
// come back unchanged. Where a metallic-roughness texture exists, the two scalars are left alone
// and only the reflectance floor applies.
engine::StandardMaterial physical_material(const engine::StandardMaterial& source, SurfaceClass c) {
  engine::StandardMaterial m = source;
  if (m.unlit) return m;
  const ClassConstants& k = constants_of(c);
  if (!m.metallic_roughness_texture) {
    // With the limits 0.26 to 0.52 and a metallic floor of 0.65, a source of roughness 0.9 and
    // metallic 0.1 becomes 0.52 and 0.65.
    m.perceptual_roughness = std::min(std::max(m.perceptual_roughness, k.roughness_min), k.roughness_max);
    if (k.metallic_floor) m.metallic = std::max(m.metallic, *k.metallic_floor);
  }
  m.reflectance = std::max(m.reflectance, k.reflectance_floor);
  return m;
}

// The rim pass replaces the alpha mode with additive, so a masked source's cutoff has to be
// carried separately; the shader discards below it, which keeps the cut-out holes free of rim
// light. Other modes drop only coverage below 0.04.
float surface_alpha_cutoff(const engine::StandardMaterial& source) {
  return source.alpha_mode.kind == engine::AlphaMode::Kind::Mask ? source.alpha_mode.cutoff : 0.04f;
}

// Keeps the textures and values of the physical material, so the shader derives the same base
// colour and normal as the surface beneath. `source0` starts black, with the debug view's number
// in w, where the shader compares it with 0.5, 1.5 and 2.5.
RimMaterial rim_material(const engine::StandardMaterial& physical, SurfaceClass c, float alpha_cutoff,
                         const CharacterSurfaceSettings& settings) {
  RimMaterial m;
  m.base = physical;
  m.base.alpha_mode = engine::AlphaMode::add();
  CharacterRimUniform& u = m.extension.edge_light;
  u.source0 = {0, 0, 0, static_cast<float>(settings.debug)};
  // The class factor scales the setting: strength 0.8 with factor 0.6 gives 0.48.
  const float strength = settings.enabled ? settings.strength * class_factor(c) : 0.0f;
  u.shape = {strength, settings.power, settings.wrap, alpha_cutoff};
  return m;
}

std::size_t SurfaceKeyHash::operator()(const SurfaceKey& k) const {
  std::size_t h = std::hash<engine::UntypedAssetId>{}(k.source);
  h = h * 1099511628211ull ^ static_cast<std::size_t>(k.surface_class);
  h = h * 1099511628211ull ^ k.kind;
  h = h * 1099511628211ull ^ k.entity_id;
  return h;
}

// Keeps an entry while at least one mesh with `ActorSurface` wears its physical material. Without
// this the cache would hold the handles of departed actors, since its keys contain the entity's
// id.
void prune_surface_cache(ecs::World& world) {
  auto* cache = world.get_resource<SurfaceCache>();
  if (!cache || cache->entries.empty()) return;
  std::unordered_set<engine::UntypedAssetId> worn;
  engine::render::detail::for_each<const engine::MeshMaterial3d<engine::StandardMaterial>&, ecs::With<ActorSurface>>(
      world, [&](const engine::MeshMaterial3d<engine::StandardMaterial>& m) {
        worn.insert(engine::UntypedAssetId(m.handle.id()));
      });
  std::erase_if(cache->entries,
                [&](const auto& kv) { return !worn.count(engine::UntypedAssetId(kv.second.physical.id())); });
}

// Adds its resources if they are absent and falls back to default settings, so it does not depend
// on the plugin having inserted them. Candidates are gathered first and handled afterwards, each
// ending up installed, skipped or marked to wait.
void install_character_surfaces(ecs::World& world) {
  if (!world.get_resource<InstallState>()) world.insert_resource(InstallState{});
  if (!world.get_resource<SurfaceCache>()) world.insert_resource(SurfaceCache{});
  if (!world.get_resource<SurfaceStats>()) world.insert_resource(SurfaceStats{});
  const CharacterSurfaceSettings settings = world.get_resource<CharacterSurfaceSettings>()
                                                ? world.resource<CharacterSurfaceSettings>()
                                                : CharacterSurfaceSettings{};
  auto& state = world.resource_mut<InstallState>();
  const ecs::Tick now = world.current_tick();
  // Holds copies of the components, because the second loop inserts, spawns and despawns, which
  // must not happen while a query is walking the same world.
  struct Candidate {
    ecs::Entity e;
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::StandardMaterial> material;
    std::optional<engine::SkinnedMesh> skin;
    std::optional<std::string> gltf_name, name;
    std::optional<ActorSurface> surface;
    std::optional<std::uint8_t> pending;
  };
  std::vector<Candidate> candidates;
  auto collect = [&](auto&& query) {
    for (auto [e, mesh, material, skin, gltf_name, name, surface, pending] : query) {
      Candidate c{e,           mesh.handle, material.handle, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt};
      if (skin) c.skin = *skin;
      if (gltf_name) c.gltf_name = gltf_name->value;
      if (name) c.name = name->value;
      if (surface) c.surface = *surface;
      if (pending) c.pending = pending->runs;
      candidates.push_back(std::move(c));
    }
  };
  // The first run takes every mesh; later ones those whose material slot changed since, or that wait.
  using Changed = ecs::Or<ecs::Changed<engine::MeshMaterial3d<engine::StandardMaterial>>, ecs::With<SurfacePending>>;
  using Any = ecs::With<engine::Mesh3d>;
  if (state.ran) {
    CandidateItems<ecs::QueryState, Changed> qs(world);
    collect(CandidateItems<ecs::Query, Changed>(world, qs, state.last_run, now));
  } else {
    CandidateItems<ecs::QueryState, Any> qs(world);
    collect(CandidateItems<ecs::Query, Any>(world, qs, state.last_run, now));
  }
  std::uint64_t installed = 0, rim_passes = 0;
  for (Candidate& c : candidates) {
    // The mesh still wears what was installed on it. Without this test the adjusted material would
    // be taken for a new source and processed again.
    if (c.surface && c.surface->material.id() == c.material.id()) continue;
    // The actor: a game entity within 64 parent links, short of the world root.
    const entities::GameEntity* actor = nullptr;
    bool scene_root = false, unattached = false;
    ecs::Entity at = c.e;
    // Starts at the mesh itself. The walk ends at an actor, at the world root, at an entity
    // without a parent, or after 64 steps; only the missing parent sets `unattached` and earns
    // another try. The scene test comes before the actor test, so a `SceneInstance` on the actor
    // itself counts too.
    for (int step = 0; step < 64; ++step) {
      if (world.has<engine::SceneInstance>(at)) scene_root = true;
      if ((actor = world.get<entities::GameEntity>(at))) break;
      if (world.has<WorldRoot>(at)) break;
      const auto* parent = world.get<ecs::ChildOf>(at);
      if (!parent) {
        unattached = true;
        break;
      }
      at = parent->parent;
    }
    // The count starts at 1 and rises with each run up to `kPendingRuns`; the next failure removes
    // the marker, and the mesh is then looked at again only if its material slot changes.
    if (!actor && unattached) {
      // Not yet under its game entity: tried again for a while.
      if (!c.pending)
        world.insert(c.e, SurfacePending{1});
      else if (*c.pending < kPendingRuns)
        world.insert(c.e, SurfacePending{static_cast<std::uint8_t>(*c.pending + 1)});
      else
        world.remove<SurfacePending>(c.e);
      continue;
    }
    // A final refusal: no actor above, a kind over 2, or a mesh with neither a glTF material name
    // nor a scene instance on its path.
    if (!actor || !(c.gltf_name || scene_root) || actor->kind > 2) {
      if (c.pending) world.remove<SurfacePending>(c.e);
      continue;
    }
    const std::string name = c.gltf_name ? *c.gltf_name : c.name ? *c.name : std::string();
    const SurfaceClass surface_class = classify_surface(name);
    // The actor's kind and id are part of the key, so two actors that share a source material
    // still get separate entries, and with them separate rim uniforms. Primitives of one actor
    // with the same source and class share one.
    const SurfaceKey key{engine::UntypedAssetId(c.material.id()), surface_class, actor->kind, actor->id};
    auto& cache = world.resource_mut<SurfaceCache>();
    auto found = cache.entries.find(key);
    if (found == cache.entries.end()) {
      auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
      const engine::StandardMaterial* source = materials.get(c.material);
      // The source asset is not available yet. The count is set back to 0 each time, so this wait
      // has no limit on its runs.
      if (!source) {
        world.insert(c.e, SurfacePending{0});
        continue;
      }
      SurfaceEntry entry;
      entry.entity_id = actor->id;
      entry.surface_class = surface_class;
      entry.alpha_cutoff = surface_alpha_cutoff(*source);
      // `source` points into the asset store that `add` is about to change, so everything needed
      // from it is read out beforehand.
      const engine::StandardMaterial physical = physical_material(*source, surface_class);
      entry.physical = materials.add(physical);
      // With the rim switched off only the physical material is installed, and the debug views,
      // which are drawn by the rim pass, do not appear either.
      if (settings.enabled)
        entry.rim = world.resource_mut<engine::Assets<RimMaterial>>().add(
            rim_material(physical, surface_class, entry.alpha_cutoff, settings));
      found = world.resource_mut<SurfaceCache>().entries.emplace(key, std::move(entry)).first;
    }
    // A copy, so that nothing below relies on the cache iterator while the world is being changed.
    const SurfaceEntry entry = found->second;
    // The slot received a different material since the last installation; the old rim child must
    // go, or two passes would add their light.
    if (c.surface && c.surface->rim_pass) world.despawn(*c.surface->rim_pass);
    std::optional<ecs::Entity> rim_pass;
    if (entry.rim) {
      // The identity transform under the mesh lays the pass exactly over it. It stays out of
      // shadows and ray tracing because it is only an addition of light, not a second body.
      const ecs::Entity child =
          world.spawn(CharacterRimPass{}, engine::Mesh3d{c.mesh}, engine::MeshMaterial3d<RimMaterial>{*entry.rim},
                      engine::Transform{}, engine::Visibility::Inherited, engine::NotShadowCaster{},
                      engine::NotShadowReceiver{}, raytrace::NoRaytracing{}, ecs::Name("Character surface edge light"));
      // Shares the skin so that the rim deforms with the animated mesh instead of staying in the
      // rest pose.
      if (c.skin) world.insert(child, engine::SkinnedMesh{*c.skin});
      world.insert(child, ecs::ChildOf{c.e});
      rim_pass = child;
      ++rim_passes;
    }
    world.insert(c.e, engine::MeshMaterial3d<engine::StandardMaterial>{entry.physical});
    // Records the same handle that the slot was just given; the check at the top of the loop
    // depends on the two being equal.
    world.insert(c.e, ActorSurface{entry.physical, rim_pass});
    world.remove<SurfacePending>(c.e);
    ++installed;
  }
  // Fetched afresh, as the loop has changed the world since `state` was taken.
  auto& s = world.resource_mut<InstallState>();
  s.last_run = world.current_tick();
  s.ran = true;
  // Logs this run's numbers only when something was installed, since the system runs every frame;
  // the stats keep the running totals.
  if (installed > 0) {
    auto& stats = world.resource_mut<SurfaceStats>();
    stats.installed += installed;
    stats.rim_passes += rim_passes;
    module_logger(kModule)->info("character surfaces installed: {} actor primitives, {} forward rim passes", installed,
                                 rim_passes);
  }
}

void character_material_plugin_build(engine::App& app) {
  gpu::ShaderRegistry::global().insert(std::string(kShaderPath), std::string(kShaderSource));
  app.add_plugins(engine::MaterialPlugin<RimMaterial>{});
  const CharacterSurfaceSettings settings = surface_settings_from_env();
  module_logger(kModule)->info(
      "character surfaces: physical material response, rim={} strength={} power={} wrap={} debug={}", settings.enabled,
      settings.strength, settings.power, settings.wrap, static_cast<std::uint32_t>(settings.debug));
  app.insert_resource(settings);
  app.init_resource<SurfaceCache>();
  app.init_resource<SurfaceStats>();
  // Pruning comes first, so an entry whose last wearer has changed its material is dropped before
  // new ones are made. Both precede propagation, so that a rim child spawned here gets its world
  // transform and visibility in the same frame.
  app.add_systems(
      engine::PostUpdate,
      ecs::chain(ecs::system(&prune_surface_cache, "skarvendel_host::app::character_material::prune_surface_cache"),
                 ecs::system(&install_character_surfaces,
                             "skarvendel_host::app::character_material::install_character_surfaces"))
          .before<engine::TransformPropagate>()
          .before<engine::VisibilityPropagate>());
  // Runs after propagation, when this frame's world transforms and visibility are settled,
  // including those of newly spawned rim passes.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&update_character_edge_lights,
                              "skarvendel_host::app::character_material::update_character_edge_lights")
                      .after<engine::TransformPropagate>()
                      .after<engine::VisibilityPropagate>());
}

void CharacterMaterialPlugin::build(engine::App& app) { character_material_plugin_build(app); }

}  // namespace skarvendel_host::app::character_material

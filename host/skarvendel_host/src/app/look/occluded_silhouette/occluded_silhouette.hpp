#pragma once
// Occluded-actor silhouettes: every mesh of a player's, monster's or towner's model gets a twin drawn with
// the look library's silhouette material (nerith_look/silhouette.hpp), tinted by the actor's kind, shown
// while the actor is alive, in view and not the local hero, and hidden in first person or outside the 3D
// view. The 64 live actors nearest the hero go into one shared actor list. The strength is the look's
// characters.occluded_silhouette (0..1; 1 without look settings): 0 hides every twin.
//   app.add_plugins(OccludedSilhouettePlugin{});   // after the PBR plugin
// Switches: SKARVENDEL_OCCLUDED_SILHOUETTES ("off" in any case, or "0": off; read at plugin build),
// SKARVENDEL_OCCLUDED_SILHOUETTES_RADIUS (self radius 0..4, default 0.3; read on first use) and
// SKARVENDEL_OCCLUDED_SILHOUETTES_DEBUG (exactly "1": the depth-test view; read for every uniform built).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"
#include "engine/render/storage_buffer.hpp"
#include "host_interface/host_api.hpp"
#include "nerith_look/silhouette.hpp"

namespace skarvendel_host::app::look {
struct LookSettings;
}

namespace skarvendel_host::app::occluded_silhouette {

using nerith_look::silhouette::SilhouetteExtension;
using nerith_look::silhouette::SilhouetteMaterial;
using nerith_look::silhouette::SilhouetteMaterialPlugin;
using nerith_look::silhouette::SilhouetteUniform;

inline constexpr std::string_view kModule = "skarvendel_host::app::occluded_silhouette";
inline constexpr std::size_t kMaxActors = 64;
inline constexpr std::size_t kActorFloats = (kMaxActors + 1) * 4;  // 1040 bytes

struct MaterialKindKey {
  engine::AssetId<engine::StandardMaterial> material;
  std::uint8_t kind = 0;
  friend bool operator==(const MaterialKindKey&, const MaterialKindKey&) = default;
};
struct MaterialKindHash {
  std::size_t operator()(const MaterialKindKey& k) const {
    return std::hash<engine::AssetId<engine::StandardMaterial>>()(k.material) * 31 + k.kind;
  }
};

struct OccludedSilhouetteState {
  std::optional<engine::Handle<engine::ShaderStorageBuffer>> actor_buffer;
  std::unordered_map<MaterialKindKey, engine::Handle<SilhouetteMaterial>, MaterialKindHash> materials;
  std::array<float, kActorFloats> last_actor_data{};
  float strength = 1.0f;
  bool enabled = true;
};

struct SilhouetteTwin {
  ecs::Entity actor{};
  std::uint32_t core_id = 0;
};
struct SilhouetteSource {
  ecs::Entity twin{};
  std::uint8_t kind = 0;
};
struct SilhouettePending {
  std::uint8_t count = 0;
};
struct NotSilhouetted {};

// The self radius rule on a raw value (none: unset): a finite decimal clamped to 0..4, else 0.3.
float silhouette_radius_from(const char* value);
// SKARVENDEL_OCCLUDED_SILHOUETTES_RADIUS, read once.
float silhouette_radius();
// The strength: the look's characters.occluded_silhouette within 0..1 (NaN: 0); 1 without look settings.
float silhouette_strength(const look::LookSettings* look);
// Exactly "1" turns the debug view on.
bool silhouette_debug_from(const char* value);

SilhouetteUniform build_silhouette_uniform(std::uint8_t kind, float strength, const engine::AlphaMode& source_alpha);
// The twin's material over a mesh's `source` material: blended and unlit, tinted for the actor's kind.
SilhouetteMaterial silhouette_material(const engine::StandardMaterial& source, std::uint8_t kind, float strength,
                                       engine::Handle<engine::ShaderStorageBuffer> actors);
engine::Handle<engine::ShaderStorageBuffer> ensure_actor_buffer(OccludedSilhouetteState& state,
                                                                engine::Assets<engine::ShaderStorageBuffer>& buffers);

struct ActorFound {
  std::uint8_t kind = 0;
  std::uint32_t core_id = 0;
  ecs::Entity actor{};
};
struct NoParent {};
struct NotAnActor {};
using ActorSearch = std::variant<ActorFound, NoParent, NotAnActor>;
// The actor a mesh belongs to: the first ancestor (or itself) with `GameEntity`, within 64 entities and
// short of the `WorldRoot`.
ActorSearch find_silhouette_actor(const ecs::World& world, ecs::Entity mesh);

// The actor data: the count, then (x, ground height, z, 0.5) per actor; at most the 64 nearest the hero.
std::array<float, kActorFloats> silhouette_actor_data(const std::vector<HostEntity>& entities);

void refresh_silhouette_materials(ecs::World& world);
void spawn_silhouette_twins(ecs::World& world);
// Step 1 of update_silhouette_twins: the look's strength, passed to the cached materials when it changed.
float update_occluded_silhouette(ecs::World& world, OccludedSilhouetteState& state);
void update_silhouette_twins(ecs::World& world);

struct OccludedSilhouettePlugin : engine::NamedPlugin<OccludedSilhouettePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::occluded_silhouette::OccludedSilhouettePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::occluded_silhouette

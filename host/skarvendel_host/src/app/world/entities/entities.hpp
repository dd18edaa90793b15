#pragma once
// The module that turns the core's entities into models and billboards. `EntityPlugin` registers its
// resources and its systems at their places in the frame: the Update chain in `EntitySystems` after the
// core driver, the look pass in `ModelLookSystems` and the audits in PostUpdate. The foot sliding audit
// is registered only when SKARVENDEL_FOOT_SLIP is on when the plugin is built. The spawner fills the
// crowd's model budget (`ModelBudget`) while a Survivors run is on.
#include <filesystem>
#include <optional>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "host_interface/host_api.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::entities {

// The Update chain that turns core entities into models.
struct EntitySystems {};
// The per-model look pass in PostUpdate.
struct ModelLookSystems {};

// The converted sequel art's folder (the fire plate's image), when the host has one.
struct ConvertedArtFolder {
  std::optional<std::filesystem::path> path;
};

// The pass that keeps one root per core entity of the frame (Update, first of `EntitySystems`).
void sync_entity_visuals(ecs::World& world);
// The clip the game wants of an entity's model: the rule's own clip, else the converted model's clip for
// the entity's current animation; walking goes by the ground covered, standing on its own clock, any other
// animation by the game's progress (the impostor cards choose their sheet cell by the same wish).
struct ClipWish {
  std::optional<ClipRef> clip;
  ClipMode mode = ClipMode::Free;
  float rate = 1.0f, progress = 0.0f;
};
ClipWish clip_wish(const Visual& v, const HostEntity& e);

// The HD sprite sheets of the entity roots shown this frame stream in (Update, after EntitySystems).
void stream_shown_hd_sheets(ecs::World& world);

struct EntityPlugin : engine::NamedPlugin<EntityPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::entities::EntityPlugin";
  std::optional<std::filesystem::path> v2a_dir;
  EntityPlugin() = default;
  explicit EntityPlugin(std::optional<std::filesystem::path> dir) : v2a_dir(std::move(dir)) {}
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::entities

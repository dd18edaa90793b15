#pragma once
// The impostor runtime in the app: monsters with a baked impostor pack are drawn as camera-facing cards
// cut from its sheets, over their hidden billboards, once the render side has prepared the card.
//   impostor_runtime_enabled(): SKARVENDEL_V2A_IMPOSTORS (else SKARVENDEL_EXPERIMENTAL_V2A_IMPOSTORS),
//     on unless "0", "no", "off" or "false"
//   add_impostor_runtime(app, v2a_dir): added by the host plugin beside the entity presenters (this module
//     reads their components, so they cannot add it themselves): the shared CardReadiness (and its render-side report), the start-up
//     step, capture_model_phases before EntitySystems, and the chain install_impostor_catalog,
//     restore_model_phases, update_impostor_sprites after the entity, light budget and camera systems
//   start_impostor_runtime: the card mesh, the hidden material, the diagnostics switch
//     (SKARVENDEL_IMPOSTOR_DIAGNOSTICS exactly "1") and the background pack scan
//   capture_model_phases: every converted monster model's clip and phase of the previous step
//   restore_model_phases: a model that replaces a card of the same clip and mode starts at its phase
//   update_impostor_sprites: matching, sheet residency, cards and billboards, diagnostics, readiness
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/world/entities/clips.hpp"
#include "app/crowd/impostor/impostor_state.hpp"
#include "app/crowd/impostor/view_signature.hpp"
#include "app/crowd/v2a_impostor/runtime.hpp"
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

struct AtlasCard {};
struct ModelPhaseRestored {};

using MaterialHandle = engine::Handle<engine::StandardMaterial>;
using LookList = std::vector<std::pair<std::string, std::string>>;

struct CardRecord {
  std::optional<std::string> model;
  LookList looks;
  PhaseTracker tracker;
  float clip_duration = 0.0f;
};

struct WantedClipSnapshot {
  std::string model;
  ClipSelector clip;
  std::uint32_t mode = 0;
  float rate = 0.0f, progress = 0.0f, phase = 0.0f;
};

// One cell of a resident sheet: its material, and the quad whose texture coordinates cover the cell (the
// engine's standard material has no texture transform, so the rectangle lives in the mesh).
struct AtlasCell {
  MaterialHandle material;
  engine::Handle<engine::Mesh> mesh;
};

struct ResidentAtlas {
  engine::Handle<engine::Image> image;
  std::map<std::pair<std::uint32_t, std::uint32_t>, AtlasCell> cells;  // (frame, facing)
  std::uint64_t decoded_bytes = 0;
  std::uint32_t frames = 0;
  std::uint32_t prewarm_cursor = 0;
};

struct Runtime {
  bool initialised = false;
  std::uint32_t generation = 0;
  std::optional<Clock::time_point> last_summary;
  engine::Handle<engine::Mesh> card_mesh;
  MaterialHandle hidden_material;
  SheetSelection selection;
  std::map<std::string, ResidentAtlas> resident;
  std::set<std::string> failed_sheets;
  std::map<std::uint32_t, CardRecord> cards;
  std::map<ecs::Entity, MaterialHandle> remembered;
  std::map<std::uint32_t, WantedClipSnapshot> snapshots;
  std::set<ecs::Entity> shown_last_frame;
  std::map<ecs::Entity, Clock::time_point> prewarm_wait;
  std::shared_ptr<std::future<ImpostorMap>> catalogue_scan;
  std::optional<ImpostorMap> catalogue;
  std::uint64_t shown_transitions = 0, fallback_transitions = 0;
  std::uint64_t revision = 0;
  bool diagnostics = false;
  // With diagnostics on, the reason of every billboard of the last frame that is not shown as a card.
  std::map<ecs::Entity, std::string> reasons;
  std::optional<std::filesystem::path> v2a_dir;
};

// The main world's reference to the readiness record it shares with the render world.
struct CardReadinessRef {
  std::shared_ptr<impostor::CardReadiness> shared;
};

bool impostor_runtime_enabled();
void add_impostor_runtime(engine::App& app, std::optional<std::filesystem::path> v2a_dir);

// A cell's material: the sheet through a cut-out (0.1), unlit, double-sided, without face culling.
engine::StandardMaterial cell_material(const engine::Handle<engine::Image>& sheet);

// The 3D views' rendering setup that view signatures read: of each 3D camera what the engine's cameras
// carry (tonemapping, shadow filtering, target, projection, temporal jitter, volumetric fog, the target
// image's format once loaded) and the shadow-casting lights. The GPU crowd reads it too.
impostor::RenderConfig view_render_config(ecs::World& world);

void start_impostor_runtime(ecs::World& world);
void install_impostor_catalog(ecs::World& world);
void capture_model_phases(ecs::World& world);
void restore_model_phases(ecs::World& world);
void update_impostor_sprites(ecs::World& world);
// The render world's answer (in the render schedule).
void report_impostor_render_readiness(ecs::World& render_world);

}  // namespace skarvendel_host::app::v2a_impostor::runtime

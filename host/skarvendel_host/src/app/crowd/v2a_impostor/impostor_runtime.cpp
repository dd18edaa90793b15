/*
 * Draws monsters as flat cards cut from baked sprite sheets, and falls back to their billboards
 * whenever a card cannot be shown yet. Each frame update_impostor_sprites picks a sheet cell per
 * monster, keeps the needed sheets resident, dresses the cards and publishes what it wants
 * prepared; report_impostor_render_readiness answers from the render world through the shared
 * readiness record. capture_model_phases and restore_model_phases carry the animation phase
 * between a monster's model and its card, with the per-monster tracker in the runtime resource as
 * the common state.
 */
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/crowd/v2a_impostor/entity_services.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime_services.hpp"
#include "app/crowd/v2a_impostor/pack_services.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/crowd/v2a_impostor/view_services.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/outline.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/animation/player.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/pbr_internal.hpp"
#include "engine/pbr/screen_space_occlusion.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/visibility.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

namespace {

constexpr std::string_view kLog = "skarvendel_host::app::v2a_impostor::runtime";
constexpr std::uint8_t kMonster = 1;
constexpr std::uint8_t kKeepsBillboard = 0x15;  // highlighted, invisible or unlit, replaced by mesh
// Added on each axis to a card that is not ready. The card stays visible to the engine, so the
// render world can extract and prepare it, but it stands far out of the picture.
constexpr float kParkedAway = 1'000'000.0f;

std::uint32_t mode_of(entities::ClipMode m) { return static_cast<std::uint32_t>(m); }

// Gives the default entity when there is no parent link; callers test the result before reading
// components from it.
ecs::Entity parent_of(const ecs::World& world, ecs::Entity e) {
  const auto* link = world.get<engine::ChildOf>(e);
  return link ? link->parent : ecs::Entity{};
}

// The monster id of a model root's parent; none when the parent is no monster.
std::optional<std::uint32_t> monster_of(const ecs::World& world, ecs::Entity root) {
  const ecs::Entity parent = parent_of(world, root);
  // The parent link may name an entity that is gone, so existence is checked before its components
  // are read.
  if (!parent || !world.contains(parent)) return std::nullopt;
  const auto* game = world.get<GameEntityRecord>(parent);
  if (!game || game->kind != kMonster) return std::nullopt;
  return game->id;
}

engine::UntypedAssetId untyped(const auto& handle) { return handle.untyped_id(); }

// The sheets of every clip of the look's pack for the prefetch list, looping clips first, then by sheet
// name; none when the look has no pack.
std::vector<SheetWant> pack_clip_sheets(const ImpostorMap& catalogue, const ImpostorModelRef& look) {
  std::vector<SheetWant> out;
  const auto key = impostor_key_of(look);
  // A look without a key and a key without a pack both end up as end(), so one test covers the two
  // cases.
  const auto entry = key ? catalogue.find(*key) : catalogue.end();
  if (entry == catalogue.end()) return out;
  for (const BakedClip& clip : impostor_clips_for(catalogue, look)) {
    // The sheet helper takes a list of clips. Passing one clip at a time keeps each sheet paired
    // with its clip, and front() relies on an entry coming back for it.
    const BakedClip* const one[] = {&clip};
    const ImpostorSheetEntry sheet =
        impostor_sheet_entries(entry->second.folder, entry->second.manifest.cell_px, one).front();
    out.push_back({sheet.uri, sheet.bytes, sheet.frames});
  }
  return out;
}

// The asset ids of the cell materials of every resident sheet.
impostor::AssetIdSet collect_cell_material_ids(const std::map<std::string, ResidentAtlas>& resident) {
  impostor::AssetIdSet ids;
  for (const auto& [sheet, atlas] : resident)
    for (const auto& [k, cell] : atlas.cells) ids.insert(untyped(cell.material));
  return ids;
}

// The material is prepared in the render world and its bind group is made.
bool material_bind_group_ready(const engine::UntypedAssetId& id, const engine::pbr::detail::PbrRenderState* state) {
  if (!state) return false;
  const auto it = state->materials.find(id);
  return it != state->materials.end() && it->second.ready;
}

}  // namespace

bool impostor_runtime_enabled() {
  const char* value = std::getenv("SKARVENDEL_V2A_IMPOSTORS");
  // The second name is read only when the first is not set at all; a first name set to an empty
  // text still wins.
  if (!value) value = std::getenv("SKARVENDEL_EXPERIMENTAL_V2A_IMPOSTORS");
  return parse_env_bool(value, true);
}

// The material holds the whole sheet; which cell is seen depends on the texture coordinates of the
// quad it is paired with. Unlit shows the baked colours as they are, the 0.1 mask cuts out nearly
// transparent texels, and with no culling the quad can be seen from both sides.
engine::StandardMaterial cell_material(const engine::Handle<engine::Image>& sheet) {
  engine::StandardMaterial m;
  m.base_color_texture = sheet;
  m.alpha_mode = engine::AlphaMode::mask(0.1f);
  m.unlit = true;
  m.double_sided = true;
  m.cull_mode.reset();
  return m;
}

// Needs the runtime resource and the mesh and material stores to exist already. The catalogue scan
// runs on its own thread with a copy of the folder path, so it touches nothing in the world.
// Dropping the last pointer to the future before the scan ends waits for it, as futures from
// std::async do.
void start_impostor_runtime(ecs::World& world) {
  ImpostorRuntime& rt = world.resource_mut<ImpostorRuntime>();
  const char* diagnostics = std::getenv("SKARVENDEL_IMPOSTOR_DIAGNOSTICS");
  rt.diagnostics = diagnostics && std::string_view(diagnostics) == "1";
  rt.card_mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(entities::quad_mesh({1, 1}, {0, 0}));
  rt.hidden_material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(hidden_billboard_material());
  if (rt.v2a_dir)
    rt.catalogue_scan = std::make_shared<std::future<ImpostorMap>>(
        std::async(std::launch::async, [dir = *rt.v2a_dir] { return load_impostor_catalog(dir, true); }));
}

// Polled every frame with a zero wait, so it does not block on an unfinished scan. Until it
// succeeds the catalogue is empty and update_impostor_sprites leaves the monsters on their
// billboards.
void install_impostor_catalog(ecs::World& world) {
  ImpostorRuntime& rt = world.resource_mut<ImpostorRuntime>();
  if (!rt.catalogue_scan) return;
  if (rt.catalogue_scan->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // get() may be called once only and rethrows what the scan threw; clearing the pointer
  // afterwards makes later frames return at the first test.
  rt.catalogue = rt.catalogue_scan->get();
  rt.catalogue_scan.reset();
}

// Notes where each monster's model stands in its clip before the entity systems run, so that a
// card taking over this frame can go on from the same pose. The map is rebuilt from nothing, hence
// a monster whose model is gone leaves no old snapshot behind. If one monster has several model
// roots, the last one visited wins.
void capture_model_phases(ecs::World& world) {
  std::map<std::uint32_t, WantedClipSnapshot> snapshots;
  engine::render::detail::for_each<ecs::Entity, const ModelAnimationState&>(world, [&](auto item) {
    auto [e, clip] = item;
    if (clip.source != kAssetSource) return;
    const auto monster = monster_of(world, e);
    if (!monster) return;
    const auto phase = model_animation_phase(clip, world);
    if (!phase) return;
    snapshots[*monster] = {clip.model, clip.clip, mode_of(clip.mode), clip.rate, clip.progress, *phase};
  });
  world.resource_mut<ImpostorRuntime>().snapshots = std::move(snapshots);
}

// The opposite handover: a new model root taking over from a card is sought to the phase the card
// had reached. Each root is handled until it gets its ModelPhaseRestored mark, which also goes to
// roots that have nothing to take over.
void restore_model_phases(ecs::World& world) {
  std::vector<ecs::Entity> roots;
  engine::render::detail::for_each<ecs::Entity, const entities::WantedClip&>(world, [&](auto item) {
    auto [e, clip] = item;
    (void)clip;
    if (!world.get<ModelPhaseRestored>(e) && world.get<engine::ChildOf>(e)) roots.push_back(e);
  });
  const auto* time = world.get_resource<engine::Time>();
  const float dt = time ? time->delta_secs() : 0.0f;
  // Marks are collected and inserted after the loop, so no component is added while references
  // into the world are in use.
  std::vector<ecs::Entity> marked;
  for (const ecs::Entity e : roots) {
    const entities::WantedClip& wanted = *world.get<entities::WantedClip>(e);
    if (wanted.source != kAssetSource) continue;
    const ecs::Entity parent = parent_of(world, e);
    const auto* game = world.contains(parent) ? world.get<entities::GameEntity>(parent) : nullptr;
    if (!game) continue;
    Runtime& rt = world.resource_mut<Runtime>();
    const auto card = rt.cards.find(game->id);
    // The monster has no tracked card, so there is no phase to hand over and the model keeps its
    // own start.
    if (card == rt.cards.end()) {
      marked.push_back(e);
      continue;
    }
    CardRecord& record = card->second;
    const std::uint32_t mode = mode_of(wanted.mode);
    // A phase only makes sense within the same model, clip, mode and rate; otherwise the root is
    // marked without being sought.
    if (!record.model || *record.model != wanted.model ||
        !same_playback(record.tracker.clip, record.tracker.mode, record.tracker.rate, wanted.clip, mode, wanted.rate)) {
      marked.push_back(e);
      continue;
    }
    const float p =
        advance_phase(record.tracker, wanted.clip, mode, wanted.rate, wanted.progress, dt, record.clip_duration);
    // Not marking the root here means it is tried again next frame, when its player and duration
    // may have arrived. The tracker has already been advanced above, so the phase does not stand
    // still during the wait.
    if (!wanted.player || !std::isfinite(wanted.duration) || wanted.duration <= 0.0f) continue;
    auto* player = world.get_mut<engine::AnimationPlayer>(*wanted.player);
    engine::ActiveAnimation* active = player ? player->animation_mut(engine::AnimationNodeIndex{wanted.node}) : nullptr;
    if (!active) continue;
    // Modes above 1 are marked without a seek. For the others a phase of 0.25 in a 2 second clip
    // seeks to 0.5 s, and the wanted clip's own phase and last progress are set to agree with it.
    if (mode <= 1) {
      active->seek_to(wanted.duration * p);
      entities::WantedClip& w = *world.get_mut<entities::WantedClip>(e);
      w.phase = p;
      w.last_progress = w.progress;
    }
    marked.push_back(e);
  }
  for (const ecs::Entity e : marked) world.insert(e, ModelPhaseRestored{});
}

namespace {

// A monster that may wear a card this frame, with its chosen sheet cell. The card is empty until
// one has been spawned and found again among the host's children.
struct Candidate {
  ImpostorFrame frame;
  ecs::Entity host, billboard;
  std::optional<ecs::Entity> card;
};

// Kept for each monster that has a billboard, candidate or not, so the last pass can undo cards
// and hidden materials for those that dropped out on the way.
struct BillboardEntry {
  ecs::Entity host, billboard;
  std::optional<ecs::Entity> card;
};

// The AtlasCard test makes this and is_card exclude each other. A true result also promises a
// material component, which later code dereferences without asking.
bool is_billboard(const ecs::World& world, ecs::Entity e) {
  return world.contains(e) && world.get<entities::BillboardQuad>(e) && !world.get<AtlasCard>(e) &&
         world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(e);
}

bool is_card(const ecs::World& world, ecs::Entity e) {
  return world.contains(e) && world.get<AtlasCard>(e) && !world.get<entities::BillboardQuad>(e);
}

// Returns the cell's material and quad, making them on first use and keeping them as long as the
// atlas is resident. A cell covers 1/frames of the width and one eighth of the height: with 8
// frames, frame 3 and facing 2 start at (0.375, 0.25) and span 0.125 each way. The atlas must have
// at least one frame, since its count is the divisor.
const AtlasCell& atlas_cell(ecs::World& world, ResidentAtlas& atlas, std::uint32_t frame, std::uint32_t facing) {
  const auto key = std::pair{frame, facing};
  if (auto it = atlas.cells.find(key); it != atlas.cells.end()) return it->second;
  const float frames = static_cast<float>(atlas.frames);
  AtlasCell cell;
  cell.material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(cell_material(atlas.image));
  cell.mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(
      entities::quad_mesh({1.0f / frames, 0.125f}, {static_cast<float>(frame) / frames, facing * 0.125f}));
  return atlas.cells.emplace(key, std::move(cell)).first->second;
}

// Both conditions count: the asset server must have finished with the image and its dependencies,
// and the image must actually be in the store.
bool image_loaded(const ecs::World& world, const engine::Handle<engine::Image>& image) {
  const auto& server = world.resource<engine::AssetServer>();
  return server.is_loaded_with_dependencies(image.untyped_id()) &&
         world.resource<engine::Assets<engine::Image>>().get(image.id());
}

// Swaps the upper and lower halves of the value.
std::uint64_t rotl32(std::uint64_t v) { return (v << 32) | (v >> 32); }

}  // namespace

// Reads the cameras and shadow lights that decide how a card must be prepared. The order in which
// entities are visited does not matter, because the fingerprint sorts its entries.
impostor::RenderConfig view_render_config(ecs::World& world) {
  impostor::RenderConfig config;
  const auto* images = world.get_resource<engine::Assets<engine::Image>>();
  engine::render::detail::for_each<ecs::Entity, const engine::Camera&, const engine::Camera3d&>(world, [&](auto item) {
    auto [e, camera, marker] = item;
    (void)marker;
    impostor::CameraRenderConfig c;
    c.entity = e;
    if (const auto* t = world.get<engine::Tonemapping>(e)) c.tonemapping = static_cast<std::uint32_t>(*t);
    if (const auto* f = world.get<engine::ShadowFilteringMethod>(e))
      c.shadow_filter = std::to_string(static_cast<int>(*f));
    // The kind number, a colon and, for an image target, the image's id; for other targets the
    // text ends at the colon.
    c.target = std::to_string(static_cast<int>(camera.target.kind)) + ":" +
               (camera.target.kind == engine::RenderTarget::Kind::Image ? camera.target.image_handle.id().debug_text()
                                                                        : std::string());
    // A camera without a projection component keeps 0.
    if (const auto* p = world.get<engine::Projection>(e)) c.projection = p->is_perspective() ? 1 : 2;
    c.temporal_jitter = world.get<engine::TemporalJitter>(e) != nullptr;
    c.distance_fog = world.get<engine::DistanceFog>(e) != nullptr;
    c.ssao = world.get<engine::ScreenSpaceAmbientOcclusion>(e) != nullptr;
    c.contact_shadows = world.get<engine::ContactShadows>(e) != nullptr;
    if (camera.target.kind == engine::RenderTarget::Kind::Image) {
      c.image_target = true;
      // The format appears only once the image is in the store, so the fingerprint changes at that
      // moment and cards reported under the old one no longer count.
      if (const engine::Image* img = images ? images->get(camera.target.image_handle.id()) : nullptr)
        c.target_format = static_cast<std::uint32_t>(img->format);
    }
    config.cameras.push_back(std::move(c));
  });
  engine::render::detail::for_each<ecs::Entity, const engine::DirectionalLight&>(world, [&](auto item) {
    auto [e, light] = item;
    if (light.shadows_enabled) config.shadow_directional_lights.push_back(e);
  });
  engine::render::detail::for_each<const engine::PointLight&>(world, [&](const engine::PointLight& light) {
    config.shadow_point_light = config.shadow_point_light || light.shadows_enabled;
  });
  engine::render::detail::for_each<const engine::SpotLight&>(world, [&](const engine::SpotLight& light) {
    config.shadow_spot_light = config.shadow_spot_light || light.shadows_enabled;
  });
  return config;
}

// The main step, in dependent passes. The monster pass advances every tracked phase and gathers
// candidates; the sheet pass decides which atlases are resident; the card pass dresses or parks
// the cards; the billboard pass restores whatever is not shown. Wishes are published at the end,
// so the readiness asked about here comes from an earlier report. Without a scene nothing happens
// and nothing is published.
void update_impostor_sprites(ecs::World& world) {
  const auto now = Clock::now();
  const SceneState* scene = world.get_resource<SceneState>();
  if (!scene) return;
  const auto* rig = world.get_resource<camera::CameraRig>();
  const auto* mode = world.get_resource<render_mode::HostRenderMode>();
  const auto* survivors = world.get_resource<survivors_ui::SurvivorsUiState>();
  const auto* sources = world.get_resource<v2a_models::ModelSources>();
  const auto* index = world.get_resource<entities::EntityIndex>();
  const auto* time = world.get_resource<engine::Time>();
  const float dt = time ? time->delta_secs() : 0.0f;
  const impostor::RenderConfig views = view_render_config(world);
  // While this is false the phases still advance but no candidates arise, so the later passes
  // remove the cards and bring the billboards back.
  const bool view_gate = scene->in_game == 1 && scene->core_loading == 0 && rig && !rig->first_person &&
                         !rig->third_person && render_mode::is_3d(mode) && survivors && survivors->in_run == 1 &&
                         !has_light_probes(views);

  Runtime& rt = world.resource_mut<Runtime>();
  // A new level starts with no card records, so a phase is not carried over to a monster that
  // happens to have the same id there.
  if (!rt.initialised || rt.generation != scene->level_revision) {
    rt.cards.clear();
    rt.generation = scene->level_revision;
    rt.initialised = true;
  }
  // Only governs whether the prefetch list is gathered; the selection itself is called every
  // frame.
  const bool selection_due =
      rt.selection.selected.size() < kMaxSelectedSheets || !rt.selection.deadline || now >= *rt.selection.deadline;

  // The monster pass.
  std::vector<BillboardEntry> billboards;
  std::vector<Candidate> candidates;
  std::vector<SheetWant> prefetch;
  std::map<ecs::Entity, std::string> reasons;
  std::set<std::uint32_t> present;
  // Many monsters can share one look; this set puts each look's pack on the prefetch list once per
  // frame.
  std::set<std::pair<std::string, LookList>> packs_met;
  std::vector<ecs::Entity> despawns;
  // A later call for the same billboard overwrites the earlier text, so the reason that remains is
  // from the furthest point the monster reached.
  auto reason = [&](ecs::Entity billboard, std::string text) {
    if (rt.diagnostics) reasons[billboard] = std::move(text);
  };
  for (const HostEntity& e : scene->entities) {
    if (e.kind != kMonster) continue;
    present.insert(e.id);
    const ecs::Entity* host = index ? index->find(e.id) : nullptr;
    if (!host || !world.contains(*host) || !world.get<entities::GameEntity>(*host)) continue;
    const auto* kids = world.get<ecs::Children>(*host);
    if (!kids) continue;
    std::optional<ecs::Entity> billboard, card;
    for (const ecs::Entity kid : *kids) {
      if (!billboard && is_billboard(world, kid)) billboard = kid;
      if (!card && is_card(world, kid)) card = kid;
    }
    // A card without a billboard has nothing to fall back to and is removed. Removals are
    // collected and carried out at the end, while nothing is walking the children lists any more.
    if (!billboard) {
      if (card) despawns.push_back(*card);
      continue;
    }
    billboards.push_back({*host, *billboard, card});
    reason(*billboard, "no matching animation or incompatible view");
    // The entry in the billboard list is already made, so a host that leaves here still gets its
    // billboard back and loses its card.
    if (world.get<entities::GpuCrowdActive>(*host)) continue;
    if (!sources) continue;
    auto model = v2a_models::resolve_entity_model(*sources, e, v2a_models::ResolveContext{});
    if (!model) continue;
    if (!rig || !rt.catalogue) continue;
    const float progress = monster_progress(e.frame, e.frameCount, e.frameProgress,
                                            entities::PlaybackSwitches::from_environment().classic_motion);
    entities::Visual visual;
    visual.fixed_clip = model->clip;
    visual.fixed_clip_index = model->clip_index;
    visual.clips = std::make_shared<const std::map<std::string, std::optional<std::string>>>(model->clips);
    const entities::ClipWish wish = entities::clip_wish(visual, e);
    ImpostorModelRef look;
    look.source = model->source;
    look.asset_path = model->asset_path;
    look.scale = model->scale;
    look.extra_rotation = model->yaw_degrees;
    look.vertical_offset = model->y_offset;
    if (wish.clip && wish.clip->name()) look.clip = *wish.clip->name();
    look.playback_mode = mode_of(wish.mode);
    look.progress = wish.rate;
    const LookList looks(look.texture_overrides.begin(), look.texture_overrides.end());
    // A first selection at phase 0 tells whether the look has a frame at all and how long its clip
    // is. The duration is needed to advance the phase, and only then can the real frame be chosen.
    const auto probe = select_impostor_frame(*rt.catalogue, look, e.direction, rig->yaw, rig->pitch, progress, 0.0f);
    if (!probe) continue;
    std::optional<WantedClipSnapshot> snapshot;
    if (auto it = rt.snapshots.find(e.id); it != rt.snapshots.end()) {
      // The snapshot is taken out of the map, so it is used once and a second entity with the same
      // id would not find it.
      snapshot = std::move(it->second);
      rt.snapshots.erase(it);
    }
    const std::uint32_t m = look.playback_mode;
    const bool matches = snapshot && snapshot->model == look.asset_path &&
                         same_playback(snapshot->clip, snapshot->mode, snapshot->rate, wish.clip, m, wish.rate);
    CardRecord& record = rt.cards[e.id];
    // Another model or other texture overrides make the old phase meaningless, so the tracker
    // starts afresh.
    if (!record.model || *record.model != look.asset_path || record.looks != looks) {
      record.model = look.asset_path;
      record.looks = looks;
      record.tracker = PhaseTracker{};
    }
    // The model was playing the same clip, so the tracker adopts its phase and progress, and the
    // advance below goes on from there instead of from the card's older state.
    if (matches) {
      record.tracker.clip = snapshot->clip;
      record.tracker.mode = snapshot->mode;
      record.tracker.rate = snapshot->rate;
      record.tracker.phase = snapshot->phase;
      record.tracker.last_progress = snapshot->progress;
      record.tracker.has_last_progress = 1;
    }
    // Stored because restore_model_phases needs the duration later, when it has no selected frame
    // to ask.
    record.clip_duration = probe->duration_seconds;
    // Advanced before the view and flag tests, so a monster that is hidden, highlighted or shown
    // as a mesh has a current phase when its card returns.
    const float phase = advance_phase(record.tracker, wish.clip, m, wish.rate, progress, dt, record.clip_duration);
    if (view_gate && (e.flags & kKeepsBillboard) == 0) {
      auto final_frame = select_impostor_frame(*rt.catalogue, look, e.direction, rig->yaw, rig->pitch, progress, phase);
      if (!final_frame) continue;
      if (selection_due && packs_met.emplace(look.asset_path, looks).second)
        for (SheetWant& sheet : pack_clip_sheets(*rt.catalogue, look)) prefetch.push_back(std::move(sheet));
      reason(*billboard, "atlas not selected");
      candidates.push_back({std::move(*final_frame), *host, *billboard, card});
    } else if (!view_gate) {
      reason(*billboard, "incompatible view");
    } else if (e.flags & HostEntityFlagHidden) {
      reason(*billboard, "invisible or unlit");
    } else if (e.flags & 0x01) {
      reason(*billboard, "highlighted");
    } else {
      reason(*billboard, "replaced by mesh");
    }
  }
  // A record lives as long as the scene lists the monster, even in frames where its host or
  // billboard is missing.
  std::erase_if(rt.cards, [&](const auto& entry) { return !present.contains(entry.first); });
  std::erase_if(candidates, [&](const Candidate& c) { return rt.failed_sheets.contains(c.frame.sheet); });

  // Sheet selection and residency.
  std::vector<SheetWant> wants;
  // One want per candidate, so a sheet used by five monsters appears five times in what the
  // selection sees.
  wants.reserve(candidates.size());
  for (const Candidate& c : candidates) wants.push_back({c.frame.sheet, c.frame.sheet_bytes, c.frame.frames});
  std::map<std::string, std::uint64_t> resident_sizes;
  for (const auto& [sheet, atlas] : rt.resident) resident_sizes[sheet] = atlas.decoded_bytes;
  select_atlas_sheets(rt.selection, wants, prefetch, rt.failed_sheets, resident_sizes, now);
  // Erasing an atlas gives up its handles to the image and to all its cells. It happens before new
  // sheets are loaded.
  std::erase_if(rt.resident, [&](const auto& entry) { return !rt.selection.selected.contains(entry.first); });
  for (const std::string& sheet : rt.selection.selected) {
    if (rt.failed_sheets.contains(sheet) || rt.resident.contains(sheet)) continue;
    const SheetWant* size = nullptr;
    for (const SheetWant& w : wants)
      if (w.sheet == sheet) size = size ? size : &w;
    for (const SheetWant& w : prefetch)
      if (w.sheet == sheet) size = size ? size : &w;
    // The first match is used, with the wants searched before the prefetch list. A selected sheet
    // found in neither has no known size and is not loaded this frame.
    if (!size) continue;
    ResidentAtlas atlas;
    // The handle comes back before the image is there; image_loaded keeps the atlas out of the
    // card pass until it is.
    atlas.image = world.resource<engine::AssetServer>().load<engine::Image>(engine::AssetPath(sheet));
    atlas.decoded_bytes = size->bytes;
    atlas.frames = size->frames;
    rt.resident.emplace(sheet, std::move(atlas));
  }
  for (auto it = rt.resident.begin(); it != rt.resident.end();) {
    if (atlas_image_unusable(it->second, world.resource<engine::AssetServer>(),
                             world.resource<engine::Assets<engine::Image>>())) {
      // Nothing here takes a sheet out of this set again. From the next frame its candidates are
      // dropped early, and in this frame the card pass finds no atlas for them.
      rt.failed_sheets.insert(it->first);
      it = rt.resident.erase(it);
    } else {
      ++it;
    }
  }
  // One allowance shared by all atlases in order of sheet name. Only cells really created use it
  // up, and a cell a card needs at once is made in the card pass regardless of it.
  std::uint32_t budget = kPrewarmPerFrame;
  for (auto& [sheet, atlas] : rt.resident) {
    if (budget == 0) break;
    if (!image_loaded(world, atlas.image)) continue;
    while (budget > 0 && atlas.prewarm_cursor < atlas.frames * 8) {
      // The cursor runs through all frames of one facing before the next: with 8 frames, cursor 19
      // is frame 3 of facing 2.
      const std::uint32_t cell = atlas.prewarm_cursor++;
      const auto key = std::pair{cell % atlas.frames, cell / atlas.frames};
      if (atlas.cells.contains(key)) continue;
      atlas_cell(world, atlas, key.first, key.second);
      --budget;
    }
  }

  // The card pass.
  auto& readiness_ref = world.resource_mut<CardReadinessRef>();
  ImpostorRenderBridge& readiness = *readiness_ref.shared;
  // The revision goes into the upper half, so revision 1 flips bit 32. A change of either the
  // views or the revision gives every key a new signature, and earlier reports stop matching.
  const std::uint64_t signature = impostor::render_config_fingerprint(views) ^ rotl32(rt.revision);
  const float yaw = rig ? rig->yaw : 0.0f;
  // card_stage holds the billboards whose card may go on existing, ready or not; shown holds those
  // whose card replaces the billboard this frame.
  std::set<ecs::Entity> card_stage, shown;
  std::vector<impostor::CardKey> keys;
  for (const Candidate& c : candidates) {
    auto atlas_it = rt.resident.find(c.frame.sheet);
    // Leaving before card_stage is filled means the billboard pass also removes a card that
    // already exists.
    if (atlas_it == rt.resident.end()) continue;
    ResidentAtlas& atlas = atlas_it->second;
    if (!image_loaded(world, atlas.image)) {
      reason(c.billboard, "atlas loading");
      continue;
    }
    const AtlasCell cell = atlas_cell(world, atlas, c.frame.frame, c.frame.facing);
    card_stage.insert(c.billboard);
    const CardPlacement place = card_placement(c.frame.world_width, c.frame.world_height, c.frame.horizontal_offset,
                                               c.frame.vertical_offset, yaw);
    // A new card starts hidden and is not asked for yet. As a child of the host it is found by
    // next frame's monster pass, and only then does it get a key and its visibility.
    if (!c.card) {
      const ecs::Entity card = world.spawn(AtlasCard{}, entities::NoModelOutline{}, engine::Mesh3d{cell.mesh},
                                           engine::MeshMaterial3d<engine::StandardMaterial>{cell.material},
                                           engine::Transform{place.translation, place.rotation, place.scale},
                                           engine::Visibility::Hidden, engine::NotShadowCaster{},
                                           engine::Pickable{engine::Pickable::IGNORE}, engine::NoFrustumCulling{});
      world.insert(card, engine::ChildOf{c.host});
      reason(c.billboard, "card spawning");
      continue;
    }
    const ecs::Entity card = *c.card;
    const impostor::CardKey key{untyped(cell.material), card, signature, untyped(cell.mesh), untyped(atlas.image)};
    keys.push_back(key);
    bool ready = impostor::impostor_card_ready(readiness, key, now);
    CardPlacement target = place;
    AtlasCell wear = cell;
    if (ready) {
      rt.prewarm_wait.erase(c.billboard);
    } else {
      const auto* current_material = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(card);
      const auto* current_mesh = world.get<engine::Mesh3d>(card);
      std::optional<AtlasCell> current;
      // Each cell has a material of its own, so the material tells which cell the card wears. Only
      // the wanted atlas is searched: a card still wearing another sheet finds nothing and is
      // parked.
      for (const auto& [k, other] : atlas.cells)
        if (current_material && current_material->handle.id() == other.material.id()) current = other;
      const std::optional<impostor::CardKey> current_key =
          current && current_mesh
              ? std::optional<impostor::CardKey>(
                    {untyped(current->material), card, signature, untyped(current_mesh->handle), untyped(atlas.image)})
              : std::nullopt;
      const bool current_ready = current_key && impostor::impostor_card_ready(readiness, *current_key, now);
      // try_emplace keeps the first time stamp. The wait therefore runs on while the wanted cell
      // changes from frame to frame, and ends only when a wanted cell is ready.
      const auto waiting_since = rt.prewarm_wait.try_emplace(c.billboard, now).first->second;
      // For up to half a second the card may keep its old, still prepared cell, already at the new
      // placement, which bridges the gap without flashing the billboard.
      if (current && current_ready && now - waiting_since < std::chrono::milliseconds(500)) {
        wear = *current;
        ready = true;
        // Each cell has a quad of its own, so the card's prepared triple differs per cell: the cell it
        // keeps wearing stays asked for, else its triple would be dropped before the new cell is ready.
        keys.push_back(*current_key);
      } else {
        // Neither cell can be shown, so the card is moved away and the billboard takes its place.
        target.translation = target.translation + engine::Vec3{kParkedAway, kParkedAway, kParkedAway};
      }
    }
    // Each component is written only when it differs, which leaves an unchanged card untouched.
    if (const auto* t = world.get<engine::Transform>(card);
        !t || t->translation != target.translation || t->rotation != target.rotation || t->scale != target.scale)
      *world.get_mut<engine::Transform>(card) = engine::Transform{target.translation, target.rotation, target.scale};
    if (const auto* m = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(card);
        !m || m->handle.id() != wear.material.id())
      world.insert(card, engine::MeshMaterial3d<engine::StandardMaterial>{wear.material});
    if (const auto* mesh = world.get<engine::Mesh3d>(card); !mesh || mesh->handle.id() != wear.mesh.id())
      world.insert(card, engine::Mesh3d{wear.mesh});
    // Applies to parked cards too, since a hidden one would not be drawn and so could not be
    // reported as prepared.
    if (const auto* v = world.get<engine::Visibility>(card); !v || *v != engine::Visibility::Inherited)
      world.insert(card, engine::Visibility::Inherited);
    if (ready) {
      // The billboard gets the hidden material in the same frame in which the card is shown, so
      // the monster is not seen twice. Its own material is remembered for the way back.
      if (is_billboard(world, c.billboard)) {
        auto& slot = world.get_mut<engine::MeshMaterial3d<engine::StandardMaterial>>(c.billboard)->handle;
        apply_remembered_material(rt.remembered, c.billboard, slot, rt.hidden_material, true);
      }
      shown.insert(c.billboard);
    } else {
      reason(c.billboard, "material or pipeline prewarming");
    }
  }

  // The billboard pass.
  for (const BillboardEntry& b : billboards) {
    if (shown.contains(b.billboard)) continue;
    // The card lost its candidate or its loaded atlas on the way. A card that is merely waiting is
    // in card_stage and survives.
    if (b.card && !card_stage.contains(b.billboard)) despawns.push_back(*b.card);
    if (is_billboard(world, b.billboard)) {
      const auto* slot = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(b.billboard);
      const bool wears_hidden = slot->handle.id() == rt.hidden_material.id();
      // Mutable access is taken only for billboards that need restoring: those with a remembered
      // material and those still wearing the hidden one.
      if (rt.remembered.contains(b.billboard) || wears_hidden) {
        auto& handle = world.get_mut<engine::MeshMaterial3d<engine::StandardMaterial>>(b.billboard)->handle;
        apply_remembered_material(rt.remembered, b.billboard, handle, rt.hidden_material, false);
      }
    }
  }
  // Entries of billboards that no longer exist are dropped, or both maps would grow with each
  // monster that leaves.
  std::erase_if(rt.remembered, [&](const auto& entry) { return !is_billboard(world, entry.first); });
  std::erase_if(rt.prewarm_wait, [&](const auto& entry) { return !is_billboard(world, entry.first); });

  // Diagnostics.
  if (rt.diagnostics) {
    auto log = module_logger(kLog);
    // A billboard that was shown last frame and is not now has fallen back. When it has no reason,
    // the monster pass did not meet it at all.
    for (const ecs::Entity b : rt.shown_last_frame)
      if (!shown.contains(b)) {
        const auto it = reasons.find(b);
        log->info("impostor fallback: billboard={} reason={}", b.bits,
                  it == reasons.end() ? std::string("billboard removed") : it->second);
        ++rt.fallback_transitions;
      }
    for (const ecs::Entity b : shown)
      if (!rt.shown_last_frame.contains(b)) ++rt.shown_transitions;
    rt.shown_last_frame = shown;
    // Shown billboards still carry texts from earlier passes, such as "atlas not selected", which
    // no longer apply.
    for (const ecs::Entity b : shown) reasons.erase(b);
    rt.reasons = reasons;
    // The first summary is logged at once, the following ones at least two seconds apart.
    if (!rt.last_summary || now - *rt.last_summary >= std::chrono::seconds(2)) {
      std::uint64_t bytes = 0, materials = 0;
      for (const auto& [sheet, atlas] : rt.resident) {
        bytes += atlas.decoded_bytes;
        materials += atlas.cells.size();
      }
      log->info(
          "impostor diagnostics: shown={} queued={} resident={} selected={} decoded_bytes={} frame_materials={} "
          "shown_transitions={} fallback_transitions={}",
          shown.size(), card_stage.size(), rt.resident.size(), rt.selection.selected.size(), bytes, materials,
          rt.shown_transitions, rt.fallback_transitions);
      rt.last_summary = now;
    }
  }

  // Publishing.
  impostor::AssetIdSet image_ids;
  // The published lists replace those of the frame before, so they must be complete each time;
  // what is left out loses its ready mark.
  for (const auto& [sheet, atlas] : rt.resident) image_ids.insert(untyped(atlas.image));
  impostor::publish_card_requests(readiness, std::move(keys), collect_cell_material_ids(rt.resident),
                                  std::move(image_ids));
  for (const ecs::Entity card : despawns)
    if (world.contains(card)) world.despawn(card);
}

// Runs in the render world and tells the main world what is prepared. Without the shared record
// there is no report, and without a fresh report no card counts as ready, so the billboards stay.
void report_impostor_render_readiness(ecs::World& render_world) {
  auto* ref = render_world.get_resource<CardReadinessRef>();
  if (!ref || !ref->shared) return;
  const auto* state = render_world.get_resource<engine::pbr::detail::PbrRenderState>();
  const auto* extracted = render_world.get_resource<engine::pbr::detail::ExtractedPbr>();
  const auto* images = render_world.get_resource<engine::GpuImages>();
  const auto* meshes = render_world.get_resource<engine::GpuMeshes>();
  auto material_ready = [&](const engine::UntypedAssetId& id) { return material_bind_group_ready(id, state); };
  auto image_ready = [&](const engine::UntypedAssetId& id) {
    // An id of another asset type gives no typed id and counts as not ready.
    const auto typed = id.typed<engine::Image>();
    return images && typed && images->get(*typed);
  };
  // A card's pipelines are known compiled once no pipeline at all is still being made: stricter than
  // the card's own views, and never early.
  const gpu::Renderer* renderer = engine::pbr::detail::renderer_of(render_world);
  const bool pipelines_settled = renderer && renderer->pipeline_stats().pending == 0;
  // The card is drawn in the views and the key's cell quad is uploaded. The card need not wear that quad
  // yet: every cell quad has the same layout, so the card's pipelines serve them all, and a shown card
  // that changes cell must learn that the new cell is ready while it still wears the old one.
  impostor::PreparedAssets prepared{material_ready, image_ready, [&](const impostor::CardKey& key) {
                                      if (!pipelines_settled) return false;
                                      // A card that was not extracted this frame has no instance.
                                      // The material checked is the one the instance wears now,
                                      // while the mesh and image are those of the key.
                                      const auto* instance = extracted ? extracted->instance(key.card) : nullptr;
                                      const auto mesh = key.mesh.typed<engine::Mesh>();
                                      return instance && mesh && meshes && meshes->get(*mesh) &&
                                             material_ready(instance->material) && image_ready(key.image);
                                    }};
  // No drop of all ready cards is asked for, because a changed view setup already alters the
  // signature in the keys.
  impostor::record_card_report(*ref->shared, prepared, false, Clock::now());
}

// Sets up both worlds. When switched off it inserts no resource and no system. The readiness
// holder is copied into the render world and the main world, and both copies point to the same
// record. Without a render app nobody reports, and the billboards remain.
void add_impostor_runtime(engine::App& app, std::optional<std::filesystem::path> v2a_dir) {
  if (!impostor_runtime_enabled()) return;
  CardReadinessRef readiness{impostor::impostor_gpu_readiness_default()};
  if (engine::SubApp* sub = app.render_app()) {
    auto& rw = sub->world();
    rw.insert_resource(readiness);
    rw.schedules()
        .entry(engine::Render)
        .add_systems(ecs::system(&report_impostor_render_readiness,
                                 "skarvendel_host::app::v2a_impostor::runtime::report_card_readiness")
                         .after(engine::RenderSet::PrepareBindGroups)
                         .before(engine::RenderSet::Draw));
  }
  app.world().insert_resource(readiness);
  Runtime rt;
  rt.v2a_dir = std::move(v2a_dir);
  app.world().insert_resource(std::move(rt));
  app.add_systems(engine::Startup, ecs::system(&start_impostor_runtime,
                                               "skarvendel_host::app::v2a_impostor::runtime::setup_impostor_runtime"));
  // Runs ahead of the entity systems, so the phases are those that stood before this frame's
  // changes to the visuals.
  app.add_systems(engine::Update, ecs::system(&capture_model_phases,
                                              "skarvendel_host::app::v2a_impostor::runtime::snapshot_wanted_clips")
                                      .before<entities::EntitySystems>());
  // The order of the chain matters: a catalogue that has just arrived is usable in the same frame,
  // and a new model reads the card's tracker before the sprite update can advance, reset or prune
  // it. Running after the camera rig gives the cards this frame's yaw and pitch.
  app.add_systems(
      engine::Update,
      ecs::chain(
          ecs::system(&install_impostor_catalog,
                      "skarvendel_host::app::v2a_impostor::runtime::install_impostor_catalogue"),
          ecs::system(&restore_model_phases, "skarvendel_host::app::v2a_impostor::runtime::restore_model_phases"),
          ecs::system(&update_impostor_sprites, "skarvendel_host::app::v2a_impostor::runtime::update_impostor_sprites"))
          .after<entities::EntitySystems>()
          .after<lights::LightBudgetSystems>()
          .after(&camera::update_camera_rig));
}

}  // namespace skarvendel_host::app::v2a_impostor::runtime

/*
 * Turns an uploaded level into a mesh entity under the world root, and reports the sizes of
 * converted stair models to the core. `sync_level_mesh` waits for a pending `LevelUpload`, then
 * either relabels the mesh it already has or rebuilds mesh, atlas, material and town art.
 * `LevelMeshMemory` carries the level's identity and the atlas digest from one build to the next,
 * which is what makes reuse possible. `sync_stair_profiles` runs on its own before the core
 * driver, while the mesh build runs after it.
 */
#include "app/world/level/level.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/frame/core_frame.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/world/level/town_art_mesh.hpp"
#include "app/world/town_art/town_art.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/pbr/material.hpp"
#include "engine/scene/scene.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::level {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::level";

using Digest = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;

Digest sha256(std::span<const std::uint8_t> bytes) {
  Digest d{};
  crypto_hash_sha256(d.data(), bytes.data(), bytes.size());
  return d;
}

// The flags sit in byte 32 of the packed vertex.
std::uint8_t flags_of(const LevelVertex& v) { return v.bytes[32]; }

// The identity of a build: the environment's captured content generation and the level it belongs to.
struct LevelIdentity {
  std::uint64_t generation = 0;
  std::array<std::uint8_t, 2> key{};
  friend bool operator==(const LevelIdentity&, const LevelIdentity&) = default;
};

// What `sync_level_mesh` remembers between builds.
struct LevelMeshMemory {
  // Set by the first build that finds a root, even one whose upload is empty; reuse is ruled out
  // until then.
  bool built = false;
  std::optional<LevelIdentity> identity;
  std::optional<engine::Handle<engine::Image>> atlas;
  std::uint32_t atlas_width = 0, atlas_height = 0;
  Digest atlas_digest{};
};

std::optional<LevelIdentity> current_identity(const ecs::World& world, std::uint32_t revision) {
  const auto* captured = world.get_resource<v2a_env::CapturedLevel>();
  // Generation 0 or a capture of another revision gives no identity, and without one the level is
  // rebuilt rather than reused.
  if (!captured || captured->generation == 0 || captured->revision != revision) return std::nullopt;
  return LevelIdentity{captured->generation, {captured->level_type, captured->level_number}};
}

engine::StandardMaterial level_material(const std::optional<engine::Handle<engine::Image>>& atlas) {
  engine::StandardMaterial m;
  m.base_color_texture = atlas;
  // Texels with alpha below one half are cut out instead of blended.
  m.alpha_mode = engine::AlphaMode::mask(0.5f);
  m.perceptual_roughness = 0.92f;
  m.reflectance = 0.2f;
  // No culling, so faces show from both sides.
  m.cull_mode = std::nullopt;
  return m;
}

engine::ImageSampler atlas_sampler() {
  engine::ImageSamplerDescriptor d;  // nearest everywhere, clamped to the edge
  d.lod_min_clamp = 0.0f;
  d.lod_max_clamp = 32.0f;
  d.anisotropy_clamp = 1;
  return engine::ImageSampler{d};
}

// A u32 in thousandths, rounded half away from zero and saturated.
std::uint32_t thousandths(float value) {
  // NaN passes through `std::max` in this argument order, and the negated test below then maps it
  // to the maximum. Example: 1.0982 becomes 1098.
  const double v = std::round(static_cast<double>(std::max(value, 0.0f)) * 1000.0);
  if (!(v < 4294967295.0)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

struct StairBounds {
  float x_min, x_max, y_min, y_max;
};
// One row for each stair kind; two neighbouring entries of `kStairObjectTypes` share a row.
constexpr std::array<StairBounds, 4> kStairBounds = {{
    {-0.940203f, 0.646349f, 0.003755f, 2.617914f},
    {-0.456972f, 1.091491f, -0.009022f, 2.788901f},
    {-0.394736f, 1.038015f, 0.010662f, 2.794792f},
    {-0.867404f, 1.4513f, 0.0f, 3.762541f},
}};

// The door models asked for, by stair object type.
struct StairModels {
  std::array<std::optional<engine::Handle<engine::Scene>>, kStairObjectTypes.size()> handles;
};

// Sends all four profiles every time, with a default one where none was found, so that values from
// an earlier level do not linger in the core. The mask follows them.
void send_stair_profiles(const std::array<std::optional<StairProfile>, 4>& profiles, std::uint8_t mask) {
  for (std::uint32_t k = 0; k < 4; ++k) {
    const StairProfile p = profiles[k].value_or(StairProfile{});
    HostSetStairProfile(k, p.run, p.height);
  }
  HostSetLevelMeshOption(mask);
}

}  // namespace

StairProfile converted_stair_profile(std::uint32_t kind) {
  const StairBounds& b = kStairBounds[kind % kStairBounds.size()];
  // Fits the model to a height of 2.18 but never scales above 0.73. Kind 0 is 2.614 high, would
  // need 0.834 and is capped, giving a run of 1098 and a height of 1878 thousandths. Kind 3 is
  // 3.763 high and takes 0.579, giving 1283 and 2150.
  const float scale = std::min(2.18f / (b.y_max - b.y_min), 0.73f);
  const float run = scale * (b.x_max - b.x_min) - 0.06f;
  const float height = scale * (b.y_max - b.y_min) - 0.03f;
  return {thousandths(run), thousandths(height)};
}

void sync_stair_profiles(ecs::World& world) {
  if (!core_running(world)) return;
  std::array<std::optional<StairProfile>, 4> profiles{};
  std::uint8_t mask = 0;
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  // Any mode but 3D clears profiles and mask. When the mode resource is absent, the code goes on
  // as in 3D.
  if (mode && mode->mode != render_mode::kRender3d) {
    send_stair_profiles(profiles, 0);
    return;
  }
  const auto* scene = world.get_resource<SceneState>();
  const auto* sources = world.get_resource<v2a_models::ModelSources>();
  auto* server = world.get_resource_mut<engine::AssetServer>();
  if (scene && sources && server) {
    for (std::size_t i = 0; i < kStairObjectTypes.size(); ++i) {
      const auto entity = std::find_if(scene->entities.begin(), scene->entities.end(), [&](const HostEntity& e) {
        return e.kind == 3 && e.type == kStairObjectTypes[i];
      });
      if (entity == scene->entities.end()) continue;
      const auto model = v2a_models::resolve_entity_model(*sources, *entity, {});
      if (!model) continue;
      // The handle is kept, so that the model stays loaded while a door of its type is on the level.
      auto& held = world.resource_mut<StairModels>().handles[i];
      held = server->load<engine::Scene>(engine::AssetPath(model->asset_path));
      // A model still loading leaves its bit clear; the system runs on every update, so the bit
      // appears once the load is done.
      if (!server->is_loaded(held->untyped_id())) continue;
      // Each object type has its own bit, but pairs share a profile: entry 3 sets bit value 8 and
      // fills profile 1, as entry 2 does. Both would write the same value, so their order does not
      // matter.
      mask = static_cast<std::uint8_t>(mask | (1u << i));
      if (model->source == v2a_models::ConvertedModelSource::kName)
        profiles[i / 2] = converted_stair_profile(static_cast<std::uint32_t>(i / 2));
    }
  }
  // Also reached when the scene, the sources or the server is absent; the core then gets an empty
  // mask.
  send_stair_profiles(profiles, mask);
}

void sync_level_mesh(ecs::World& world) {
  auto& upload = world.resource_mut<LevelUpload>();
  if (upload.pending != 1) return;
  std::optional<ecs::Entity> root;
  engine::render::detail::for_each<ecs::Entity, ecs::With<WorldRoot>>(world, [&](ecs::Entity item) {
    if (!root) root = item;
  });
  // Leaves `pending` at 1, so the upload is tried again on the next update. Clearing it before
  // this check would lose the level.
  if (!root) return;
  upload.pending = 0;
  auto log = module_logger(kModule);
  auto& memory = world.resource_mut<LevelMeshMemory>();
  auto& stats = world.resource_mut<LevelBuildStats>();

  // Entities are gathered first and despawned later, because despawning would change the storage
  // while the query walks it.
  std::vector<ecs::Entity> meshes;
  engine::render::detail::for_each<ecs::Entity, const LevelMesh&>(
      world, [&](auto item) { meshes.push_back(std::get<0>(item)); });
  const std::optional<LevelIdentity> identity = current_identity(world, upload.revision);
  // Requires exactly one live mesh: after an empty upload the identity could match with nothing
  // there to reuse.
  if (memory.built && identity && identity == memory.identity && meshes.size() == 1) {
    // Only the revision and the name change; mesh, atlas, material and town art stay as they are.
    world.get_mut<LevelMesh>(meshes[0])->revision = upload.revision;
    world.insert(meshes[0], engine::Name(fmt::format("Level r{}", upload.revision)));
    ++stats.entities_reused;
    log->info("level revision {} reused: exact geometry/atlas and level identity unchanged", upload.revision);
    return;
  }
  memory.built = true;
  memory.identity = identity;

  // The old level goes before the check for an empty upload, so an upload without geometry leaves
  // the world cleared.
  for (ecs::Entity e : meshes) world.despawn(e);
  std::vector<ecs::Entity> town_art;
  engine::render::detail::for_each<ecs::Entity, ecs::With<town_art::TownArtMesh>>(
      world, [&](ecs::Entity e) { town_art.push_back(e); });
  for (ecs::Entity e : town_art) world.despawn(e);
  if (upload.vertices.empty() || upload.indices.empty()) return;

  engine::Mesh mesh = build_triangle_mesh(upload.vertices, upload.indices);
  if (std::any_of(upload.vertices.begin(), upload.vertices.end(),
                  [](const LevelVertex& v) { return (flags_of(v) & kVertexHouse) != 0; })) {
    // A second set of texture coordinates marks house vertices with 1 in its first component and
    // the others with 0. It needs one entry for each vertex, in vertex order, and is left out when
    // the level has no house.
    std::vector<std::array<float, 2>> roles;
    roles.reserve(upload.vertices.size());
    for (const LevelVertex& v : upload.vertices)
      roles.push_back({(flags_of(v) & kVertexHouse) != 0 ? 1.0f : 0.0f, 0.0f});
    mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_1, roles);
  }
  auto mesh_handle = world.resource_mut<engine::Assets<engine::Mesh>>().add(std::move(mesh));
  ++stats.meshes_built;

  // The atlas: reused while its size and bytes are the same and its image is still there.
  auto& images = world.resource_mut<engine::Assets<engine::Image>>();
  std::optional<engine::Handle<engine::Image>> atlas;
  const std::uint32_t aw = upload.atlas_width, ah = upload.atlas_height;
  // Taken before the bytes are cleared below; a digest of the emptied buffer would no longer
  // describe the atlas.
  const Digest digest = sha256(upload.atlas);
  // The size is compared as well as the digest, since the same bytes could be laid out as 2 x 8 or
  // as 4 x 4.
  if (memory.atlas && memory.atlas_width == aw && memory.atlas_height == ah && memory.atlas_digest == digest &&
      images.contains(memory.atlas->id())) {
    atlas = memory.atlas;
    ++stats.atlases_reused;
  } else if (aw != 0 && ah != 0 && upload.atlas.size() == std::size_t{aw} * ah * 4) {
    AtlasMips mips = build_atlas_mips(upload.atlas, aw, ah);
    // The mip chain holds the pixels from here on, so the upload's copy is dropped.
    upload.atlas.clear();
    engine::Image image;
    image.size = {aw, ah, 1};
    image.mip_level_count = mips.levels;
    image.format = engine::TextureFormat::Rgba8UnormSrgb;
    image.data = std::move(mips.bytes);
    image.sampler = atlas_sampler();
    atlas = images.add(std::move(image));
    // The memory changes only together with a new image. If the upload's byte count does not fit
    // its size, the old entry stays and this build's material has no texture.
    memory.atlas = atlas;
    memory.atlas_width = aw;
    memory.atlas_height = ah;
    memory.atlas_digest = digest;
    ++stats.atlases_uploaded;
  }
  auto material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(level_material(atlas));

  log->info("level revision {}: {} vertices, {} triangles, atlas {}x{}", upload.revision, upload.vertices.size(),
            upload.indices.size() / 3, aw, ah);
  // Gets the same atlas and material handles as the level mesh, so both must exist by now.
  spawn_town_art(world, upload, atlas, material, *root);
  const ecs::Entity e =
      world.spawn(LevelMesh{upload.revision}, engine::Mesh3d{mesh_handle},
                  engine::MeshMaterial3d<engine::StandardMaterial>{material}, engine::Transform{},
                  engine::Visibility::Inherited, engine::Name(fmt::format("Level r{}", upload.revision)));
  // Attached to the root that was found before the old meshes were despawned.
  world.insert(e, engine::ChildOf{*root});
}

void LevelPlugin::build(engine::App& app) {
  app.init_resource<LevelUpload>();
  app.init_resource<LevelBuildStats>();
  app.init_resource<LevelMeshMemory>();
  app.init_resource<StairModels>();
  // Runs ahead of the core driver, so the profiles are in place before the core's work in the same
  // update.
  app.add_systems(engine::Update, ecs::system(&sync_stair_profiles, "skarvendel_host::app::level::sync_stair_profiles")
                                      .before<CoreDriverSystems>());
  // Runs after the core driver, so an upload filled during that stage is built in the same update.
  app.add_systems(engine::Update, ecs::system(&sync_level_mesh, "skarvendel_host::app::level::sync_level_mesh")
                                      .in_set<LevelSystems>()
                                      .after<CoreDriverSystems>());
}

}  // namespace skarvendel_host::app::level

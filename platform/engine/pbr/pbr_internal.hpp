#pragma once
// The PBR module's render-world state, shared by its sources: what is extracted each frame (material
// changes, lights, mesh instances, cameras, skins), the GPU side of materials, views, lights and
// shadow maps, and the pipeline cache by key.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline pbr::detail {

inline constexpr const char* kVertexShader = "embedded://engine/pbr/shaders/pbr.vert";
inline constexpr const char* kFragmentShader = "embedded://engine/pbr/shaders/pbr.frag";
inline constexpr const char* kPrepassVertexShader = "embedded://engine/pbr/shaders/pbr_prepass.vert";

struct KindInfo {
  ecs::detail::TypeKey type = nullptr;
  std::string name;
  MaterialShaders shaders;
};
struct MaterialKinds {
  std::vector<KindInfo> kinds;
};

struct ExtractedLight {
  ecs::Entity entity{};
  Vec4 position;  // w 1: point light position, w 2: spot light position, w 0: direction towards a directional light
  Vec3 color;     // candela or lux, times the colour
  float range = 0;
  bool shadows = false;  // asks for a shadow map
  float depth_bias = 0, normal_bias = 0;
  float near_z = 0.1f;           // a point light's cube faces' near plane
  Affine3 world_from_light;      // the light's own axes (a directional light shines along -Z)
  CascadeShadowConfig cascades;  // of a directional light
  // A spot light's axis (the way it shines), its cone as cos(angle) * scale + offset (1 inside the inner
  // cone, 0 at the outer), and its outer angle.
  Vec3 spot_direction;
  float cone_scale = 0, cone_offset = 0, outer_angle = 0;
  bool volumetric = false;  // carries VolumetricLight
  bool is_spot() const { return position.w > 1.5f; }
  bool is_point() const { return position.w > 0.5f && position.w < 1.5f; }
};

struct Instance {
  ecs::Entity entity{};
  AssetId<Mesh> mesh;
  std::uint32_t kind = 0;
  UntypedAssetId material;
  Affine3 world_from_local, prev_world_from_local;
  std::optional<Aabb> world_aabb;  // the local box placed by the transform, as an axis-aligned box
  bool view_visible = false, casts_shadows = true, receives_shadows = true;
  bool unculled = false;                 // NoFrustumCulling: in every shadow map, left out of the cascades' depth fit
  std::optional<std::uint32_t> palette;  // index into ExtractedPbr::palettes for a skinned mesh
  std::uint32_t tag = 0;                 // its MeshTag, the draw's instance index
};

struct CameraLighting {
  ecs::Entity camera{};
  float exposure = Exposure{}.exposure();
  Vec3 ambient;  // radiance
  ShadowFilteringMethod filtering = ShadowFilteringMethod::Hardware2x2;
  std::optional<ClusterConfig> clusters;  // enabled ones only
  std::optional<VolumetricFog> fog;       // the accepted settings
  std::optional<DistanceFog> distance_fog;
};

// A visible fog volume: its box's placement and its settings.
struct ExtractedFogVolume {
  ecs::Entity entity{};
  Affine3 world_from_local;
  std::optional<AssetId<Image>> density;
  Color fog_color, light_tint;
  Vec3 offset;
  float density_factor = 0, absorption = 0, scattering = 0, asymmetry = 0, light_intensity = 0;
};

struct ExtractedPbr;
// The extracted lighting of a camera, or none.
const CameraLighting* camera_lighting(const ExtractedPbr& extracted, ecs::Entity camera);

struct ExtractedPbr {
  std::vector<MaterialChange> materials;
  std::vector<ExtractedLight> lights;
  std::vector<ExtractedFogVolume> fog_volumes;  // by ascending entity
  std::vector<Instance> instances;
  std::vector<std::uint32_t> instance_by_index;  // entity index -> instance + 1 (0: none)
  std::vector<CameraLighting> cameras;
  std::vector<std::vector<Mat4>> palettes;
  DirectionalLightShadowMap directional_map;
  PointLightShadowMap point_map;
  ShadowMapBudget budget;
  const Instance* instance(ecs::Entity e) const {
    const auto index = static_cast<std::uint32_t>(e.bits);
    if (index >= instance_by_index.size() || !instance_by_index[index]) return nullptr;
    const auto& i = instances[instance_by_index[index] - 1];
    return i.entity == e ? &i : nullptr;
  }
};

// ---- GPU side

struct PreparedMaterial {
  std::uint32_t kind = 0;
  std::shared_ptr<const ErasedMaterial> material;
  MaterialProperties properties;
  std::uint64_t defines_hash = 0;
  std::vector<gpu::BindGroupLayoutEntry> layout;
  std::uint64_t layout_hash = 0;
  std::vector<std::pair<std::uint32_t, gpu::BufferId>> uniforms;  // by binding
  std::vector<std::vector<std::uint8_t>> uniform_bytes;           // what each holds
  std::vector<gpu::BindGroupEntry> entries;                       // of the bind group made last
  std::vector<AssetId<Image>> images;                             // that the bind group samples
  gpu::BindGroupId bind_group = 0;
  bool ready = false;  // drawable: its bind group is made and its required textures are there
  bool dirty = true;
  std::uint64_t images_generation = ~std::uint64_t{0};
  std::uint64_t storage_generation = ~std::uint64_t{0};
};

// The four light lists of the main pass's fragment stage (pbr_fragment.glsl's LIGHT_LISTS). A pipeline
// made without a list's loop leaves that loop out, which a device that runs every loop at least once with
// all its lanes (the software renderer does) otherwise pays for even where the list is empty.
enum LightListBit : std::uint32_t {
  kDirectionalMappedLights = 1,
  kDirectionalUnmappedLights = 2,
  kLocalMappedLights = 4,
  kLocalUnmappedLights = 8,
  kFroxelLists = 16,  // the point and spot lights listed per froxel (else one list for the whole view)
  kAllLightLists = 31,
  // Not a list: each directional light's shadow is one cascade, so the shader picks none and blends none.
  kOneCascade = 32,
};

// Whether a light sends any light: the main pass leaves out a light of no colour, so its lists do too.
inline bool sends_light(const ExtractedLight& l) { return l.color.x != 0 || l.color.y != 0 || l.color.z != 0; }

// What of a view's lights can reach a draw: the lists that hold a light anywhere in the view, whether they
// are per froxel, and the range spheres of the point and spot lights its froxels list.
struct ViewLightReach {
  struct Sphere {
    Vec3 center;
    float range = 0;
    bool mapped = false;
  };
  std::uint32_t lists = kAllLightLists;
  std::vector<Sphere> locals;
  // The lists a draw needs whose fragments all lie in `box` (world space): a point or spot light gives
  // nothing beyond its range. All the view's lists when no box is known.
  std::uint32_t lists_for(const std::optional<Aabb>& box) const;
};
// The reach of the lights of one view's lists (cluster_lists()'s output), with kOneCascade when each
// directional shadow has `cascades` = 1.
ViewLightReach view_light_reach(std::span<const std::uint32_t> lists, const std::vector<ExtractedLight>& lights,
                                std::span<const int> light_maps, std::uint32_t cascades = 0);

// A local box placed by a transform, bounded along the world axes.
Aabb world_box(const Aabb& local, const Affine3& world_from_local);

struct ViewGpu {
  gpu::BufferId uniform = 0;
  std::vector<std::uint8_t> bytes;
  gpu::BindGroupId bind_group = 0;                // the main pass's set 0
  gpu::BindGroupId prepass_bind_group = 0;        // prepasses' set 0
  std::uint64_t resources_version = 0;            // of the lights and shadow buffers the main set names
  StorageBuffer clusters;                         // the view's clustered light lists (cluster_lists())
  ViewLightReach reach;                           // of those lists' lights
  std::vector<gpu::BindGroupEntry> main_entries;  // of bind_group
  gpu::TextureId occlusion = 0;                   // the screen occlusion bind_group names (binding 9)
  // For materials that read the depth prepass: a copy of it (R32Float, made after the prepass in the
  // frames that need it) and the main set with the copy at binding 7.
  gpu::TextureId depth_copy = 0;
  std::uint32_t depth_copy_width = 0, depth_copy_height = 0;
  gpu::BindGroupId depth_bind_group = 0;
  std::vector<gpu::BindGroupEntry> depth_entries;
};

// The joint palette of one skinned entity on the GPU, written again only when it changes.
struct SkinGpu {
  gpu::BufferId buffer = 0;
  std::uint64_t capacity = 0;
  gpu::BindGroupId bind_group = 0;
  std::vector<std::uint8_t> bytes;
  std::uint64_t version = 0;  // counts the writes of new joints
};

// One shadow map being drawn this frame: a cascade of a directional light or a cube face of a point
// light, with its view.
struct ShadowView {
  std::string label;
  gpu::TextureId texture = 0;
  std::uint32_t layer = 0;
  Mat4 clip_from_world;
  Frustum frustum;
  Vec3 eye;
  bool point = false;
  Vec3 light_position;
  float range = 0;            // point lights: only casters within it
  ecs::Entity light, camera;  // the main-world light, and a cascade's camera
  ShadowViewCasters::Kind kind = ShadowViewCasters::Kind::Cascade;
  std::uint32_t index = 0;  // the cascade or the cube face
};

struct ShadowState {
  std::vector<int> light_maps;  // per extracted light: its shadow map (cascade group or cube), -1 for none
  gpu::TextureId directional = 0, point = 0;
  std::uint32_t directional_size = 0, directional_layers = 0, point_size = 0, point_layers = 0;
  bool cleared = false;  // the maps have been put into the sampled layout once
  // The directional maps' depth bounds (shadow_bounds.comp): one texel per 8 x 8 map texels and layer,
  // made again by a dispatch after the frame's draws into the maps. `bounds_ready`: the dispatch's
  // pipeline is made, so that the bounds are current in this frame's main passes (which then read them);
  // `bounds_current`: the bounds hold what the maps hold now.
  gpu::TextureId directional_bounds = 0;
  gpu::PipelineId bounds_pipeline = 0;
  gpu::BindGroupId bounds_group = 0;
  bool bounds_failed = false, bounds_ready = false, bounds_current = false;
  std::vector<ShadowView> views;
  std::vector<ViewGpu> view_gpu;        // per shadow view, reused by index
  StorageBuffer cascades, point_faces;  // cascades: the buffer of views without cascades of their own
  std::unordered_map<std::uint64_t, StorageBuffer> view_cascades;  // by camera: its view and its cascades
  std::uint32_t cascades_per_light = 1;
  std::uint32_t cube_maps = 0;  // point lights with cube maps; spot light maps take the layers after theirs
  bool warned_budget = false;
  // What each map layer (by texture and layer) was last drawn with, and whether every one of its draws'
  // pipelines was made then (a draw whose pipeline is still being compiled is left out of its frame); a
  // view drawing the same again is kept once it was drawn whole, whatever other pipelines are compiling.
  struct DrawnMap {
    std::uint64_t signature = 0;
    bool whole = false;
  };
  std::unordered_map<std::uint64_t, DrawnMap> drawn;
};

struct PipelineKey {
  std::uint32_t kind = 0;
  std::uint8_t pass = 0;                      // PassKind
  std::uint8_t light_lists = kAllLightLists;  // the main pass's LightListBits (and kOneCascade)
  std::uint32_t mesh_bits = 0;
  std::uint32_t state_bits = 0;
  std::uint32_t prepass_bits = 0;
  std::int32_t depth_bias = 0;
  std::uint64_t defines_hash = 0, layout_hash = 0;
  friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};
struct PipelineKeyHash {
  std::size_t operator()(const PipelineKey& k) const noexcept {
    std::uint64_t h =
        k.kind * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{k.pass} << 56) ^ (std::uint64_t{k.mesh_bits} << 32);
    h ^= (std::uint64_t{k.state_bits} << 16) ^ k.prepass_bits ^ (k.defines_hash * 31) ^ (k.layout_hash * 131);
    h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.depth_bias)) * 0xC2B2AE3D27D4EB4Full;
    h ^= std::uint64_t{k.light_lists} << 48;
    return static_cast<std::size_t>(h);
  }
};

enum class PassKind : std::uint8_t { Main, Prepass, Shadow };

// The set of the lights' and cameras' extraction; the material kinds extract after it.
struct PbrExtract {};

struct PbrRenderState {
  core_pipeline::detail::CheckedCameraSettings<VolumetricFog, std::uint32_t> fog;
  std::unordered_map<UntypedAssetId, PreparedMaterial> materials;
  StorageBuffer lights;
  std::uint64_t resources_version = 0;  // bumps when a buffer or texture the main view set names is replaced
  std::uint32_t light_count = 0;
  std::unordered_map<std::uint64_t, ViewGpu> views;
  std::unordered_map<std::uint64_t, SkinGpu> skins;  // by main-world entity
  std::unordered_map<PipelineKey, gpu::PipelineId, PipelineKeyHash> pipelines;
  // Prepass draws whose pipeline with all the camera's prepass targets has been asked to be made (by
  // the pipeline drawn and the bits of those targets), while the camera leaves some targets out.
  std::unordered_set<std::uint64_t> prepared_prepass_variants;
  // Each mesh entity's world transform this frame and last, by entity index (with the entity's bits, so
  // that a reused index is not taken for the old entity).
  struct PlacedEntity {
    std::uint64_t bits = 0;
    Affine3 world_from_local;
  };
  std::vector<PlacedEntity> previous_transforms, current_transforms;
  ShadowState shadows;
  gpu::TextureId fog_no_density = 0;  // a 1 x 1 x 1 volume of density 1, bound where a fog volume has no texture
  bool warned_fog_volumes = false;
  bool warned_topology = false;
  bool warned_vertex_attributes = false;
};

// ---- shared helpers

gpu::Renderer* renderer_of(ecs::World& render);
ecs::World* main_of(ecs::World& render);

template <class T>
void append(std::vector<std::uint8_t>& out, const T& v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}
inline void append_vec4(std::vector<std::uint8_t>& out, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  append(out, v);
}
inline void append_mat4(std::vector<std::uint8_t>& out, const Mat4& m) {
  for (float f : m.to_cols_array()) append(out, f);
}

// The light lists of a view as pbr_bindings.glsl's Clusters reads them: a header of kClusterHeaderWords
// (grid size, 1 x 1 x 1 unclustered; flags: 1 clustered, 2 debug counts; near, far, log(far / near); the
// directional lights with a shadow map and those without as (offset, count)), a triple (offset, count,
// how many of them, listed first, have a shadow map) per froxel, x fastest then y then z, and the light
// indices. `light_maps`: each light's shadow map, -1 (or missing) for none. Lights that send no light are
// in no list.
inline constexpr std::size_t kClusterHeaderWords = 16;
std::vector<std::uint32_t> cluster_lists(const ExtractedView& view, const std::optional<ClusterConfig>& config,
                                         const std::vector<ExtractedLight>& lights,
                                         std::span<const int> light_maps = {});

// The view uniform (pbr_bindings.glsl's View).
std::vector<std::uint8_t> view_uniform(const Mat4& clip_from_world, const Mat4& prev_clip_from_world,
                                       const Affine3& world_from_view, bool orthographic, const Vec3& ambient,
                                       float exposure, std::uint32_t lights, std::uint32_t cascades,
                                       std::uint32_t filtering, std::uint32_t width, std::uint32_t height,
                                       Vec2 jitter = {}, std::uint32_t cube_maps = 0);
std::vector<gpu::BindGroupLayoutEntry> main_view_layout();
// The main set of materials that read the depth prepass: main_view_layout() and the copy at binding 7.
std::vector<gpu::BindGroupLayoutEntry> main_view_depth_layout();
inline constexpr const char* kShadowBoundsShader = "embedded://engine/pbr/shaders/shadow_bounds.comp";
inline constexpr std::uint32_t kShadowBoundsBlock = 8;  // map texels per bounds texel along each axis
inline constexpr const char* kPrepassDepthCopyShader = "embedded://engine/pbr/shaders/prepass_depth_copy.frag";
inline constexpr std::string_view kPrepassDepthCopyLabel = "prepass depth copy";
void release_view(gpu::Renderer& r, ViewGpu& g);
std::vector<gpu::BindGroupLayoutEntry> prepass_view_layout();
std::vector<gpu::BindGroupLayoutEntry> skin_layout();
gpu::SamplerDesc shadow_sampler();

void prepare_shadows(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted);
void queue_shadow_passes(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted);
void prepare_materials(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted);
void queue_view_draws(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted);

// Draws of one instance with a prepared material in a pass of the given kind; false when it cannot be
// drawn (no pipeline, a mesh without positions or a topology other than triangle lists).
struct DrawContext {
  PassKind pass = PassKind::Main;
  std::uint32_t prepass_bits = 0;
  gpu::BindGroupId view_group = 0;
};
bool make_draw(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted,
               const Instance& inst, const DrawContext& ctx, gpu::MeshDraw& out, bool* blend = nullptr,
               PipelineKey* key = nullptr);

}  // namespace engine::inline pbr::detail

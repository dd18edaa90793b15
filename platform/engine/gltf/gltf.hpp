#pragma once
// glTF 2.0 scenes (.glb and .gltf with embedded or neighbouring images) through tinygltf.
//   auto scene = server.load<Scene>(GltfAssetLabel::scene(0).from_asset("v2a://models/a.glb"));
//   commands.spawn(SceneRoot{scene});
//   auto gltf = server.load<Gltf>("v2a://models/a.glb");   // every part, by index and by name
// The loader makes labelled sub-assets of one file: "Scene0" (Scene), "Node0" (GltfNode), "Mesh0"
// (GltfMesh), "Mesh0/Primitive0" (Mesh), "Material0" and "DefaultMaterial" (StandardMaterial), "Texture0"
// (Image), "Skin0" (GltfSkin), "Skin0/InverseBindMatrices" (SkinnedMeshInverseBindposes) and
// "Animation0" (AnimationClip).
// A scene's world holds one entity per node (named after the node, "GltfNode{n}" when unnamed, with its
// transform) in the node hierarchy, and under a node with a mesh one entity per primitive (named after
// the mesh, "{mesh}.{p}" when it has several primitives) with Mesh3d, MeshMaterial3d<StandardMaterial>,
// GltfMaterialName when its material is named, and SkinnedMesh when the node has a skin (the joints are
// the scene's node entities). The topmost node above any animated node is an animation root: it gets an
// AnimationPlayer, and every node under it an AnimationTarget whose id is the path of node names from it.
// Images: PNG and JPEG decoded (sRGB for base colour and emissive textures, linear for the others),
// KTX2 kept as it is (block-compressed levels go to the GPU as they are where it takes them, else the
// render layer decodes them), also as a texture's source through the converter's SKARVENDEL_texture_ktx2
// (or KHR_texture_basisu, as its earlier builds wrote); an image that does not decode fails the load.
// Materials: metallic
// roughness with its textures, normal and occlusion maps, emissive (times KHR_materials_emissive_strength),
// alpha modes, double sided, and KHR_materials_unlit. Buffers and images in files beside a .gltf file load
// through the file's asset source, confined beneath its folder. Strips, fans and line loops become lists;
// a primitive of an unknown mode is left out with a warning. Animation targets are the path of node names
// from the animation root, siblings of one name told apart by their place ("leg", "leg#1").
// Cameras: each node with one gets Camera3d, a Camera that is not active (the app turns on the one it
// wants) and a Projection (perspective with the file's field of view and planes, or orthographic with its
// planes; an unlimited far plane is the engine's default one). Punctual lights (KHR_lights_punctual): a
// node with one gets a PointLight, SpotLight (intensity in lumens: the candela times 4 pi; its cone
// angles) or DirectionalLight (illuminance: the lux), with the file's colour and range (an unlimited
// range is the engine's default one). Morph targets: each primitive's mesh holds its targets (positions,
// normals, tangents), and its entity a MeshMorphWeights with its node's weights, else its mesh's; the
// weights are not animated (channels of weights are passed over) and the meshes draw unmorphed. Not
// loaded: files that require another extension (the load fails and says which).

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animation.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/image.hpp"
#include "engine/asset/server.hpp"
#include "engine/default_plugins.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/camera.hpp"
#include "engine/scene/scene.hpp"

namespace engine::inline gltf {

struct GltfAssetLabel {
  enum class Kind : std::uint8_t {
    Scene,
    Node,
    Mesh,
    Primitive,
    Texture,
    Material,
    DefaultMaterial,
    Animation,
    Skin,
    InverseBindMatrices
  };
  Kind kind = Kind::Scene;
  std::uint32_t index = 0, primitive = 0;
  static GltfAssetLabel scene(std::uint32_t i) { return {Kind::Scene, i, 0}; }
  static GltfAssetLabel node(std::uint32_t i) { return {Kind::Node, i, 0}; }
  static GltfAssetLabel mesh(std::uint32_t i) { return {Kind::Mesh, i, 0}; }
  static GltfAssetLabel primitive_of(std::uint32_t mesh, std::uint32_t primitive) {
    return {Kind::Primitive, mesh, primitive};
  }
  static GltfAssetLabel texture(std::uint32_t i) { return {Kind::Texture, i, 0}; }
  static GltfAssetLabel material(std::uint32_t i) { return {Kind::Material, i, 0}; }
  static GltfAssetLabel default_material() { return {Kind::DefaultMaterial, 0, 0}; }
  static GltfAssetLabel animation(std::uint32_t i) { return {Kind::Animation, i, 0}; }
  static GltfAssetLabel skin(std::uint32_t i) { return {Kind::Skin, i, 0}; }
  static GltfAssetLabel inverse_bind_matrices(std::uint32_t skin) { return {Kind::InverseBindMatrices, skin, 0}; }
  // "Scene0", "Mesh2/Primitive1", "Skin0/InverseBindMatrices" ...
  std::string to_string() const;
  AssetPath from_asset(const AssetPath& path) const { return path.without_label().with_label(to_string()); }
  friend bool operator==(const GltfAssetLabel&, const GltfAssetLabel&) = default;
};

// The name of a primitive's material, on the primitive's entity.
struct GltfMaterialName {
  std::string value;
  friend bool operator==(const GltfMaterialName&, const GltfMaterialName&) = default;
};

struct GltfPrimitive {
  std::uint32_t index = 0;
  std::uint32_t parent_mesh_index = 0;
  Handle<Mesh> mesh;
  std::optional<Handle<StandardMaterial>> material;
  std::uint32_t morph_target_count = 0;  // the mesh's morph targets
  friend bool operator==(const GltfPrimitive&, const GltfPrimitive&) = default;
};

// A camera of the file as it gives it: perspective (vertical field of view in radians, the aspect ratio or
// 0 when not given, the near plane and the far plane or 0 for none) or orthographic (half the width and
// height of the view, the near and far planes).
struct GltfCamera {
  std::string name;
  bool perspective = false;
  float yfov = 0, aspect_ratio = 0, xmag = 0, ymag = 0, znear = 0, zfar = 0;
  friend bool operator==(const GltfCamera&, const GltfCamera&) = default;
};

// A punctual light of the file (KHR_lights_punctual) as it gives it: its colour (linear), its intensity
// (candela for point and spot lights, lux for directional ones), its range (none: unlimited) and a spot
// light's cone angles in radians.
struct GltfLight {
  enum class Kind : std::uint8_t { Point, Spot, Directional };
  std::string name;
  Kind kind = Kind::Point;
  Color color = Color::white();
  float intensity = 1.0f;
  std::optional<float> range;
  float inner_cone_angle = 0.0f, outer_cone_angle = 0.7853982f;
  friend bool operator==(const GltfLight&, const GltfLight&) = default;
};

struct GltfMesh {
  std::uint32_t index = 0;
  std::string name;
  std::vector<GltfPrimitive> primitives;
  std::vector<float> weights;  // the morph targets' default weights
  friend bool operator==(const GltfMesh&, const GltfMesh&) = default;
};

struct GltfSkin;

struct GltfNode {
  std::uint32_t index = 0;
  std::string name;  // as in the file (empty when unnamed)
  std::vector<Handle<GltfNode>> children;
  std::optional<Handle<GltfMesh>> mesh;
  std::optional<Handle<GltfSkin>> skin;
  std::optional<std::uint32_t> camera, light;  // indices into the Gltf's cameras and lights
  Transform transform;
  bool is_animation_root = false;
  friend bool operator==(const GltfNode&, const GltfNode&) = default;
};

struct GltfSkin {
  std::uint32_t index = 0;
  std::string name;
  std::vector<Handle<GltfNode>> joints;
  Handle<SkinnedMeshInverseBindposes> inverse_bind_matrices;
  friend bool operator==(const GltfSkin&, const GltfSkin&) = default;
};

struct Gltf {
  std::vector<GltfCamera> cameras;
  std::vector<GltfLight> lights;
  std::vector<Handle<Scene>> scenes;
  std::map<std::string, Handle<Scene>> named_scenes;
  std::vector<Handle<GltfMesh>> meshes;
  std::map<std::string, Handle<GltfMesh>> named_meshes;
  std::vector<Handle<StandardMaterial>> materials;
  std::map<std::string, Handle<StandardMaterial>> named_materials;
  std::vector<Handle<GltfNode>> nodes;
  std::map<std::string, Handle<GltfNode>> named_nodes;
  std::vector<Handle<GltfSkin>> skins;
  std::map<std::string, Handle<GltfSkin>> named_skins;
  std::optional<Handle<Scene>> default_scene;
  std::vector<Handle<AnimationClip>> animations;
  std::map<std::string, Handle<AnimationClip>> named_animations;
  std::string extras;  // the document's top-level "extras" as JSON text, empty without one
  friend bool operator==(const Gltf&, const Gltf&) = default;
};

// On every node's entity of a spawned glTF scene: the node's index in the file, so that data about nodes
// (a document's extras) finds its entities.
struct GltfNodeIndex {
  std::uint32_t index = 0;
  friend bool operator==(const GltfNodeIndex&, const GltfNodeIndex&) = default;
};

struct GltfLoaderSettings {
  // The worlds that keep mesh data (ray casts need it in the main world).
  RenderAssetUsages load_meshes = RenderAssetUsages::default_usages();
};

// ---- the file's content before it becomes assets (also what the fuzz target reads)

struct ParsedTexture {
  Image image;
  std::string name;
};
struct ParsedMaterial {
  StandardMaterial material;  // without textures
  std::string name;
  // Texture indices of the base colour, emissive, metallic-roughness, occlusion and normal slots.
  std::optional<std::uint32_t> base_color, emissive, metallic_roughness, occlusion, normal_map;
};
struct ParsedPrimitive {
  Mesh mesh;  // with its morph targets
  std::optional<std::uint32_t> material;
  std::uint32_t morph_target_count = 0;
};
struct ParsedMesh {
  std::string name;
  std::vector<ParsedPrimitive> primitives;
  std::vector<float> weights;  // the morph targets' default weights
};
struct ParsedNode {
  std::string name;
  Transform transform;
  std::vector<std::uint32_t> children;
  std::optional<std::uint32_t> mesh, skin, camera, light;
  std::vector<float> weights;  // the node's own morph weights for its mesh, when it gives them
  std::optional<std::uint32_t> parent;
  bool is_animation_root = false;
  std::optional<AnimationTargetId> target;  // set for nodes under an animation root
};
struct ParsedSkin {
  std::string name;
  std::vector<std::uint32_t> joints;
  std::vector<Mat4> inverse_bind_matrices;
};
struct ParsedScene {
  std::string name;
  std::vector<std::uint32_t> roots;
};
struct ParsedAnimation {
  std::string name;
  AnimationClip clip;
};
struct ParsedGltf {
  std::vector<GltfCamera> cameras;
  std::vector<GltfLight> lights;
  std::vector<ParsedTexture> textures;
  std::vector<ParsedMaterial> materials;
  std::vector<ParsedMesh> meshes;
  std::vector<ParsedNode> nodes;
  std::vector<ParsedSkin> skins;
  std::vector<ParsedScene> scenes;
  std::vector<ParsedAnimation> animations;
  std::optional<std::uint32_t> default_scene;
  std::string extras;  // the document's top-level "extras" as JSON text, empty without one
  // Images given by relative paths (in a .gltf file), by texture index: loaded as dependencies.
  std::vector<std::pair<std::uint32_t, std::string>> external_images;
  // What was left out of the file and why (primitives of a mode that draws nothing here).
  std::vector<std::string> warnings;
};

// Reads a file beside the glTF file by its relative path (a buffer's URI), or says why it cannot.
using GltfFileReader = std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view path)>;

// Reads a GLB or glTF file; the error says what is wrong with it. Buffers in other files come through
// `files` (none: such a file fails with a reason that names the buffer).
std::expected<ParsedGltf, std::string> parse_gltf(std::span<const std::uint8_t> bytes,
                                                  const GltfLoaderSettings& settings = {},
                                                  const GltfFileReader& files = {});
// The node's display name: its own, or "GltfNode{index}" (the name its scene entity carries and its
// animation target path uses).
std::string gltf_node_name(const ParsedGltf& gltf, std::uint32_t node);
std::string gltf_node_name(const GltfNode& node);
// The name a primitive's scene entity carries: its mesh's name ("Mesh{mesh}" when unnamed), followed by
// ".{primitive}" when the mesh has several primitives.
std::string gltf_primitive_name(std::string_view mesh_name, std::uint32_t mesh, std::size_t primitive,
                                std::size_t primitives);

struct GltfLoader {
  using Asset = Gltf;
  using Settings = GltfLoaderSettings;
  std::vector<std::string> extensions() const { return {"glb", "gltf"}; }
  std::expected<Gltf, std::string> load(std::span<const std::uint8_t> bytes, const Settings& settings,
                                        LoadContext& ctx) const;
};

// Registers the glTF assets and loader, and the scene components it makes; needs the asset plugin and
// adds the scene, animation and mesh plugins when they are missing.
struct GltfPlugin : NamedPlugin<GltfPlugin> {
  static constexpr std::string_view kName = "engine::gltf::GltfPlugin";
  void build(App& app) override;
};

namespace detail {
void add_gltf_default_plugins(PluginGroup& group);
inline const bool kGltfDefaultPlugins = register_default_plugins(440, &add_gltf_default_plugins);
}  // namespace detail

}  // namespace engine::inline gltf

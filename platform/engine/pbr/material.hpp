#pragma once
// The standard material: physically based, metallic-roughness.
//   auto mat = materials.add(StandardMaterial{.base_color = Color::srgb(0.8f, 0.2f, 0.2f), .perceptual_roughness = 0.4f});
//   commands.spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{mat}, Transform::from_xyz(0, 1, 0));
// Factors multiply their textures: base colour (sRGB texture, times the mesh's vertex colour), emissive,
// metallic-roughness (green: roughness, blue: metallic), occlusion (red); the normal map is in tangent
// space (RGB, or RG with Z rebuilt for two-channel images) and needs the mesh's tangents. Reflectance
// sets the dielectric specular (0.5: 4 %). Alpha: opaque, mask (dropped below the cutoff) or blend
// (drawn after opaque meshes, far to near). Double-sided materials light back faces with the normal
// turned round; cull_mode names the faces not drawn. Unlit draws the base colour alone.
// The standard material is one kind of the material system (material_plugin.hpp); the pieces of that
// system a kind names (its shaders, properties and bindings) are declared here.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/render/color.hpp"
#include "engine/render/storage_buffer.hpp"
#include "gpu/sampler.hpp"

namespace engine::inline render {
struct GpuImage;
}

namespace engine::inline pbr {

struct AlphaMode {
  // Add: blended premultiplied (the colour the shader writes added over what is there, scaled by one
  // minus its alpha), drawn like Blend after opaque meshes.
  enum class Kind : std::uint8_t { Opaque, Mask, Blend, Add };
  Kind kind = Kind::Opaque;
  float cutoff = 0.5f;  // for Mask
  static constexpr AlphaMode opaque() { return {}; }
  static constexpr AlphaMode mask(float cutoff = 0.5f) { return {Kind::Mask, cutoff}; }
  static constexpr AlphaMode blend() { return {Kind::Blend, 0.5f}; }
  static constexpr AlphaMode add() { return {Kind::Add, 0.5f}; }
  // Drawn blended, after opaque meshes and without depth writes, prepasses or shadows.
  constexpr bool blended() const { return kind == Kind::Blend || kind == Kind::Add; }
  friend bool operator==(const AlphaMode&, const AlphaMode&) = default;
};

enum class Face : std::uint8_t { Front, Back };

// Vertex attributes of a kind's own beyond the standard ones, each at its shader location. A mesh that
// has every one of them (by id) is drawn with them bound and `define` set to 1 (a variant of its own);
// a mesh that lacks any is drawn without them. A mesh that has them all but one in another format has
// no such variant: its draws are left out (reported once).
struct MaterialVertexAttributes {
  static constexpr std::size_t kMaxAttributes = 4;  // a kind naming more draws none of them
  struct Attribute {
    MeshVertexAttribute attribute;
    std::uint32_t location = 0;
  };
  std::vector<Attribute> attributes{};
  std::string define{};
};

// The shaders of a material kind: registry paths of GLSL; empty: the standard material's.
struct MaterialShaders {
  std::string vertex{};             // the main pass
  std::string fragment{};           // the main pass (lit)
  std::string prepass_vertex{};     // prepasses and shadow maps
  std::string prepass_fragment{};   // prepasses (normals, motion vectors) and masked shadow casters
  std::string deferred_fragment{};  // the G-buffer in the deferred prepass
  std::vector<std::pair<std::string, std::string>> defines{};
  MaterialVertexAttributes vertex_attributes{};
  // Whether the main fragment stage lights through the view's light lists as pbr_fragment.glsl does, so
  // that its draws' pipelines leave out the lists that cannot reach them (the define LIGHT_LISTS). A kind
  // whose own fragment stage does not says false: its draws keep one pipeline.
  bool light_lists = true;
};

struct MaterialProperties {
  AlphaMode alpha_mode = AlphaMode::opaque();
  std::optional<Face> cull_mode = Face::Back;
  bool depth_write = true;  // blended materials never write depth
  bool prepass = true;      // drawn into the cameras' prepasses (opaque and masked ones only)
  bool casts_shadows = true;
  // Constant depth bias of the main pass and the prepasses, in units of the depth format's smallest step
  // (towards the viewer): stacked surfaces on one plane draw in the order of their bias.
  std::int32_t depth_bias = 0;
  // In a camera with a depth prepass, the main-pass pipelines read it: the define DEPTH_PREPASS and, at
  // set 0 binding 7, `prepass_depth` (reversed depth as the prepass left it, 0 where nothing was drawn;
  // read with texelFetch at the fragment's pixel). Without a prepass the define is absent.
  bool reads_prepass_depth = false;
  // The main-pass depth test passes only where the fragment lies strictly behind what the depth buffer
  // holds (a fragment hidden by something nearer), and writes no depth: for drawing what is hidden.
  bool depth_behind = false;
  // Defines of this material's pipelines beside the kind's (equal materials share pipelines).
  std::vector<std::pair<std::string, std::string>> defines{};
};

// What a material writes of its bind group (set 1): uniform blocks, textures and storage buffers by binding.
class MaterialBindings {
 public:
  struct Uniform {
    std::uint32_t binding;
    std::vector<std::uint8_t> bytes;
  };
  struct Texture {
    std::uint32_t binding;
    std::optional<AssetId<Image>> image;      // none: plain white
    bool required = false;                    // the material does not draw until the image is on the GPU
    std::optional<gpu::SamplerDesc> sampler;  // none: the image's own
  };
  struct Storage {
    std::uint32_t binding;
    AssetId<ShaderStorageBuffer> buffer;  // the material does not draw until it is on the GPU
  };
  // `gpu_images` is the render world's GpuImages (none: every image counts as absent).
  explicit MaterialBindings(const void* gpu_images = nullptr) : images_(gpu_images) {}
  void uniform(std::uint32_t binding, std::vector<std::uint8_t> bytes) {
    uniforms_.push_back({binding, std::move(bytes)});
  }
  template <class T>
  void uniform_value(std::uint32_t binding, const T& value) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    uniform(binding, std::move(bytes));
  }
  void texture(std::uint32_t binding, const std::optional<Handle<Image>>& image, bool required = false,
               std::optional<gpu::SamplerDesc> sampler = std::nullopt) {
    textures_.push_back({binding, image ? std::optional(image->id()) : std::nullopt, required, sampler});
  }
  // A read-only storage buffer, shared with every material that binds the same asset.
  void storage(std::uint32_t binding, const Handle<ShaderStorageBuffer>& buffer) {
    storages_.push_back({binding, buffer.id()});
  }
  // The GPU side of an image when it is there (for materials whose uniforms depend on it).
  const GpuImage* image(const Handle<Image>& handle) const;
  const std::vector<Uniform>& uniforms() const { return uniforms_; }
  const std::vector<Texture>& textures() const { return textures_; }
  const std::vector<Storage>& storages() const { return storages_; }

 private:
  const void* images_;
  std::vector<Uniform> uniforms_;
  std::vector<Texture> textures_;
  std::vector<Storage> storages_;
};

struct StandardMaterial {
  Color base_color = Color::white();
  std::optional<Handle<Image>> base_color_texture;
  Color emissive = Color::black();  // linear, added to the lit colour as it is
  std::optional<Handle<Image>> emissive_texture;
  float perceptual_roughness = 0.5f;
  float metallic = 0.0f;
  std::optional<Handle<Image>> metallic_roughness_texture;
  float reflectance = 0.5f;
  // The share of the diffuse light that passes through the surface (0 to 1): a thin surface such as a leaf
  // or a blade of grass is lit on its shaded side by what reaches the other, and reflects that much less.
  float diffuse_transmission = 0.0f;
  std::optional<Handle<Image>> normal_map_texture;
  bool flip_normal_map_y = false;  // the normal map's green points down the texture's V (read as -Y)
  std::optional<Handle<Image>> occlusion_texture;
  bool double_sided = false;
  std::optional<Face> cull_mode = Face::Back;
  bool unlit = false;
  AlphaMode alpha_mode = AlphaMode::opaque();
  std::int32_t depth_bias = 0;  // see MaterialProperties::depth_bias
  // Parallax occlusion: a height map (red: depth below the surface, 0 at the top, 1 at the deepest) that
  // shifts the texture coordinates along the view ray by up to parallax_depth_scale (in texture
  // coordinate units), marched in up to max_parallax_layer_count layers (1-64). Needs vertex tangents.
  std::optional<Handle<Image>> depth_map;
  float parallax_depth_scale = 0.1f;
  std::uint32_t max_parallax_layer_count = 16;
  friend bool operator==(const StandardMaterial&, const StandardMaterial&) = default;

  // As a kind of the material system: the engine's PBR shaders, set 1 bindings 0 to 6.
  static MaterialShaders shaders() { return {}; }
  MaterialProperties properties() const;
  void write_bindings(MaterialBindings& b) const;
};

// The material an entity with Mesh3d is drawn with.
template <class M>
struct MeshMaterial3d {
  Handle<M> handle;
  MeshMaterial3d() = default;
  explicit MeshMaterial3d(Handle<M> h) : handle(std::move(h)) {}
  friend bool operator==(const MeshMaterial3d&, const MeshMaterial3d&) = default;
};

}  // namespace engine::inline pbr

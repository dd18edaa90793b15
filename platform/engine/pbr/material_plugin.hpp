#pragma once
// The material system: what a material kind is to the renderer, its plugin, and extensions of the
// standard material.
//   struct Glow {                                  // a whole material of its own
//     Color color;
//     static MaterialShaders shaders() { return {.fragment = "embedded://my/glow.frag"}; }
//     MaterialProperties properties() const { return {}; }
//     void write_bindings(MaterialBindings& b) const { b.uniform_value(0, color.to_linear_array()); }
//   };
//   app.add_plugins(MaterialPlugin<Glow>{});       // Assets<Glow>; entities draw with MeshMaterial3d<Glow>
//   struct Tint {                                  // an extension of the standard material
//     Vec4 tint;
//     static MaterialShaders shaders() { return {.fragment = "embedded://my/tint.frag"}; }
//     void write_bindings(MaterialBindings& b) const { b.uniform_value(100, tint); }
//   };
//   app.add_plugins(MaterialPlugin<ExtendedMaterial<StandardMaterial, Tint>>{});
// A material kind names its shaders (registry paths of embedded GLSL, replaceable before first use;
// empty: the standard material's), writes its bind group (set 1: uniform blocks and textures by
// binding; the standard material uses bindings 0 to 6, an extension uses 100 and above), and says its
// alpha mode, cull and depth state and whether it takes part in prepasses and casts shadows. Shaders
// include "embedded://engine/pbr/shaders/pbr_fragment.glsl" for the standard pieces:
// pbr_input_from_standard_material() builds the surface, pbr_output(input) lights it (or, in the
// deferred prepass, writes the G-buffer); the vertex stage's outputs are pbr_vertex_output.glsl's.
// Pipelines are made per kind, mesh layout, defines, sample count and pass, and cached. A material
// whose bindings did not change uploads nothing; a texture handle marked required keeps the material
// from drawing until the image is on the GPU (others bind plain white meanwhile). A shader that does
// not compile is reported once, and only the draws of its pipelines are left out.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/type_info.hpp"
#include "ecs/query.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/asset.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/visibility.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline pbr {

template <class M>
concept MaterialKind = requires(const M& m, MaterialBindings& b) {
  { M::shaders() } -> std::convertible_to<MaterialShaders>;
  { m.properties() } -> std::convertible_to<MaterialProperties>;
  m.write_bindings(b);
};

template <class E>
concept MaterialExtension = requires(const E& e, MaterialBindings& b) {
  { E::shaders() } -> std::convertible_to<MaterialShaders>;
  e.write_bindings(b);
};

// A material over a base material: the base's bindings and properties, with the extension's bindings
// added and its shaders in place of the base's where it names them (defines are joined; its own vertex
// attributes, when it names any, in place of the base's).
template <MaterialKind B, MaterialExtension E>
struct ExtendedMaterial {
  B base;
  E extension;
  static MaterialShaders shaders() {
    MaterialShaders s = B::shaders();
    const MaterialShaders e = E::shaders();
    auto over = [](std::string& into, const std::string& from) {
      if (!from.empty()) into = from;
    };
    over(s.vertex, e.vertex);
    over(s.fragment, e.fragment);
    if (!e.fragment.empty()) s.light_lists = e.light_lists;
    over(s.prepass_vertex, e.prepass_vertex);
    over(s.prepass_fragment, e.prepass_fragment);
    over(s.deferred_fragment, e.deferred_fragment);
    s.defines.insert(s.defines.end(), e.defines.begin(), e.defines.end());
    if (!e.vertex_attributes.attributes.empty()) s.vertex_attributes = e.vertex_attributes;
    return s;
  }
  MaterialProperties properties() const {
    MaterialProperties p = base.properties();
    if constexpr (requires(MaterialProperties & q) { extension.adjust_properties(q); }) extension.adjust_properties(p);
    return p;
  }
  void write_bindings(MaterialBindings& b) const {
    base.write_bindings(b);
    extension.write_bindings(b);
  }
  friend bool operator==(const ExtendedMaterial&, const ExtendedMaterial&) = default;
};

namespace detail {

// A material as the render world keeps it, whatever its kind.
class ErasedMaterial {
 public:
  virtual ~ErasedMaterial() = default;
  virtual MaterialProperties properties() const = 0;
  virtual void write_bindings(MaterialBindings& b) const = 0;
};

template <class M>
class ErasedMaterialOf final : public ErasedMaterial {
 public:
  explicit ErasedMaterialOf(M m) : m_(std::move(m)) {}
  MaterialProperties properties() const override { return m_.properties(); }
  void write_bindings(MaterialBindings& b) const override { m_.write_bindings(b); }

 private:
  M m_;
};

// Render world: what a material plugin extracts each frame.
struct MaterialChange {
  std::uint32_t kind = 0;
  UntypedAssetId id;
  std::shared_ptr<const ErasedMaterial> material;  // none: removed
};
struct MeshInstanceExtract {
  ecs::Entity entity{};
  AssetId<Mesh> mesh;
  std::uint32_t kind = 0;
  UntypedAssetId material;
  Affine3 world_from_local;
  std::optional<Aabb> aabb;   // local
  bool view_visible = false;  // seen by some camera this frame
  bool casts_shadows = true, receives_shadows = true;
  bool unculled = false;                       // carries NoFrustumCulling: a caster in every shadow map
  const std::vector<Mat4>* palette = nullptr;  // the joint palette of a skinned mesh (main world, this frame)
  std::uint32_t tag = 0;                       // its MeshTag
};

// Registers a material kind with the render world (once per kind; the same type again returns its
// number) and returns its number.
std::uint32_t register_material_kind(App& app, ecs::detail::TypeKey type, std::string name, MaterialShaders shaders);
void push_material_change(ecs::World& render, MaterialChange change);
// Adds the mesh entities of one kind to the frame's instances (the PBR module reads transforms,
// visibility, skins and shadow markers of each).
void push_mesh_instances(ecs::World& render, std::vector<MeshInstanceExtract>& instances);
void add_material_extraction(App& app, ecs::SystemConfigs system);
ecs::World* main_world_of(ecs::World& render);
std::string material_plugin_name(std::string_view type);

// The mesh entities of a kind that may be seen or cast a shadow.
template <template <class...> class Q, class M>
using MaterialInstanceItems =
    Q<ecs::Entity, const Mesh3d&, const MeshMaterial3d<M>&, const GlobalTransform&, const InheritedVisibility&,
      ecs::Opt<ViewVisibility>, ecs::Opt<Aabb>, ecs::Opt<SkinnedMesh>, ecs::Opt<SkinPalette>, ecs::Has<NotShadowCaster>,
      ecs::Has<NotShadowReceiver>, ecs::Opt<MeshTag>, ecs::Has<NoFrustumCulling>>;

template <class M>
struct MaterialExtractState {
  ecs::MessageCursor<AssetEvent<M>> events;
  std::uint32_t kind = 0;
  std::vector<MeshInstanceExtract> scratch;
  std::shared_ptr<MaterialInstanceItems<ecs::QueryState, M>> query;  // over the main world
  const ecs::World* query_world = nullptr;
};

template <class M>
void extract_material_kind(ecs::World& render) {
  auto& state = render.resource_mut<MaterialExtractState<M>>();
  ecs::World* main = main_world_of(render);
  if (!main) return;
  if (auto* events = main->get_resource<ecs::Messages<AssetEvent<M>>>()) {
    auto* assets = main->get_resource<Assets<M>>();
    using K = typename AssetEvent<M>::Kind;
    // The last event of each asset decides; its current value is what goes to the GPU.
    std::vector<AssetId<M>> order;
    std::unordered_map<AssetId<M>, bool> removed;
    for (auto* e : state.events.read(*events)) {
      if (e->kind == K::LoadedWithDependencies) continue;
      auto [it, fresh] = removed.try_emplace(e->id, false);
      if (fresh) order.push_back(e->id);
      it->second = e->kind == K::Removed || e->kind == K::Unused;
    }
    for (auto& id : order) {
      const M* m = assets ? assets->get(id) : nullptr;
      MaterialChange c{state.kind, UntypedAssetId(id), nullptr};
      if (!removed[id] && m) c.material = std::make_shared<ErasedMaterialOf<M>>(*m);
      push_material_change(render, std::move(c));
    }
  }
  state.scratch.clear();
  // Every mesh that may be seen or cast a shadow: visible in the hierarchy.
  if (!state.query || state.query_world != main) {
    state.query = std::make_shared<MaterialInstanceItems<ecs::QueryState, M>>(*main);
    state.query_world = main;
  }
  MaterialInstanceItems<ecs::Query, M> q(*main, *state.query, 0, main->current_tick());
  for (auto [e, mesh, material, global, inherited, view, aabb, skin, palette, no_cast, no_receive, tag, unculled] : q) {
    if (!inherited.visible) continue;
    MeshInstanceExtract x;
    x.entity = e;
    x.mesh = mesh.handle.id();
    x.kind = state.kind;
    x.material = UntypedAssetId(material.handle.id());
    x.world_from_local = global.affine;
    if (aabb) x.aabb = *aabb;
    x.view_visible = view && view->visible;
    x.casts_shadows = !no_cast;
    x.receives_shadows = !no_receive;
    x.unculled = unculled;
    if (skin && palette && !palette->matrices.empty()) x.palette = &palette->matrices;
    if (tag) x.tag = tag->value;
    state.scratch.push_back(x);
  }
  push_mesh_instances(render, state.scratch);
}

}  // namespace detail

// Registers Assets<M> and draws the entities with Mesh3d and MeshMaterial3d<M> (needs PbrPlugin, which
// adds the plugin of the standard material itself).
template <MaterialKind M>
struct MaterialPlugin : Plugin {
  static inline const std::string kNameText = detail::material_plugin_name(ecs::detail::type_name<M>());
  static inline const std::string_view kName = kNameText;
  std::string_view name() const override { return kName; }
  void build(App& app) override {
    init_asset<M>(app);
    const std::uint32_t kind = detail::register_material_kind(app, ecs::detail::type_key<M>(),
                                                              std::string(ecs::detail::type_name<M>()), M::shaders());
    SubApp* sub = app.render_app();
    if (!sub) return;
    detail::MaterialExtractState<M> state;
    state.kind = kind;
    sub->world().insert_resource(std::move(state));
    detail::add_material_extraction(app, ecs::system(&detail::extract_material_kind<M>));
  }
};

}  // namespace engine::inline pbr

// The glTF loader's second half: the parsed file becomes labelled sub-assets and one scene world per
// glTF scene; and the plugin that registers it.

#include <fmt/format.h>
#include <cmath>
#include <spdlog/spdlog.h>

#include "engine/asset/asset.hpp"
#include "engine/gltf/gltf.hpp"

namespace engine::inline gltf {

// Turns a parsed glTF into labelled sub-assets and entity worlds, and registers the loader with
// the app. The loader works in dependency order: textures, materials, meshes, skins, nodes,
// animations and at last the scenes, since each stage looks up handles that earlier ones stored by
// glTF index. Those handles gather in a shared set of parts, which the scene builder reads to
// spawn entities. Labels are built from the same indices, so a handle can be taken by label before
// its value is added. The plugin must be built after the asset server exists.
std::string GltfAssetLabel::to_string() const {
  switch (kind) {
    case Kind::Scene: return fmt::format("Scene{}", index);
    case Kind::Node: return fmt::format("Node{}", index);
    case Kind::Mesh: return fmt::format("Mesh{}", index);
    case Kind::Primitive: return fmt::format("Mesh{}/Primitive{}", index, primitive);
    case Kind::Texture: return fmt::format("Texture{}", index);
    case Kind::Material: return fmt::format("Material{}", index);
    case Kind::DefaultMaterial: return "DefaultMaterial";
    case Kind::Animation: return fmt::format("Animation{}", index);
    case Kind::Skin: return fmt::format("Skin{}", index);
    case Kind::InverseBindMatrices: return fmt::format("Skin{}/InverseBindMatrices", index);
  }
  return {};
}

// Uses the mesh's own name, or its index when it has none, and adds the primitive's number only if
// there are several. Mesh 2 without a name gives "Mesh2" for a single primitive, and "Mesh2.0" and
// "Mesh2.1" for two.
std::string gltf_primitive_name(std::string_view mesh_name, std::uint32_t mesh, std::size_t primitive,
                                std::size_t primitives) {
  const std::string name = mesh_name.empty() ? fmt::format("Mesh{}", mesh) : std::string(mesh_name);
  return primitives == 1 ? name : fmt::format("{}.{}", name, primitive);
}

namespace {

// A path beside the loaded file, in the same source.
AssetPath sibling_path(const AssetPath& file, std::string_view relative) {
  const auto& p = file.path();
  // Everything up to and including the last slash is kept: "ships/a/hull.gltf" with "skin.png"
  // gives "ships/a/skin.png". A file without a slash lies at the root of its source, so the
  // relative text stands alone.
  const auto slash = p.find_last_of('/');
  std::string text = file.source() ? *file.source() + "://" : std::string();
  if (slash != std::string::npos) text += p.substr(0, slash + 1);
  text += relative;
  return AssetPath(text);
}

// Unnamed items are left out of the map and stay reachable through the index-ordered handle lists
// of the Gltf.
template <class T>
void name_into(std::map<std::string, Handle<T>>& named, const std::string& name, const Handle<T>& h) {
  if (!name.empty()) named.emplace(name, h);  // the first of equal names keeps it
}

// Handles made so far, indexed like the lists of the ParsedGltf: textures[t] belongs to texture t,
// and primitives[mesh][primitive] is nested the same way. An entry must be pushed for each item,
// or later lookups shift. The default material stays unset until a primitive without a material
// turns up.
struct LoadedParts {
  std::vector<Handle<Image>> textures;
  std::vector<Handle<StandardMaterial>> materials;
  std::optional<Handle<StandardMaterial>> default_material;
  std::vector<std::vector<Handle<Mesh>>> primitives;
  std::vector<Handle<SkinnedMeshInverseBindposes>> inverse_bindposes;
};

// A node's camera: inactive until the app chooses it.
void insert_camera(ecs::World& w, ecs::Entity e, const GltfCamera& c) {
  Camera camera;
  camera.is_active = false;
  Projection projection;
  if (c.perspective) {
    // A far distance of zero or less counts as not given, and the engine's own default takes its
    // place. A missing aspect ratio likewise falls back to 1.
    const float far = c.zfar > 0 ? c.zfar : PerspectiveProjection{}.far;
    projection = Projection::perspective(c.yfov, c.aspect_ratio > 0 ? c.aspect_ratio : 1.0f, c.znear, far);
  } else {
    projection = Projection::orthographic(1.0f, c.znear, c.zfar);
    // glTF's xmag and ymag are half extents, so the visible area is twice as large: an xmag of 3
    // gives a width of 6. The absolute value keeps the area positive for a negative magnification.
    projection.orthographic_values.area_width = 2 * std::abs(c.xmag);
    projection.orthographic_values.area_height = 2 * std::abs(c.ymag);
  }
  w.insert(e, Camera3d{}, std::move(camera), std::move(projection));
}

// A node's punctual light: the file's candela become lumens (times 4 pi), its lux the illuminance.
void insert_light(ecs::World& w, ecs::Entity e, const GltfLight& l) {
  constexpr float kFourPi = 12.566371f;
  switch (l.kind) {
    case GltfLight::Kind::Point: {
      PointLight light;
      light.color = l.color;
      // Candela is lumens per steradian and a full sphere has 4 pi steradians, so 10 cd becomes
      // about 125.7 lm. The spot light uses the same factor, whatever its cone angles.
      light.intensity = l.intensity * kFourPi;
      // Without a range in the file the light keeps the default range of its type.
      if (l.range) light.range = *l.range;
      w.insert(e, std::move(light));
      break;
    }
    case GltfLight::Kind::Spot: {
      SpotLight light;
      light.color = l.color;
      light.intensity = l.intensity * kFourPi;
      if (l.range) light.range = *l.range;
      light.inner_angle = l.inner_cone_angle;
      light.outer_angle = l.outer_cone_angle;
      w.insert(e, std::move(light));
      break;
    }
    case GltfLight::Kind::Directional: {
      DirectionalLight light;
      light.color = l.color;
      light.illuminance = l.intensity;
      w.insert(e, std::move(light));
      break;
    }
  }
}

// The world of one glTF scene: node entities depth first from the scene's roots, each followed by its
// primitives' entities and then its child nodes.
Scene build_scene(const ParsedGltf& g, const ParsedScene& scene, const LoadedParts& assets) {
  auto world = std::make_shared<ecs::World>();
  auto& w = *world;
  // Entity of each node by glTF index. An empty entry means that this scene does not reach the
  // node, which the skin and animation passes below rely on.
  std::vector<std::optional<ecs::Entity>> node_entity(g.nodes.size());
  // Skins wait until the walk is over, because a joint may be a node that is spawned later than
  // the mesh it moves.
  std::vector<std::pair<ecs::Entity, std::uint32_t>> skinned;  // primitive entity, skin
  std::vector<std::pair<std::uint32_t, std::optional<ecs::Entity>>> stack;
  // The stack hands out its last entry first, so roots are pushed in reverse to be spawned in file
  // order. The children at the end of the loop are pushed in reverse for the same reason.
  for (auto it = scene.roots.rbegin(); it != scene.roots.rend(); ++it) stack.emplace_back(*it, std::nullopt);
  while (!stack.empty()) {
    auto [n, parent] = stack.back();
    stack.pop_back();
    // A node listed twice, or reached along two paths, gets one entity, under the parent that was
    // popped first. This check also ends the walk if children lead back to a node already spawned.
    if (node_entity[n]) continue;
    const ParsedNode& node = g.nodes[n];
    const auto e =
        w.spawn(Name(gltf_node_name(g, n)), Transform(node.transform), Visibility::Inherited, GltfNodeIndex{n});
    if (parent) w.insert(e, ecs::ChildOf{*parent});
    node_entity[n] = e;
    if (node.camera) insert_camera(w, e, g.cameras[*node.camera]);
    if (node.light) insert_light(w, e, g.lights[*node.light]);
    if (node.mesh) {
      const ParsedMesh& mesh = g.meshes[*node.mesh];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const ParsedPrimitive& prim = mesh.primitives[p];
        const std::string name = gltf_primitive_name(mesh.name, *node.mesh, p, mesh.primitives.size());
        Handle<StandardMaterial> material;
        if (prim.material) {
          material = assets.materials[*prim.material];
        } else {
          // The loader has created the default material by now if a primitive in the file lacks
          // one, so the optional holds a value whenever this branch runs.
          material = *assets.default_material;
        }
        // The primitive's own transform is the identity, since it is a child of the node entity,
        // which already carries the node's transform.
        const auto pe = w.spawn(Name(name), Transform{}, Visibility::Inherited,
                                Mesh3d(assets.primitives[*node.mesh][p]), MeshMaterial3d<StandardMaterial>(material));
        w.insert(pe, ecs::ChildOf{e});
        if (prim.material && !g.materials[*prim.material].name.empty())
          w.insert(pe, GltfMaterialName{g.materials[*prim.material].name});
        // A node's weights take precedence over the mesh's defaults, so two nodes can show one
        // mesh in different poses.
        if (prim.morph_target_count > 0)
          w.insert(pe, MeshMorphWeights{node.weights.empty() ? mesh.weights : node.weights});
        if (node.skin) skinned.emplace_back(pe, *node.skin);
      }
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.emplace_back(*it, e);
  }
  // Joints outside the scene stay unset (the null entity: drawn as if at the identity).
  for (auto& [pe, s] : skinned) {
    SkinnedMesh sm;
    sm.inverse_bindposes = assets.inverse_bindposes[s];
    // A joint is pushed even when its node has no entity, because position k in this list must
    // match inverse bind matrix k.
    for (auto j : g.skins[s].joints) sm.joints.push_back(node_entity[j].value_or(ecs::Entity{}));
    w.insert(pe, std::move(sm));
  }
  // Animation targets get a pass of their own, since a target stores its root's entity and both
  // must have been spawned.
  for (std::uint32_t n = 0; n < g.nodes.size(); ++n) {
    if (!node_entity[n] || !g.nodes[n].target) continue;
    auto root = n;
    while (g.nodes[root].parent) root = *g.nodes[root].parent;
    // The root is the topmost ancestor in the file, not in the scene. If a scene starts at a child
    // whose top ancestor it leaves out, that child gets no animation target here.
    if (!node_entity[root]) continue;
    // The player goes on the topmost node only, and the nodes below point to it through their
    // AnimationTarget.
    if (root == n) w.insert(*node_entity[n], AnimationPlayer{});
    w.insert(*node_entity[n], AnimationTarget{*g.nodes[n].target, *node_entity[root]});
  }
  return Scene(std::move(world));
}

}  // namespace

std::expected<Gltf, std::string> GltfLoader::load(std::span<const std::uint8_t> bytes, const Settings& settings,
                                                  LoadContext& ctx) const {
  // Gives the parser files that lie beside this one, read through the load context. The lambda
  // holds ctx by reference, so it must not outlive this call.
  const GltfFileReader neighbours = [&ctx](std::string_view path) {
    return ctx.read_bytes(sibling_path(ctx.path(), path));
  };
  auto parsed = parse_gltf(bytes, settings, neighbours);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto& g = *parsed;
  for (const std::string& warning : g.warnings) spdlog::warn("engine::gltf: {}: {}", ctx.path().to_string(), warning);
  Gltf out;
  out.cameras = g.cameras;
  out.lights = g.lights;
  LoadedParts assets;

  for (std::uint32_t t = 0; t < g.textures.size(); ++t) {
    // external_images pairs a texture index with a relative path. Such a texture is loaded as an
    // asset at its own path and gets no "Texture" label, while an embedded one is moved into a
    // labelled sub-asset. Both push one handle, so textures[t] stays aligned.
    auto ext = std::find_if(g.external_images.begin(), g.external_images.end(), [&](auto& e) { return e.first == t; });
    if (ext != g.external_images.end())
      assets.textures.push_back(ctx.load<Image>(sibling_path(ctx.path(), ext->second)));
    else
      assets.textures.push_back(
          ctx.add_labeled_asset(GltfAssetLabel::texture(t).to_string(), std::move(g.textures[t].image)));
  }
  for (std::uint32_t m = 0; m < g.materials.size(); ++m) {
    auto& pm = g.materials[m];
    StandardMaterial mat = pm.material;
    // Turns an optional texture index into an optional handle. It indexes the list filled just
    // above, so textures must come before materials.
    auto tex = [&](const std::optional<std::uint32_t>& i) -> std::optional<Handle<Image>> {
      if (!i) return std::nullopt;
      return assets.textures[*i];
    };
    mat.base_color_texture = tex(pm.base_color);
    mat.emissive_texture = tex(pm.emissive);
    mat.metallic_roughness_texture = tex(pm.metallic_roughness);
    mat.occlusion_texture = tex(pm.occlusion);
    mat.normal_map_texture = tex(pm.normal_map);
    auto h = ctx.add_labeled_asset(GltfAssetLabel::material(m).to_string(), std::move(mat));
    assets.materials.push_back(h);
    out.materials.push_back(h);
    name_into(out.named_materials, pm.name, h);
  }
  for (std::uint32_t mi = 0; mi < g.meshes.size(); ++mi) {
    auto& pm = g.meshes[mi];
    GltfMesh mesh;
    mesh.index = mi;
    mesh.name = pm.name;
    mesh.weights = pm.weights;
    // The empty list is pushed first, so that back() is this mesh's list while its primitives are
    // added, and a mesh without primitives still takes up its index.
    assets.primitives.emplace_back();
    for (std::uint32_t p = 0; p < pm.primitives.size(); ++p) {
      auto& prim = pm.primitives[p];
      // Made at most once per file, at the first primitive without a material, so a file that
      // gives each primitive a material gets no DefaultMaterial label.
      if (!prim.material && !assets.default_material)
        assets.default_material =
            ctx.add_labeled_asset(GltfAssetLabel::default_material().to_string(), StandardMaterial{});
      // The mesh data is moved out here. Only the primitive's material and morph target count are
      // read from now on, also by build_scene.
      auto h = ctx.add_labeled_asset(GltfAssetLabel::primitive_of(mi, p).to_string(), std::move(prim.mesh));
      assets.primitives.back().push_back(h);
      mesh.primitives.push_back({p, mi, h,
                                 prim.material ? std::optional(assets.materials[*prim.material]) : std::nullopt,
                                 prim.morph_target_count});
    }
    auto h = ctx.add_labeled_asset(GltfAssetLabel::mesh(mi).to_string(), std::move(mesh));
    out.meshes.push_back(h);
    name_into(out.named_meshes, pm.name, h);
  }
  // Nodes and skins name each other: node handles are taken first, their values added last.
  for (std::uint32_t n = 0; n < g.nodes.size(); ++n)
    out.nodes.push_back(ctx.labeled_handle<GltfNode>(GltfAssetLabel::node(n).to_string()));
  // Skins come before the node values because a node stores its skin's handle, while a skin needs
  // just the node handles taken above.
  for (std::uint32_t s = 0; s < g.skins.size(); ++s) {
    auto& ps = g.skins[s];
    auto poses = ctx.add_labeled_asset(GltfAssetLabel::inverse_bind_matrices(s).to_string(),
                                       SkinnedMeshInverseBindposes{ps.inverse_bind_matrices});
    assets.inverse_bindposes.push_back(poses);
    GltfSkin skin;
    skin.index = s;
    skin.name = ps.name;
    for (auto j : ps.joints) skin.joints.push_back(out.nodes[j]);
    skin.inverse_bind_matrices = poses;
    auto h = ctx.add_labeled_asset(GltfAssetLabel::skin(s).to_string(), std::move(skin));
    out.skins.push_back(h);
    name_into(out.named_skins, ps.name, h);
  }
  for (std::uint32_t n = 0; n < g.nodes.size(); ++n) {
    auto& pn = g.nodes[n];
    GltfNode node;
    node.index = n;
    node.name = pn.name;
    for (auto c : pn.children) node.children.push_back(out.nodes[c]);
    if (pn.mesh) node.mesh = out.meshes[*pn.mesh];
    if (pn.skin) node.skin = out.skins[*pn.skin];
    node.camera = pn.camera;
    node.light = pn.light;
    node.transform = pn.transform;
    node.is_animation_root = pn.is_animation_root;
    // The label must be spelled exactly as in the labeled_handle call above, so that this value
    // fills the handle that skins and parent nodes already hold.
    ctx.add_labeled_asset(GltfAssetLabel::node(n).to_string(), std::move(node));
    name_into(out.named_nodes, pn.name, out.nodes[n]);
  }
  for (std::uint32_t a = 0; a < g.animations.size(); ++a) {
    auto h = ctx.add_labeled_asset(GltfAssetLabel::animation(a).to_string(), std::move(g.animations[a].clip));
    out.animations.push_back(h);
    name_into(out.named_animations, g.animations[a].name, h);
  }
  // Scenes come last, because build_scene reads the finished lists of materials, primitives and
  // inverse bind poses.
  for (std::uint32_t s = 0; s < g.scenes.size(); ++s) {
    auto h = ctx.add_labeled_asset(GltfAssetLabel::scene(s).to_string(), build_scene(g, g.scenes[s], assets));
    out.scenes.push_back(h);
    name_into(out.named_scenes, g.scenes[s].name, h);
  }
  if (g.default_scene) out.default_scene = out.scenes[*g.default_scene];
  out.extras = g.extras;
  return out;
}

// Plugins already in the group are kept as the caller set them up, and only absent ones are added.
// GltfPlugin goes last, since its build needs the asset server.
void detail::add_gltf_default_plugins(PluginGroup& g) {
  if (!g.contains<AssetPlugin>()) g.add(AssetPlugin{});
  if (!g.contains<ImagePlugin>()) g.add(ImagePlugin{});
  if (!g.contains<MeshPlugin>()) g.add(MeshPlugin{});
  if (!g.contains<AnimationPlugin>()) g.add(AnimationPlugin{});
  if (!g.contains<ScenePlugin>()) g.add(ScenePlugin{});
  g.add(GltfPlugin{});
}

void GltfPlugin::build(App& app) {
  // The asset plugin is the one dependency that is not added on demand: without its server the
  // build stops with an exception. The other four are added below if the app lacks them.
  if (!app.world().contains_resource<AssetServer>()) throw std::logic_error("GltfPlugin needs the AssetPlugin");
  if (!app.is_plugin_added<ImagePlugin>()) app.add_plugins(ImagePlugin{});
  if (!app.is_plugin_added<MeshPlugin>()) app.add_plugins(MeshPlugin{});
  if (!app.is_plugin_added<AnimationPlugin>()) app.add_plugins(AnimationPlugin{});
  if (!app.is_plugin_added<ScenePlugin>()) app.add_plugins(ScenePlugin{});
  init_asset<StandardMaterial>(app);
  init_asset<Gltf>(app);
  init_asset<GltfMesh>(app);
  init_asset<GltfNode>(app);
  init_asset<GltfSkin>(app);
  register_asset_loader(app, GltfLoader{});
  // These are the component types that build_scene puts on its entities, apart from Name,
  // Transform, Visibility and ChildOf. When build_scene starts to insert a new type, check whether
  // it belongs in this list too.
  register_scene_component<Mesh3d>(app);
  register_scene_component<MeshMaterial3d<StandardMaterial>>(app);
  register_scene_component<SkinnedMesh>(app);
  register_scene_component<GltfMaterialName>(app);
  register_scene_component<GltfNodeIndex>(app);
  register_scene_component<AnimationPlayer>(app);
  register_scene_component<AnimationTarget>(app);
  register_scene_component<MeshMorphWeights>(app);
  register_scene_component<Camera3d>(app);
  register_scene_component<Camera>(app);
  register_scene_component<Projection>(app);
  register_scene_component<PointLight>(app);
  register_scene_component<SpotLight>(app);
  register_scene_component<DirectionalLight>(app);
}

}  // namespace engine::inline gltf

#pragma once
// Interface materials: a node drawn with a fragment shader of its own.
//   struct Glow {
//     Color tint; Handle<Image> image;
//     static std::string_view fragment_shader() { return "embedded://my_module/glow.frag"; }
//     UiMaterialData data() const { return {{tint.r, tint.g, tint.b, tint.a}, image}; }
//   };
//   app.add_plugins(UiMaterialPlugin<Glow>{});   // Assets<Glow> and its extraction
//   commands.spawn(Node{...}, MaterialNode<Glow>{materials.add(Glow{...})});
// The shader is GLSL in gpu::ShaderRegistry::global(); it includes
// "embedded://gpu/shaders/quad_common.glsl" for the quad's push constants (the material's sixteen
// parameters in quad.params, the quad's size in target pixels in quad.size) and reads the vertex
// output v_uv (location 0) and the material's image at set 0, binding 0 (plain white without one). It
// draws over the node's content box, above its background, border and image and below its text, cut to
// the node's clip; its output is blended over what is there by its alpha.

#include <array>
#include <concepts>
#include <optional>
#include <string_view>

#include "engine/asset/asset.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/formats.hpp"
#include "engine/render/render.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline render {

struct UiMaterialData {
  std::array<float, 16> params{};
  std::optional<Handle<Image>> image;  // sampled with the image's own sampler setting
  // A lighter shader for this material's current parameters, in place of the type's own (the software
  // renderer runs both sides of a branch on a parameter, so a mode's own shader saves the other's work).
  std::string_view fragment_shader;
};

template <class M>
concept UiMaterial = requires(const M& m) {
  { M::fragment_shader() } -> std::convertible_to<std::string_view>;
  { m.data() } -> std::convertible_to<UiMaterialData>;
};

template <class M>
struct MaterialNode {
  Handle<M> handle;
  friend bool operator==(const MaterialNode&, const MaterialNode&) = default;
};

namespace detail {

template <class M>
void extract_ui_material(ecs::World& render) {
  ecs::World* main = render.resource<MainWorld>().world;
  auto* out = render.get_resource_mut<ExtractedUiQuads>();
  if (!main || !out) return;
  auto* materials = main->get_resource<Assets<M>>();
  auto* images = main->get_resource<Assets<Image>>();
  if (!materials) return;
  const std::string shader(M::fragment_shader());
  for_each<const ComputedNode&, const MaterialNode<M>&>(*main, [&](auto item) {
    auto [node, material] = item;
    if (!node.visible || node.size.x <= 0 || node.size.y <= 0) return;
    const M* m = materials->get(material.handle);
    if (!m) return;
    const UiMaterialData data = m->data();
    const Rect c = node.content_rect();
    gpu::QuadDraw q;
    q.x0 = c.min.x, q.y0 = c.min.y, q.x1 = c.max.x, q.y1 = c.max.y;
    q.fragment_shader = data.fragment_shader.empty() ? shader : std::string(data.fragment_shader);
    q.params = data.params;
    std::optional<AssetId<Image>> image;
    if (data.image) {
      const Image* source = images ? images->get(*data.image) : nullptr;
      if (!source) return;
      q.sampler = to_gpu_sampler(source->sampler);
      image = data.image->id();
    }
    out->push(node, UiLayer::Material, std::move(q), image);
  });
}

}  // namespace detail

template <UiMaterial M>
struct UiMaterialPlugin : NamedPlugin<UiMaterialPlugin<M>> {
  static constexpr std::string_view kName = ecs::detail::type_name<UiMaterialPlugin<M>>();
  void build(App& app) override {
    init_asset<M>(app);
    detail::add_render_extract_system(app, ecs::system(&detail::extract_ui_material<M>));
  }
};

}  // namespace engine::inline render

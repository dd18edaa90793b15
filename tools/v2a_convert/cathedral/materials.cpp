/*
 * Assembles one glTF material by fetching its three textures in turn, embedding each as an image
 * and linking it to its place in the material. The first failing fetch or embed returns its error,
 * and images already embedded stay in the document.
 */
#include <fmt/format.h>

#include "cathedral/cathedral.hpp"
#include "environment/terrain_material.hpp"

namespace v2a_convert::cathedral {

using value::Value;

std::expected<std::size_t, Error> build_cathedral_material(gltf::Gltf& document, std::string_view name,
                                                           std::string_view base_path,
                                                           const std::array<double, 3>& tint, bool blue_albedo,
                                                           storage::AssetAccess& access,
                                                           std::uint32_t max_texture_edge) {
  Value pbr = Value::object();
  pbr.set("baseColorFactor", Value(value::Array{tint[0], tint[1], tint[2], 1.0}));
  // glTF multiplies factors with texture channels, so 0.0 keeps the surface non-metallic whatever
  // the ORM texture holds, and 0.96 slightly lowers its roughness.
  pbr.set("metallicFactor", 0.0);
  pbr.set("roughnessFactor", 0.96);
  Value material = Value::object();
  material.set("name", name);
  const std::pair<std::string_view, std::string_view> slots[] = {
      {"albedo", blue_albedo ? "_blue_alb" : "_alb"}, {"normal", "_nrm"}, {"orm", "_orm"}};
  for (const auto& [slot, suffix] : slots) {
    const std::string path = fmt::format("{}{}.texture", base_path, suffix);
    auto bytes = environment::fetch_model_texture(access, path, slot, max_texture_edge);
    if (!bytes) return std::unexpected(bytes.error());
    auto texture = document.image(*bytes, path);
    if (!texture) return std::unexpected(texture.error());
    Value reference = Value::object();
    reference.set("index", *texture);
    if (slot == "albedo") {
      pbr.set("baseColorTexture", std::move(reference));
    } else if (slot == "normal") {
      reference.set("scale", 0.85);
      material.set("normalTexture", std::move(reference));
    } else {
      // One image serves both roles, as glTF reads occlusion from red, roughness from green and
      // metalness from blue. The reference is copied here before strength is set, because that
      // property belongs to occlusionTexture only.
      pbr.set("metallicRoughnessTexture", reference);
      reference.set("strength", 0.75);
      material.set("occlusionTexture", std::move(reference));
    }
  }
  material.set("pbrMetallicRoughness", std::move(pbr));
  return document.add("materials", std::move(material));
}

}  // namespace v2a_convert::cathedral

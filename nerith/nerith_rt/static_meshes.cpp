#include "nerith_rt/static_meshes.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace nerith_rt::inline static_meshes {
namespace {

using engine::Mesh;
using UV = std::array<float, 2>;
using Tangent = std::array<float, 4>;

// The attribute's values when it holds exactly n elements of its standard format, else n copies of
// the default.
template <class T>
std::vector<T> attribute_or(const Mesh& mesh, const engine::MeshVertexAttribute& attribute, std::size_t n, T fallback) {
  const auto values = mesh.attribute_values<T>(attribute);
  if (values && values->size() == n) return {values->begin(), values->end()};
  return std::vector<T>(n, fallback);
}

// An image whose alpha the cut reads: 8-bit four-channel texels (alpha in byte 3) in main memory.
bool alpha_readable(const engine::Image& image) {
  using F = engine::TextureFormat;
  if (!image.data || image.width() == 0 || image.height() == 0) return false;
  switch (image.format) {
    case F::Rgba8Unorm:
    case F::Rgba8UnormSrgb:
    case F::Bgra8Unorm:
    case F::Bgra8UnormSrgb: return true;
    default: return false;
  }
}

// The texel index along one axis of `extent` texels for a coordinate, with repeat addressing.
std::uint32_t texel_along(float coordinate, std::uint32_t extent) {
  float wrapped = std::fmod(coordinate, 1.0f);
  if (wrapped < 0) wrapped += 1.0f;
  const float scaled = wrapped * static_cast<float>(extent);
  if (!(scaled > 0)) return 0;  // negative or NaN
  const auto index = static_cast<std::uint64_t>(scaled);
  return index >= extent ? extent - 1 : static_cast<std::uint32_t>(index);
}

bool opaque_at(const engine::Image& image, UV uv, float cutoff) {
  const std::uint32_t w = image.width(), h = image.height();
  const std::uint64_t x = texel_along(uv[0], w), y = texel_along(uv[1], h);
  const std::uint64_t offset = (y * w + x) * 4 + 3;
  const auto& data = *image.data;
  if (offset >= data.size()) return true;
  return static_cast<float>(data[offset]) / 255.0f >= cutoff;
}

// Whether a triangle with these texture coordinates survives the alpha cut.
bool triangle_stays(const engine::Image& image, const UV& t0, const UV& t1, const UV& t2, float cutoff) {
  const UV m{(t0[0] + t1[0] + t2[0]) / 3.0f, (t0[1] + t1[1] + t2[1]) / 3.0f};
  const UV samples[4] = {m,
                         {(t0[0] + m[0]) / 2, (t0[1] + m[1]) / 2},
                         {(t1[0] + m[0]) / 2, (t1[1] + m[1]) / 2},
                         {(t2[0] + m[0]) / 2, (t2[1] + m[1]) / 2}};
  int opaque = 0;
  for (const auto& s : samples) opaque += opaque_at(image, s, cutoff);
  return opaque >= 2;
}

}  // namespace

std::optional<Mesh> build_rt_mesh(const Mesh& source, const engine::Image* base_color, float alpha_cutoff) {
  if (source.data_released()) return std::nullopt;
  if (source.primitive_topology() != engine::PrimitiveTopology::TriangleList) return std::nullopt;
  const auto positions = source.attribute_values<engine::Vec3>(Mesh::ATTRIBUTE_POSITION);
  if (!positions || positions->empty()) return std::nullopt;
  const std::size_t n = positions->size();
  auto normals = attribute_or(source, Mesh::ATTRIBUTE_NORMAL, n, engine::Vec3{0, 1, 0});
  auto uvs = attribute_or(source, Mesh::ATTRIBUTE_UV_0, n, UV{0, 0});
  auto tangents = attribute_or(source, Mesh::ATTRIBUTE_TANGENT, n, Tangent{1, 0, 0, 1});

  std::vector<std::uint32_t> indices;
  if (const auto* given = source.indices()) {
    indices.resize(given->len());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = given->get(i);
  } else {
    indices.resize(n);
    for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
  }
  indices.resize(indices.size() - indices.size() % 3);
  for (const auto index : indices)
    if (index >= n) return std::nullopt;

  if (base_color && alpha_readable(*base_color)) {
    std::size_t kept = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
      const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
      if (!triangle_stays(*base_color, uvs[a], uvs[b], uvs[c], alpha_cutoff)) continue;
      indices[kept++] = a, indices[kept++] = b, indices[kept++] = c;
    }
    indices.resize(kept);
  }
  if (indices.empty()) return std::nullopt;

  Mesh proxy(engine::PrimitiveTopology::TriangleList,
             engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD});
  proxy.enable_raytracing = true;
  proxy.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::span<const engine::Vec3>(*positions));
  proxy.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  proxy.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  proxy.insert_attribute(Mesh::ATTRIBUTE_TANGENT, tangents);
  proxy.insert_indices(engine::Indices::u32(std::move(indices)));
  return proxy;
}

}  // namespace nerith_rt::inline static_meshes

// Arbitrary bytes as a glTF file; the reader must fail cleanly or give a model whose every index stays
// inside its data. The first byte picks how the rest is used:
//   0: the whole file (GLB or JSON glTF);
//   1: the JSON chunk of a GLB whose BIN chunk is the fixtures' walker's (real accessors to point at);
//   2: byte edits (two bytes of offset, one of value, repeated) made to the walker's GLB.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"

namespace {

const std::vector<std::uint8_t>& walker() {
  static const std::vector<std::uint8_t> glb = fixtures::gltf_scenes::walker_glb(2);
  return glb;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::vector<std::uint8_t> with_json(std::span<const std::uint8_t> json) {
  const auto& w = walker();
  const std::uint32_t old_json = get_u32(w.data() + 12);
  const std::span<const std::uint8_t> bin(w.data() + 20 + old_json, w.size() - 20 - old_json);
  std::vector<std::uint8_t> chunk(json.begin(), json.end());
  while (chunk.size() % 4) chunk.push_back(' ');
  std::vector<std::uint8_t> out{'g', 'l', 'T', 'F'};
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(12 + 8 + chunk.size() + bin.size()));
  put_u32(out, static_cast<std::uint32_t>(chunk.size()));
  put_u32(out, 0x4E4F534A);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

std::vector<std::uint8_t> with_edits(std::span<const std::uint8_t> edits) {
  auto out = walker();
  for (std::size_t i = 0; i + 3 <= edits.size(); i += 3) {
    const std::size_t at = (std::size_t{edits[i]} | std::size_t{edits[i + 1]} << 8) % out.size();
    out[at] = edits[i + 2];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  std::vector<std::uint8_t> file;
  switch (data[0] % 3) {
    case 0: file.assign(rest.begin(), rest.end()); break;
    case 1: file = with_json(rest); break;
    default: file = with_edits(rest); break;
  }
  auto parsed = engine::parse_gltf(file);
  if (!parsed) return 0;
  for (const auto& mesh : parsed->meshes)
    for (const auto& p : mesh.primitives) {
      const auto vertices = p.mesh.count_vertices();
      if (const auto* idx = p.mesh.indices())
        for (std::size_t i = 0; i < idx->len(); ++i)
          if (idx->get(i) >= vertices) __builtin_trap();
      if (p.material && *p.material >= parsed->materials.size()) __builtin_trap();
    }
  for (const auto& node : parsed->nodes) {
    if (node.mesh && *node.mesh >= parsed->meshes.size()) __builtin_trap();
    if (node.skin && *node.skin >= parsed->skins.size()) __builtin_trap();
    for (auto c : node.children)
      if (c >= parsed->nodes.size()) __builtin_trap();
  }
  for (const auto& skin : parsed->skins)
    if (skin.inverse_bind_matrices.size() != skin.joints.size()) __builtin_trap();
  for (const auto& a : parsed->animations)
    for (const auto& [target, curves] : a.clip.curves())
      for (const auto& c : curves) {
        if (!c.is_valid()) __builtin_trap();
        if (c.property == engine::AnimatedProperty::Rotation)
          (void)c.sample_quat(0.5f);
        else
          (void)c.sample_vec3(0.5f);
      }
  return 0;
}
